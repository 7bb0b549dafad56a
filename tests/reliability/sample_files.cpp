/*
 * Builds tiny XWD files in memory whose header fields agree with the data appended to them. Two
 * base builders fill in the header, name and colour map for X11 and X10; each public function then
 * picks a format, adjusts fields if needed and appends the rows. Automatic sizing is off, so row
 * padding, plane order and counts are written by hand here, and a change to a field needs a
 * matching change to the data loop.
 */
#include "sample_files.h"

namespace rel {

namespace {

// Components are cut to 16 bits: entry 1 is 0x7777, 0x3333, 0x5555, while red of entry 3 wraps
// from 0x16665 to 0x6665.
std::vector<xt::Rgb16> colors(uint32_t n)
{
    std::vector<xt::Rgb16> c;
    for (uint32_t i = 0; i < n; i++)
        c.push_back({(uint16_t)(i * 0x1111u * 7u), (uint16_t)(i * 0x1111u * 3u), (uint16_t)(i * 0x1111u * 5u)});
    return c;
}

xt::X11File x11Base(uint32_t format, uint32_t depth, uint32_t bpp, uint32_t bpl, uint32_t ncolors)
{
    xt::X11File f;
    f.windowName = "rel";
    f.autoSizes = false;
    // The name counts as part of the header, so it must be set before nameBytes() is asked.
    f[X11_HEADER_SIZE] = X11_HEADER_BYTES + f.nameBytes();
    f[X11_FILE_VERSION] = 7;
    f[X11_PIXMAP_FORMAT] = format;
    f[X11_PIXMAP_DEPTH] = depth;
    f[X11_PIXMAP_WIDTH] = 5;
    f[X11_PIXMAP_HEIGHT] = 3;
    f[X11_BYTE_ORDER] = 1;
    f[X11_BITMAP_UNIT] = 32;
    f[X11_BITMAP_BIT_ORDER] = 1;
    f[X11_BITMAP_PAD] = 32;
    f[X11_BITS_PER_PIXEL] = bpp;
    f[X11_BYTES_PER_LINE] = bpl;
    // Class 4 is TrueColor, 3 PseudoColor; a deep file that uses its colour map must override
    // this.
    f[X11_VISUAL_CLASS] = depth > 8 ? 4 : 3;
    f[X11_BITS_PER_RGB] = 8;
    f[X11_COLORMAP_ENTRIES] = ncolors;
    f[X11_NCOLORS] = ncolors;
    f[X11_WINDOW_WIDTH] = 5;
    f[X11_WINDOW_HEIGHT] = 3;
    f.colors = colors(ncolors);
    return f;
}

xt::X10File x10Base(uint32_t planes, uint32_t format, uint16_t ncolors)
{
    xt::X10File f;
    f.windowName = "rel";
    f.autoSizes = false;
    f[X10_HEADER_SIZE] = X10_HEADER_BYTES + f.nameBytes();
    f[X10_FILE_VERSION] = 6;
    f[X10_DISPLAY_PLANES] = planes;
    f[X10_PIXMAP_FORMAT] = format;
    f[X10_PIXMAP_WIDTH] = 5;
    f[X10_PIXMAP_HEIGHT] = 3;
    f.short16(X10_WINDOW_WIDTH) = 5;
    f.short16(X10_WINDOW_HEIGHT) = 3;
    f.short16(X10_WINDOW_NCOLORS) = ncolors;
    f.colors = colors(ncolors);
    return f;
}

}  // namespace

xt::X11File x11ZPixmap8()
{
    // Five one-byte pixels are padded to the 32-bit boundary, giving 8 bytes per row.
    xt::X11File f = x11Base(Z_PIXMAP, 8, 8, 8, 4);
    for (uint32_t y = 0; y < 3; y++)
        for (uint32_t x = 0; x < 8; x++)
            f.data.push_back(x < 5 ? (uint8_t)((x + y) % 4) : 0);
    return f;
}

xt::X11File x11ZPixmap32()
{
    xt::X11File f = x11Base(Z_PIXMAP, 24, 32, 20, 0);
    f[X11_RED_MASK] = 0xFF0000;
    f[X11_GREEN_MASK] = 0xFF00;
    f[X11_BLUE_MASK] = 0xFF;
    for (uint32_t y = 0; y < 3; y++)
        for (uint32_t x = 0; x < 5; x++)
            xt::putBe32(f.data, 0x102030u * (x + 1) + 0x050000u * y);
    return f;
}

xt::X11File x11XYPixmap4()
{
    // Planes are stored one after another, each with all 3 rows of 4 bytes, 48 bytes in total.
    xt::X11File f = x11Base(XY_PIXMAP, 4, 1, 4, 16);
    for (uint32_t k = 0; k < 4; k++)
        for (uint32_t y = 0; y < 3; y++) {
            // The top five bits are the pixels. The shift binds before the OR, so k + y = 1 gives
            // 0x54 | 0x08 = 0x5C; the fifth pixel is set in every plane and has index 15.
            f.data.push_back((uint8_t)(0xA8u >> (k + y) | 0x08u));
            f.data.insert(f.data.end(), 3, 0);
        }
    return f;
}

xt::X11File x11ZPixmap12()
{
    xt::X11File f = x11Base(Z_PIXMAP, 12, 16, 12, 40);
    f[X11_VISUAL_CLASS] = 3;
    // Values run up to 44 against 40 entries: 40 (x 3, y 1) and 44 (x 2, y 2) lie past the map.
    // The sixth pixel is padding.
    for (uint32_t y = 0; y < 3; y++)
        for (uint32_t x = 0; x < 6; x++)
            xt::putBe16(f.data, x < 5 ? (x * 9u + y * 13u) % 45u : 0u);
    return f;
}

xt::X11File x11XYBitmap()
{
    xt::X11File f = x11Base(XY_BITMAP, 1, 1, 4, 2);
    for (uint32_t y = 0; y < 3; y++) {
        // Shifting moves set bits into the padding: row 1 is 0x54, pixels 01010 followed by a
        // stray 1.
        f.data.push_back((uint8_t)(0xA8u >> y));
        f.data.insert(f.data.end(), 3, 0);
    }
    return f;
}

xt::X10File x10ZFormat8()
{
    // This header gets no bytes-per-line value; the 8-byte row follows from 5 pixels of 8 bits
    // padded to 32.
    xt::X10File f = x10Base(8, X10_Z_FORMAT, 4);
    for (uint32_t y = 0; y < 3; y++)
        for (uint32_t x = 0; x < 8; x++)
            f.data.push_back(x < 5 ? (uint8_t)((x * 2 + y) % 4) : 0);
    return f;
}

xt::X10File x10XYFormat4()
{
    xt::X10File f = x10Base(4, X10_XY_FORMAT, 16);
    for (uint32_t k = 0; k < 4; k++)
        for (uint32_t y = 0; y < 3; y++) {
            f.data.push_back((uint8_t)(0xD0u >> (k + y)));
            f.data.insert(f.data.end(), 3, 0);
        }
    return f;
}

}  // namespace rel
