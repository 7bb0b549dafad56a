// Rows as the module delivers them (the bits per pixel fltInfo announced)
// turned into colours.
#pragma once

#include <cstdint>

#include "kernel/zelkorn.h"

namespace xwdtool {

// How to read one delivered row.
struct DeliveredRowLayout {
    int32_t bits = 0; // 1..8 indices packed from the top bit, 32 blue-green-red-x
    // Colour of every index (bits 1..8) as red, green, blue: the palette's
    // entry, black beyond the palette, a grey level without one.
    uint8_t rgb[256 * 3] = {};
};

// The layout of rows of `bits` per pixel with the palette attached to the
// bitmap (or none).
DeliveredRowLayout deliveredRowLayout(int32_t bits, KrnPalette palette);

// Bytes of a delivered row that hold `width` pixels (whole 32-bit words).
uint64_t deliveredRowBytes(int32_t width, int32_t bits);

enum class PixelOrder { Rgb, Bgr0 };

// Writes `width` pixels of `row` to `out` as 3 bytes red, green, blue or 4
// bytes blue, green, red, 0. A palette index the palette does not hold is
// black; indices without a palette are grey levels.
void expandDeliveredRow(const DeliveredRowLayout &layout, const uint8_t *row, uint32_t width, uint8_t *out,
                        PixelOrder order);

} // namespace xwdtool
