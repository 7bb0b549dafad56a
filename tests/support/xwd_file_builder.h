// XWD files built field by field for the suites, the fuzzers' seeds and the
// benchmarks: an X11 (version 7) or X10 (version 6) header whose every field
// is set by offset (odd values included), an optional window name, a colour
// map and the image bytes as given. Header and colour map are stored most
// significant byte first unless the file asks for the other order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "module/xwd/header_fields.h"

namespace xt {

using Bytes = std::vector<uint8_t>;

void putBe32(Bytes &b, uint32_t v);
void putBe16(Bytes &b, uint32_t v);
void putLe32(Bytes &b, uint32_t v);
void putLe16(Bytes &b, uint32_t v);
uint32_t be32At(const Bytes &b, size_t at);
uint32_t be16At(const Bytes &b, size_t at);

// n bytes counting up from `first`.
Bytes counting(size_t n, uint8_t first = 0);

struct Rgb16 {
    uint16_t red, green, blue;
};

// What the X11 and X10 files share past their fixed header words.
struct XwdParts {
    std::string windowName;
    bool emptyNameStored = false;       // no name, but its zero byte all the same
    std::vector<Rgb16> colors;          // entry i has pixel value i ...
    std::vector<uint32_t> colorPixels;  // ... unless given here (entries past the list keep i)
    uint8_t colorFlags = 7;             // X11 entries: DoRed | DoGreen | DoBlue
    Bytes data;
    bool autoSizes = true;              // header_size and ncolors follow the name and the colours
    bool lsbFirst = false;              // header words and colour map least significant byte first

    uint32_t nameBytes() const;         // the name and its zero byte, as stored
    uint32_t pixelOf(size_t entry) const;
};

// 25 header words by byte offset (module/xwd/header_fields.h).
struct X11File : XwdParts {
    uint32_t field[25] = {};

    uint32_t &operator[](uint32_t offset) { return field[offset / 4]; }
    uint32_t operator[](uint32_t offset) const { return field[offset / 4]; }
    Bytes bytes() const;
    // The header words in host order, as the module holds a converted
    // header, for routines that take one; the fields as set (autoSizes
    // does not apply).
    Bytes hostHeader() const;
};

// Seven words and six 16-bit fields, by byte offset.
struct X10File : XwdParts {
    uint32_t field32[7] = {};
    uint16_t field16[6] = {};

    uint32_t &operator[](uint32_t offset) { return field32[offset / 4]; }
    uint32_t operator[](uint32_t offset) const { return field32[offset / 4]; }
    uint16_t &short16(uint32_t offset) { return field16[(offset - 28) / 2]; }
    uint16_t short16(uint32_t offset) const { return field16[(offset - 28) / 2]; }
    Bytes bytes() const;
    Bytes hostHeader() const;  // as X11File's
};

// ZPixmap of the given depth and bits per pixel, both orders MSBFirst,
// unit 8, rows padded to 32 bits; visual PseudoColor (TrueColor above 8
// bits, with 8-8-8 masks). No data.
X11File x11ZPixmap(uint32_t depth, uint32_t bitsPerPixel, uint32_t width, uint32_t height);

// Z-format X10 file of `planes` bits per pixel, PseudoColor. No data.
X10File x10ZFormat(uint32_t planes, uint32_t width, uint32_t height);

}  // namespace xt
