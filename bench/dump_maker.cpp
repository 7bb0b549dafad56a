/*
 * Builds a complete XWD file in memory from a DumpShape. The header fields and colour map are
 * filled in first and turned into bytes, then the buffer is extended with zeros and the pixels are
 * written behind them, as whole pixels or as bit planes. Both layouts take their values from the
 * same function of x and y, so one picture can be compared across formats. The zero fill matters,
 * because sub-byte pixels and plane bits are ORed into place.
 */
#include "dump_maker.h"

#include <cstring>

#include "tests/support/xwd_file_builder.h"

namespace bench {

namespace {

uint32_t pixelAt(const DumpShape &s, uint32_t x, uint32_t y)
{
    uint32_t v = (x * 7u + y * 3u) ^ ((x / 37u) * 0x9E3779B9u) ^ (y << 9);
    if (s.depth > 8)
        v &= s.red | s.green | s.blue;
    // Shifting a 32-bit value by 32 is undefined, so full-depth values skip the mask; at depth 8
    // the mask is 0xFF.
    return s.depth >= 32 ? v : v & ((1u << s.depth) - 1u);
}

// Bit 0 moves to bit 7 and so on: 0xB0 becomes 0x0D.
uint8_t reverseBits(uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; i++)
        r = (uint8_t)((r << 1) | ((b >> i) & 1u));
    return r;
}

}  // namespace

std::vector<uint8_t> makeDump(const DumpShape &s)
{
    uint32_t bitsPerPixel = s.xyPixmap ? 1 : s.bitsPerPixel;
    // Rows are rounded up to whole 32-bit units: 33 pixels of 1 bit take 8 bytes.
    uint32_t bytesPerLine = ((s.width * bitsPerPixel + 31) / 32) * 4;
    xt::X11File f;
    f.windowName = "bench";
    f[X11_FILE_VERSION] = 7;
    f[X11_PIXMAP_FORMAT] = s.xyPixmap ? XY_PIXMAP : Z_PIXMAP;
    f[X11_PIXMAP_DEPTH] = s.depth;
    f[X11_PIXMAP_WIDTH] = s.width;
    f[X11_PIXMAP_HEIGHT] = s.height;
    f[X11_BYTE_ORDER] = s.byteOrder;
    f[X11_BITMAP_UNIT] = 32;
    f[X11_BITMAP_BIT_ORDER] = s.bitOrder;
    f[X11_BITMAP_PAD] = 32;
    f[X11_BITS_PER_PIXEL] = s.xyPixmap ? s.depth : s.bitsPerPixel;
    f[X11_BYTES_PER_LINE] = bytesPerLine;
    f[X11_VISUAL_CLASS] = s.depth > 8 ? (s.directColor ? DIRECT_COLOR : TRUE_COLOR) : PSEUDO_COLOR;
    if (s.depth > 8) {
        f[X11_RED_MASK] = s.red;
        f[X11_GREEN_MASK] = s.green;
        f[X11_BLUE_MASK] = s.blue;
    }
    f[X11_BITS_PER_RGB] = 8;
    f[X11_COLORMAP_ENTRIES] = s.ncolors;
    f[X11_WINDOW_WIDTH] = s.width;
    f[X11_WINDOW_HEIGHT] = s.height;
    for (uint32_t i = 0; i < s.ncolors; i++) {
        // The index wraps because a map may exceed 256 entries; multiplying by 257 spreads 0 to
        // 255 over the full 16 bits, 255 giving 65535.
        uint32_t k = i % 256;
        f.colors.push_back({(uint16_t)(k * 257), (uint16_t)((255 - k) * 257), (uint16_t)((i * 77 % 256) * 257)});
    }
    std::vector<uint8_t> out = f.bytes();
    size_t data = out.size();
    if (!s.xyPixmap) {
        out.resize(data + (size_t)bytesPerLine * s.height, 0);
        uint32_t bytes = s.bitsPerPixel / 8;
        for (uint32_t y = 0; y < s.height; y++) {
            uint8_t *row = &out[data + (size_t)y * bytesPerLine];
            for (uint32_t x = 0; x < s.width; x++) {
                uint32_t v = pixelAt(s, x, y);
                if (s.bitsPerPixel < 8) {
                    uint32_t shift = 8 - s.bitsPerPixel - (x * s.bitsPerPixel) % 8;
                    row[x * s.bitsPerPixel / 8] |= (uint8_t)(v << shift);
                    continue;
                }
                for (uint32_t b = 0; b < bytes; b++) {
                    // With MSBFirst and 3 bytes, the low byte (b = 0) lands at offset 2.
                    uint32_t at = s.byteOrder ? bytes - 1 - b : b;
                    row[x * bytes + at] = (uint8_t)(v >> (8 * b));
                }
            }
        }
    } else {
        // Plane rows, the most significant plane first; LSBFirst bit order
        // stores the leftmost pixel in bit 0.
        out.resize(data + (size_t)bytesPerLine * s.height * s.depth, 0);
        for (uint32_t k = 0; k < s.depth; k++) {
            // At depth 24, plane 0 carries bit 23 and plane 23 carries bit 0.
            uint32_t bit = s.depth - 1 - k;
            for (uint32_t y = 0; y < s.height; y++) {
                uint8_t *row = &out[data + ((size_t)k * s.height + y) * bytesPerLine];
                for (uint32_t x = 0; x < s.width; x++)
                    if ((pixelAt(s, x, y) >> bit) & 1u)
                        row[x / 8] |= (uint8_t)(0x80u >> (x % 8));
                if (s.bitOrder == 0)
                    for (uint32_t i = 0; i < bytesPerLine; i++)
                        row[i] = reverseBits(row[i]);
            }
        }
    }
    return out;
}

}  // namespace bench
