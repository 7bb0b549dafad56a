// In-memory XWD files for the benchmarks, laid out as X servers on PCs
// write them (LSBFirst byte and bit order, 32-bit units and padding) unless
// the shape says otherwise.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

struct DumpShape {
    uint32_t width = 0, height = 0;  // 0: the benchmark's own size
    uint32_t depth = 24;
    uint32_t bitsPerPixel = 32;    // ZPixmap only
    bool xyPixmap = false;         // bit planes instead of whole pixels
    uint32_t byteOrder = 0;        // 0 LSBFirst, 1 MSBFirst
    uint32_t bitOrder = 0;
    uint32_t red = 0xFF0000, green = 0xFF00, blue = 0xFF;
    uint32_t ncolors = 256;
    bool directColor = false;      // deep pixels through the colour map
};

// Pixel values with some structure (gradients and a few edges), the same
// picture in Z and XY form.
std::vector<uint8_t> makeDump(const DumpShape &shape);

}  // namespace bench
