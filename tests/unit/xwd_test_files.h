// Small XWD files built field by field for the unit tests: a header in
// host order, an optional window name, a colour map and the image bytes,
// serialised big-endian as a file stores them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module/xwd/header_fields.h"

namespace xt {

using Bytes = std::vector<uint8_t>;

inline void putBe32(Bytes &b, uint32_t v)
{
    b.push_back((uint8_t)(v >> 24));
    b.push_back((uint8_t)(v >> 16));
    b.push_back((uint8_t)(v >> 8));
    b.push_back((uint8_t)v);
}

inline void putBe16(Bytes &b, uint32_t v)
{
    b.push_back((uint8_t)(v >> 8));
    b.push_back((uint8_t)v);
}

inline uint32_t be32At(const Bytes &b, size_t at)
{
    return ((uint32_t)b[at] << 24) | ((uint32_t)b[at + 1] << 16) | ((uint32_t)b[at + 2] << 8) | b[at + 3];
}

inline uint32_t be16At(const Bytes &b, size_t at)
{
    return ((uint32_t)b[at] << 8) | b[at + 1];
}

struct Rgb16 {
    uint16_t red, green, blue;
};

// An X11 (version 7) file. With autoSizes, header_size and ncolors follow
// the window name and the colour map.
struct X11File {
    uint32_t field[25] = {};
    std::string windowName;
    std::vector<Rgb16> colors;
    Bytes data;
    bool autoSizes = true;

    uint32_t &operator[](uint32_t offset) { return field[offset / 4]; }
    uint32_t operator[](uint32_t offset) const { return field[offset / 4]; }

    Bytes bytes() const
    {
        X11File f = *this;
        if (autoSizes) {
            f[X11_HEADER_SIZE] = 100u + (uint32_t)windowName.size() + (windowName.empty() ? 0u : 1u);
            f[X11_NCOLORS] = (uint32_t)colors.size();
        }
        Bytes b;
        for (uint32_t v : f.field)
            putBe32(b, v);
        if (!windowName.empty()) {
            b.insert(b.end(), windowName.begin(), windowName.end());
            b.push_back(0);
        }
        for (size_t i = 0; i < colors.size(); i++) {
            putBe32(b, (uint32_t)i);
            putBe16(b, colors[i].red);
            putBe16(b, colors[i].green);
            putBe16(b, colors[i].blue);
            b.push_back(7);
            b.push_back(0);
        }
        b.insert(b.end(), data.begin(), data.end());
        return b;
    }
};

// ZPixmap of the given depth and bits per pixel, both orders MSBFirst,
// unit 8, rows padded to 32 bits; visual PseudoColor (TrueColor above 8
// bits, with 8-8-8 masks). No data.
inline X11File x11ZPixmap(uint32_t depth, uint32_t bitsPerPixel, uint32_t width, uint32_t height)
{
    X11File f;
    f[X11_FILE_VERSION] = 7;
    f[X11_PIXMAP_FORMAT] = Z_PIXMAP;
    f[X11_PIXMAP_DEPTH] = depth;
    f[X11_PIXMAP_WIDTH] = width;
    f[X11_PIXMAP_HEIGHT] = height;
    f[X11_BYTE_ORDER] = 1;
    f[X11_BITMAP_UNIT] = 8;
    f[X11_BITMAP_BIT_ORDER] = 1;
    f[X11_BITMAP_PAD] = 32;
    f[X11_BITS_PER_PIXEL] = bitsPerPixel;
    f[X11_BYTES_PER_LINE] = (uint32_t)((((uint64_t)width * bitsPerPixel + 31) >> 5) * 4);
    f[X11_VISUAL_CLASS] = depth > 8 ? 4u : 3u;
    if (depth > 8) {
        f[X11_RED_MASK] = 0xFF0000;
        f[X11_GREEN_MASK] = 0xFF00;
        f[X11_BLUE_MASK] = 0xFF;
    }
    f[X11_BITS_PER_RGB] = 8;
    f[X11_COLORMAP_ENTRIES] = depth <= 8 ? (1u << depth) : 256u;
    f[X11_WINDOW_WIDTH] = width;
    f[X11_WINDOW_HEIGHT] = height;
    return f;
}

// An X10 (version 6) file.
struct X10File {
    uint32_t field32[7] = {};
    uint16_t field16[6] = {};
    std::string windowName;
    std::vector<Rgb16> colors;
    Bytes data;
    bool autoSizes = true;

    uint32_t &operator[](uint32_t offset) { return field32[offset / 4]; }
    uint32_t operator[](uint32_t offset) const { return field32[offset / 4]; }
    uint16_t &short16(uint32_t offset) { return field16[(offset - 28) / 2]; }

    Bytes bytes() const
    {
        X10File f = *this;
        if (autoSizes) {
            f[X10_HEADER_SIZE] = 40u + (uint32_t)windowName.size() + (windowName.empty() ? 0u : 1u);
            f.short16(X10_WINDOW_NCOLORS) = (uint16_t)colors.size();
        }
        Bytes b;
        for (uint32_t v : f.field32)
            putBe32(b, v);
        for (uint16_t v : f.field16)
            putBe16(b, v);
        if (!windowName.empty()) {
            b.insert(b.end(), windowName.begin(), windowName.end());
            b.push_back(0);
        }
        for (size_t i = 0; i < colors.size(); i++) {
            putBe16(b, (uint32_t)i);
            putBe16(b, colors[i].red);
            putBe16(b, colors[i].green);
            putBe16(b, colors[i].blue);
        }
        b.insert(b.end(), data.begin(), data.end());
        return b;
    }
};

// Z-format X10 file of `planes` bits per pixel, PseudoColor. No data.
inline X10File x10ZFormat(uint32_t planes, uint32_t width, uint32_t height)
{
    X10File f;
    f[X10_FILE_VERSION] = 6;
    f[X10_DISPLAY_TYPE] = 3;
    f[X10_DISPLAY_PLANES] = planes;
    f[X10_PIXMAP_FORMAT] = X10_Z_FORMAT;
    f[X10_PIXMAP_WIDTH] = width;
    f[X10_PIXMAP_HEIGHT] = height;
    f.short16(X10_WINDOW_WIDTH) = (uint16_t)width;
    f.short16(X10_WINDOW_HEIGHT) = (uint16_t)height;
    return f;
}

// n bytes counting up from `first`.
inline Bytes counting(size_t n, uint8_t first = 0)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = (uint8_t)(first + i);
    return b;
}

}  // namespace xt
