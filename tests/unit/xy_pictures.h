// One picture of random pixel values stored twice, as an XYPixmap and as
// a ZPixmap: the XY decode, which merges planes, must give the Z decode's
// rows, which merge nothing. For the unit tests and the Windows check of
// the vector code under wine.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "tests/support/xwd_file_builder.h"

namespace xt {

// Bytes of a row of `bits` bits padded to 32 bits.
inline uint32_t paddedBytes(uint64_t bits)
{
    return (uint32_t)(((bits + 31) >> 5) * 4);
}

// Masks of three fields filling `depth` bits, as X servers have them at the
// usual depths (8-8-8, 5-6-5, 5-5-5, 10-10-10) and split evenly otherwise
// (at depth 32 too: 32-bit Z pixels under 8-8-8 masks reach the host with
// their fourth byte as stored).
inline void masksFor(uint32_t depth, uint32_t *red, uint32_t *green, uint32_t *blue)
{
    uint32_t b = depth / 3, g = depth - 2 * b, r = b;
    if (depth == 16)
        b = 5, g = 6, r = 5;
    *blue = (1u << b) - 1u;
    *green = ((1u << g) - 1u) << b;
    *red = (uint32_t)(((1ull << r) - 1u) << (b + g));
}

// One picture as an XYPixmap (LSBFirst or MSBFirst bit and byte order,
// 32-bit units) and as a ZPixmap of the smallest pixel that holds the
// depth, TrueColor above 8 bits.
struct Pictures {
    Bytes xy, z;
};

inline Pictures picturesOf(uint32_t depth, uint32_t width, uint32_t height, bool lsbFirst, std::mt19937 &rng)
{
    uint32_t keep = depth >= 32 ? 0xFFFFFFFFu : (1u << depth) - 1u;
    std::vector<uint32_t> pixels(width * height);
    for (uint32_t &p : pixels)
        p = (uint32_t)rng() & keep;
    uint32_t order = lsbFirst ? 0 : 1;
    uint32_t bpp = depth == 1 ? 1 : depth <= 8 ? 8 : depth <= 16 ? 16 : 32;
    uint32_t red = 0, green = 0, blue = 0;
    if (depth > 8)
        masksFor(depth, &red, &green, &blue);

    X11File z = x11ZPixmap(depth, bpp, width, height);
    z[X11_BYTE_ORDER] = order;
    z[X11_BITMAP_BIT_ORDER] = order;
    z[X11_BITMAP_UNIT] = 32;
    z[X11_RED_MASK] = red;
    z[X11_GREEN_MASK] = green;
    z[X11_BLUE_MASK] = blue;
    X11File xy = z;
    xy[X11_PIXMAP_FORMAT] = XY_PIXMAP;
    xy[X11_BITS_PER_PIXEL] = depth;
    uint32_t planeRow = paddedBytes(width);
    xy[X11_BYTES_PER_LINE] = planeRow;
    if (depth <= 8) {
        for (uint32_t i = 0; i < (1u << depth); i++)
            z.colors.push_back({(uint16_t)(i * 977), (uint16_t)(i * 31), (uint16_t)(65535 - i * 7)});
        xy.colors = z.colors;
    }

    uint32_t zRow = z[X11_BYTES_PER_LINE];
    z.data.assign((size_t)zRow * height, 0);
    xy.data.assign((size_t)planeRow * height * depth, 0);
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            uint32_t p = pixels[y * width + x];
            uint8_t *row = &z.data[(size_t)y * zRow];
            if (bpp == 1) {
                if (p)
                    row[x / 8] |= (uint8_t)(lsbFirst ? 1u << (x % 8) : 0x80u >> (x % 8));
            } else {
                uint32_t n = bpp / 8;
                for (uint32_t i = 0; i < n; i++)
                    row[x * n + (lsbFirst ? i : n - 1 - i)] = (uint8_t)(p >> (8 * i));
            }
            for (uint32_t k = 0; k < depth; k++) {
                if ((p >> (depth - 1 - k)) & 1u) {
                    uint8_t &b = xy.data[((size_t)k * height + y) * planeRow + x / 8];
                    b |= (uint8_t)(lsbFirst ? 1u << (x % 8) : 0x80u >> (x % 8));
                }
            }
        }
    }
    return {xy.bytes(), z.bytes()};
}

}  // namespace xt
