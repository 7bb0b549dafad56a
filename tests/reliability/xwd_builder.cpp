/*
 * Makes small XWD images in memory and flattens them to bytes. The image functions take a header
 * and colour map from x11Base or x10Base, then append the rows to data; bytes() joins the parts in
 * file order. Header sizes and colour counts are set once in the base and written as they stand,
 * so a test that later changes the name or the map must set those fields too, unless it wants them
 * to disagree.
 */
#include "xwd_builder.h"

#include "module/xwd/header_fields.h"

namespace rel {

namespace {

void put32(Bytes &b, uint32_t v)
{
    // The counter is signed so that the loop can end: after 0 it becomes -8.
    for (int s = 24; s >= 0; s -= 8)
        b.push_back((uint8_t)(v >> s));
}

void put16(Bytes &b, uint32_t v)
{
    b.push_back((uint8_t)(v >> 8));
    b.push_back((uint8_t)v);
}

Bytes x11Map(uint32_t n)
{
    Bytes m;
    for (uint32_t i = 0; i < n; i++) {
        put32(m, i);
        // The mask wraps the product to 16 bits: entry 3 gives 0x3333 * 7 = 0x16665, stored as
        // 0x6665.
        put16(m, (i * 0x1111u * 7u) & 0xFFFFu);
        put16(m, (i * 0x1111u * 3u) & 0xFFFFu);
        put16(m, (i * 0x1111u * 5u) & 0xFFFFu);
        // The flags byte (red, green and blue all present) and a pad byte bring the entry to 12
        // bytes.
        m.push_back(7);
        m.push_back(0);
    }
    return m;
}

Bytes x10Map(uint32_t n)
{
    Bytes m;
    for (uint32_t i = 0; i < n; i++) {
        put16(m, i);
        put16(m, (i * 0x1111u * 7u) & 0xFFFFu);
        put16(m, (i * 0x1111u * 3u) & 0xFFFFu);
        put16(m, (i * 0x1111u * 5u) & 0xFFFFu);
    }
    return m;
}

X11File x11Base(uint32_t format, uint32_t depth, uint32_t bpp, uint32_t bpl, uint32_t ncolors)
{
    X11File f;
    // The stored name counts with its zero byte: "rel" adds 4.
    f.at(X11_HEADER_SIZE) = X11_HEADER_BYTES + (uint32_t)f.name.size() + 1u;
    f.at(X11_FILE_VERSION) = 7;
    f.at(X11_PIXMAP_FORMAT) = format;
    f.at(X11_PIXMAP_DEPTH) = depth;
    f.at(X11_PIXMAP_WIDTH) = 5;
    f.at(X11_PIXMAP_HEIGHT) = 3;
    f.at(X11_BYTE_ORDER) = 1;
    f.at(X11_BITMAP_UNIT) = 32;
    f.at(X11_BITMAP_BIT_ORDER) = 1;
    f.at(X11_BITMAP_PAD) = 32;
    f.at(X11_BITS_PER_PIXEL) = bpp;
    f.at(X11_BYTES_PER_LINE) = bpl;
    // 4 is TrueColor and 3 PseudoColor; x11ZPixmap12 overrides this for its mapped 12-bit pixels.
    f.at(X11_VISUAL_CLASS) = depth > 8 ? 4 : 3;
    f.at(X11_BITS_PER_RGB) = 8;
    f.at(X11_COLORMAP_ENTRIES) = ncolors;
    f.at(X11_NCOLORS) = ncolors;
    f.at(X11_WINDOW_WIDTH) = 5;
    f.at(X11_WINDOW_HEIGHT) = 3;
    f.colorMap = x11Map(ncolors);
    return f;
}

}  // namespace

Bytes X11File::bytes() const
{
    Bytes b;
    for (uint32_t v : field)
        put32(b, v);
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(0);
    b.insert(b.end(), colorMap.begin(), colorMap.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes X10File::bytes() const
{
    Bytes b;
    for (uint32_t v : word)
        put32(b, v);
    for (uint16_t v : half)
        put16(b, v);
    b.insert(b.end(), name.begin(), name.end());
    b.push_back(0);
    b.insert(b.end(), colorMap.begin(), colorMap.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

X11File x11ZPixmap8()
{
    X11File f = x11Base(Z_PIXMAP, 8, 8, 8, 4);
    for (uint32_t y = 0; y < 3; y++)
        for (uint32_t x = 0; x < 8; x++)
            f.data.push_back(x < 5 ? (uint8_t)((x + y) % 4) : 0);
    return f;
}

X11File x11ZPixmap32()
{
    X11File f = x11Base(Z_PIXMAP, 24, 32, 20, 0);
    f.at(X11_RED_MASK) = 0xFF0000;
    f.at(X11_GREEN_MASK) = 0xFF00;
    f.at(X11_BLUE_MASK) = 0xFF;
    // No channel carries into the next: the largest pixel, x = 4 and y = 2, is 0x5AA0F0.
    for (uint32_t y = 0; y < 3; y++)
        for (uint32_t x = 0; x < 5; x++)
            put32(f.data, 0x102030u * (x + 1) + 0x050000u * y);
    return f;
}

X11File x11XYPixmap4()
{
    X11File f = x11Base(XY_PIXMAP, 4, 1, 4, 16);
    for (uint32_t k = 0; k < 4; k++)
        for (uint32_t y = 0; y < 3; y++) {
            // The top five bits are the pixels. 0x08 sets the fifth in every plane, so its value
            // is 15, the last map entry. Padding bits may be set too: k + y = 1 gives 0x5C, whose
            // bit 2 lies past the width.
            f.data.push_back((uint8_t)(0xA8u >> (k + y) | 0x08u));
            f.data.insert(f.data.end(), 3, 0);
        }
    return f;
}

X11File x11ZPixmap12()
{
    X11File f = x11Base(Z_PIXMAP, 12, 16, 12, 40);
    f.at(X11_VISUAL_CLASS) = 3;
    // The sixth value pads 10 bytes to the 12 of the line. Two pixels fall past the 40 map
    // entries: 40 at x = 3, y = 1 and 44 at x = 2, y = 2.
    for (uint32_t y = 0; y < 3; y++)
        for (uint32_t x = 0; x < 6; x++)
            put16(f.data, x < 5 ? (x * 9u + y * 13u) % 45u : 0u);
    return f;
}

X11File x11XYBitmap()
{
    X11File f = x11Base(XY_BITMAP, 1, 1, 4, 2);
    for (uint32_t y = 0; y < 3; y++) {
        f.data.push_back((uint8_t)(0xA8u >> y));
        f.data.insert(f.data.end(), 3, 0);
    }
    return f;
}

namespace {

X10File x10Base(uint32_t planes, uint32_t format, uint16_t ncolors)
{
    X10File f;
    f.word[X10_HEADER_SIZE / 4] = X10_HEADER_BYTES + (uint32_t)f.name.size() + 1u;
    f.word[X10_FILE_VERSION / 4] = 6;
    f.word[X10_DISPLAY_PLANES / 4] = planes;
    f.word[X10_PIXMAP_FORMAT / 4] = format;
    f.word[X10_PIXMAP_WIDTH / 4] = 5;
    f.word[X10_PIXMAP_HEIGHT / 4] = 3;
    // The 16-bit fields follow seven words, so byte offset 28 is half[0].
    f.half[(X10_WINDOW_WIDTH - 28) / 2] = 5;
    f.half[(X10_WINDOW_HEIGHT - 28) / 2] = 3;
    f.half[(X10_WINDOW_NCOLORS - 28) / 2] = ncolors;
    f.colorMap = x10Map(ncolors);
    return f;
}

}  // namespace

X10File x10ZFormat8()
{
    X10File f = x10Base(8, X10_Z_FORMAT, 4);
    for (uint32_t y = 0; y < 3; y++)
        for (uint32_t x = 0; x < 8; x++)
            f.data.push_back(x < 5 ? (uint8_t)((x * 2 + y) % 4) : 0);
    return f;
}

X10File x10XYFormat4()
{
    X10File f = x10Base(4, X10_XY_FORMAT, 16);
    for (uint32_t k = 0; k < 4; k++)
        for (uint32_t y = 0; y < 3; y++) {
            // Each plane is stored whole before the next, with the pattern one pixel further right
            // per plane and row; at k + y = 5 the byte is 0x06 and all five pixels are 0.
            f.data.push_back((uint8_t)(0xD0u >> (k + y)));
            f.data.insert(f.data.end(), 3, 0);
        }
    return f;
}

}  // namespace rel
