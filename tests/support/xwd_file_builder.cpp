/*
 * Builds XWD files in memory from header fields, a window name, colours and image data. x11ZPixmap
 * and x10ZFormat return a file with its header fields set, to which the caller adds colours and
 * data. bytes() then writes the stored form in the byte order lsbFirst selects, while hostHeader()
 * gives the header alone through the record setters. The sizes bytes() computes under autoSizes go
 * into copies, so neither the object nor hostHeader() shows them.
 */
#include "xwd_file_builder.h"

#include "module/records/host_record.h"

namespace xt {

void putBe32(Bytes &b, uint32_t v)
{
    b.push_back((uint8_t)(v >> 24));
    b.push_back((uint8_t)(v >> 16));
    b.push_back((uint8_t)(v >> 8));
    b.push_back((uint8_t)v);
}

void putBe16(Bytes &b, uint32_t v)
{
    b.push_back((uint8_t)(v >> 8));
    b.push_back((uint8_t)v);
}

// Low half first: 0x01020304 is stored as 04 03 02 01. putLe16 keeps only the low 16 bits, so `v`
// needs no mask.
void putLe32(Bytes &b, uint32_t v)
{
    putLe16(b, v);
    putLe16(b, v >> 16);
}

void putLe16(Bytes &b, uint32_t v)
{
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}

// Nothing checks the range: `at + 3` must lie inside `b`.
uint32_t be32At(const Bytes &b, size_t at)
{
    return ((uint32_t)b[at] << 24) | ((uint32_t)b[at + 1] << 16) | ((uint32_t)b[at + 2] << 8) | b[at + 3];
}

uint32_t be16At(const Bytes &b, size_t at)
{
    return ((uint32_t)b[at] << 8) | b[at + 1];
}

// Values wrap after 255: first 254 and n 4 give 254, 255, 0, 1.
Bytes counting(size_t n, uint8_t first)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = (uint8_t)(first + i);
    return b;
}

// Counts the closing zero: "rel" takes 4 bytes. An empty name takes none, or 1 when
// emptyNameStored is set.
uint32_t XwdParts::nameBytes() const
{
    return (!windowName.empty() || emptyNameStored) ? (uint32_t)windowName.size() + 1u : 0u;
}

// Entries beyond colorPixels use their own index, so an empty list numbers the colours 0, 1, 2 and
// on.
uint32_t XwdParts::pixelOf(size_t entry) const
{
    return entry < colorPixels.size() ? colorPixels[entry] : (uint32_t)entry;
}

namespace {

struct Writer {
    Bytes &b;
    bool lsbFirst;
    void word(uint32_t v) { lsbFirst ? putLe32(b, v) : putBe32(b, v); }
    void half(uint32_t v) { lsbFirst ? putLe16(b, v) : putBe16(b, v); }
};

void putName(Bytes &b, const XwdParts &p)
{
    if (p.nameBytes() == 0u)
        return;
    b.insert(b.end(), p.windowName.begin(), p.windowName.end());
    b.push_back(0);
}

}  // namespace

Bytes X11File::bytes() const
{
    uint32_t f[25];
    for (uint32_t i = 0; i < 25; i++)
        f[i] = field[i];
    // With autoSizes off both fields go out as the test set them, even where they contradict the
    // name and colours written below.
    if (autoSizes) {
        f[X11_HEADER_SIZE / 4] = X11_HEADER_BYTES + nameBytes();
        f[X11_NCOLORS / 4] = (uint32_t)colors.size();
    }
    Bytes b;
    Writer w{b, lsbFirst};
    for (uint32_t v : f)
        w.word(v);
    putName(b, *this);
    // Each entry is 12 bytes: a 4-byte pixel, three 2-byte colours, the flags and a zero.
    for (size_t i = 0; i < colors.size(); i++) {
        w.word(pixelOf(i));
        w.half(colors[i].red);
        w.half(colors[i].green);
        w.half(colors[i].blue);
        b.push_back(colorFlags);
        b.push_back(0);
    }
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes X10File::bytes() const
{
    uint32_t f32[7];
    uint16_t f16[6];
    for (uint32_t i = 0; i < 7; i++)
        f32[i] = field32[i];
    for (uint32_t i = 0; i < 6; i++)
        f16[i] = field16[i];
    if (autoSizes) {
        f32[X10_HEADER_SIZE / 4] = X10_HEADER_BYTES + nameBytes();
        // The 16-bit fields start at byte 28, after seven words, hence the index. The count keeps
        // its low 16 bits, so 65536 colours would be written as 0.
        f16[(X10_WINDOW_NCOLORS - 28) / 2] = (uint16_t)colors.size();
    }
    Bytes b;
    Writer w{b, lsbFirst};
    for (uint32_t v : f32)
        w.word(v);
    for (uint16_t v : f16)
        w.half(v);
    putName(b, *this);
    // Eight bytes an entry, without flags; the pixel is cut to 16 bits.
    for (size_t i = 0; i < colors.size(); i++) {
        w.half(pixelOf(i));
        w.half(colors[i].red);
        w.half(colors[i].green);
        w.half(colors[i].blue);
    }
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes X11File::hostHeader() const
{
    Bytes h(X11_HEADER_BYTES);
    for (uint32_t i = 0; i < 25; i++)
        recSetU32(h.data(), 4 * i, field[i]);
    return h;
}

Bytes X10File::hostHeader() const
{
    Bytes h(X10_HEADER_BYTES);
    for (uint32_t i = 0; i < 7; i++)
        recSetU32(h.data(), 4 * i, field32[i]);
    for (uint32_t i = 0; i < 6; i++)
        recSetU16(h.data(), 28 + 2 * i, field16[i]);
    return h;
}

X11File x11ZPixmap(uint32_t depth, uint32_t bitsPerPixel, uint32_t width, uint32_t height)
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
    // Rounds the row up to whole 32-bit words: 5 pixels of 8 bits are 40 bits, so 2 words, 8
    // bytes. The 64-bit product keeps a large width from wrapping.
    f[X11_BYTES_PER_LINE] = (uint32_t)((((uint64_t)width * bitsPerPixel + 31) >> 5) * 4);
    f[X11_VISUAL_CLASS] = depth > 8 ? 4u : 3u;
    // The masks cover 24 bits whatever the depth; a caller wanting a 12 or 16 bit layout has to
    // replace them.
    if (depth > 8) {
        f[X11_RED_MASK] = 0xFF0000;
        f[X11_GREEN_MASK] = 0xFF00;
        f[X11_BLUE_MASK] = 0xFF;
    }
    f[X11_BITS_PER_RGB] = 8;
    // Depth 4 gives 16 entries; the fixed 256 above depth 8 also keeps the shift small.
    f[X11_COLORMAP_ENTRIES] = depth <= 8 ? (1u << depth) : 256u;
    f[X11_WINDOW_WIDTH] = width;
    f[X11_WINDOW_HEIGHT] = height;
    return f;
}

X10File x10ZFormat(uint32_t planes, uint32_t width, uint32_t height)
{
    X10File f;
    f[X10_FILE_VERSION] = 6;
    f[X10_DISPLAY_TYPE] = 3;
    f[X10_DISPLAY_PLANES] = planes;
    f[X10_PIXMAP_FORMAT] = X10_Z_FORMAT;
    f[X10_PIXMAP_WIDTH] = width;
    f[X10_PIXMAP_HEIGHT] = height;
    // The window size has only 16 bits here, so a width of 65537 becomes 1, while the pixmap width
    // set above is not cut.
    f.short16(X10_WINDOW_WIDTH) = (uint16_t)width;
    f.short16(X10_WINDOW_HEIGHT) = (uint16_t)height;
    return f;
}

}  // namespace xt
