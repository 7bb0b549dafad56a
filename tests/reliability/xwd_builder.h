// Small XWD files built field by field (stored most significant byte
// first), for tests that set one header field to a value of their choice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rel {

using Bytes = std::vector<uint8_t>;

// An X11 (version 7) file: the 25 header words by byte offset (see
// xwd/header_fields.h), the window name, the raw colour map and the data.
struct X11File {
    uint32_t field[25] = {};
    std::string name = "rel";
    Bytes colorMap;  // 12 bytes an entry
    Bytes data;

    uint32_t &at(uint32_t offset) { return field[offset / 4]; }
    uint32_t get(uint32_t offset) const { return field[offset / 4]; }
    Bytes bytes() const;
};

// An X10 (version 6) file: seven words and six 16-bit fields.
struct X10File {
    uint32_t word[7] = {};
    uint16_t half[6] = {};
    std::string name = "rel";
    Bytes colorMap;  // 8 bytes an entry
    Bytes data;

    Bytes bytes() const;
};

// 5 x 3 images with a few colours, each a complete valid file:
X11File x11ZPixmap8();   // depth 8, 8 bits per pixel, 4 colour entries
X11File x11ZPixmap32();  // depth 24, 32 bits per pixel, TrueColor, no colour map
X11File x11XYPixmap4();  // depth 4 in 4 planes, 16 colour entries
X11File x11XYBitmap();   // depth 1, 2 colour entries
X11File x11ZPixmap12();  // depth 12, 16 bits per pixel, PseudoColor, 40 colour entries (and values past them)
X10File x10ZFormat8();   // 8 planes, Z format, 4 colour entries
X10File x10XYFormat4();  // 4 planes, XY format, 16 colour entries

}  // namespace rel
