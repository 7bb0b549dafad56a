/*
 * Turns the fixed header at the start of an XWD file into named fields and extracts the window's
 * geometry and name. The public functions work on bytes already in memory and go through
 * wholeHeaderVariant first, which names a variant only when the buffer covers that variant's whole
 * fixed part; the loads at fixed offsets rely on this. Both variants get their window from
 * xwdWindowOf and append it last. The same scan for the name also tells how many leading bytes a
 * caller has to keep.
 */
#include "xwd/xwd_header_details.h"

#include <cstdio>
#include <vector>

#include "module/xwd/probe.h"
#include "module/xwd/byte_order.h"
#include "module/xwd/header_fields.h"

namespace xwdtool {

namespace {

// Pads to eight digits, so 0xff00 reads 0x0000ff00. That is ten characters and a terminator,
// within the 16 of the buffer.
std::string hex32(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", (unsigned)v);
    return text;
}

std::string visualClassName(uint32_t c)
{
    static const char *const NAMES[] = {"StaticGray", "GrayScale", "StaticColor",
                                        "PseudoColor", "TrueColor", "DirectColor"};
    // The bound is tested before the table is indexed: 9 from a damaged header gives "unknown
    // (9)", not a read past the six names.
    return c < 6 ? NAMES[c] : "unknown (" + std::to_string(c) + ")";
}

// Serves both the byte order and the bitmap bit order, which share the values 0 and 1.
std::string orderName(uint32_t o)
{
    return o == 0 ? "LSBFirst" : o == 1 ? "MSBFirst" : "unknown (" + std::to_string(o) + ")";
}

std::string x11PixmapFormatName(uint32_t f)
{
    static const char *const NAMES[] = {"XYBitmap", "XYPixmap", "ZPixmap"};
    return f < 3 ? NAMES[f] : "unknown (" + std::to_string(f) + ")";
}

// X10 numbers its formats differently from X11: Z is 1 here, while 1 is XYPixmap in the X11 table,
// so the two functions cannot be merged.
std::string x10PixmapFormatName(uint32_t f)
{
    return f == 0 ? "XY" : f == 1 ? "Z" : "unknown (" + std::to_string(f) + ")";
}

// Printable text of a window name: control and non-ASCII bytes as \xNN.
std::string printableName(const std::string &bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        // The backslash is escaped too, as \x5c, so a name holding the literal text \x41 cannot be
        // mistaken for an escaped byte.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += (char)c;
        } else {
            // An escape takes four characters and a terminator. As c is unsigned, a byte such as
            // 0xE9 prints as \xe9 with no sign extension that would lengthen it.
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        }
    }
    return out;
}

// The bytes of the zero-terminated name between the fixed header and
// header_size, of the first `count` bytes of a file, `h`.
std::vector<uint8_t> windowNameBytes(const uint8_t *h, size_t count, size_t fixedBytes, uint32_t headerSize)
{
    std::vector<uint8_t> name;
    // A header_size that ends with the fixed part leaves no name; returning here also keeps the
    // subtraction below from wrapping round for a smaller one.
    if (headerSize <= fixedBytes)
        return name;
    // With a fixed part of 100 bytes and a header_size of 108, room is 8. The cap then bounds what
    // a huge header_size can ask for.
    uint64_t room = (uint64_t)headerSize - fixedBytes;
    if (room > WINDOW_NAME_LIMIT)
        room = WINDOW_NAME_LIMIT;
    // Stops at the end of the room, the end of the buffer or a zero byte, whichever comes first.
    // The count test must stand before h[at], and a name without a terminator is accepted as far
    // as it goes.
    for (uint64_t at = fixedBytes; at < fixedBytes + room && at < count && h[at] != 0; at++)
        name.push_back(h[at]);
    return name;
}

// The variant of the header `h` (the first `count` bytes of a file) when
// they hold its whole fixed part.
XwdVariant wholeHeaderVariant(const uint8_t *h, size_t count)
{
    if (count < 8)
        return XWD_VARIANT_NONE;
    const XwdVariant variant = probeHeader(h);
    // The probe sees eight bytes only. A file cut off after 50 would still probe as X11 while
    // lacking later fields, hence the second test on count.
    if (variant == XWD_VARIANT_X11 && count >= X11_HEADER_BYTES)
        return variant;
    if (variant == XWD_VARIANT_X10 && count >= X10_HEADER_BYTES)
        return variant;
    return XWD_VARIANT_NONE;
}

// The window's fields, last of either variant's.
void appendWindow(const XwdWindow &window, InfoFields &fields)
{
    addNumber(fields, "window_width", window.width);
    addNumber(fields, "window_height", window.height);
    addSigned(fields, "window_x", window.x);
    addSigned(fields, "window_y", window.y);
    addNumber(fields, "window_bdrwidth", window.borderWidth);
    addText(fields, "window_name", printableName(window.name));
}

// Loads from h without any length check: the caller must have had XWD_VARIANT_X11 from
// wholeHeaderVariant for the same h and count.
void appendX11(const uint8_t *h, size_t count, InfoFields &fields)
{
    uint32_t headerSize = loadBigU32(h + X11_HEADER_SIZE);
    addText(fields, "variant", "X11 (file_version " + std::to_string(loadBigU32(h + X11_FILE_VERSION)) + ")");
    addNumber(fields, "header_size", headerSize);
    addText(fields, "pixmap_format", x11PixmapFormatName(loadBigU32(h + X11_PIXMAP_FORMAT)));
    addNumber(fields, "depth", loadBigU32(h + X11_PIXMAP_DEPTH));
    addNumber(fields, "file_bits_per_pixel", loadBigU32(h + X11_BITS_PER_PIXEL));
    addText(fields, "byte_order", orderName(loadBigU32(h + X11_BYTE_ORDER)));
    addText(fields, "bitmap_bit_order", orderName(loadBigU32(h + X11_BITMAP_BIT_ORDER)));
    addNumber(fields, "bitmap_unit", loadBigU32(h + X11_BITMAP_UNIT));
    addNumber(fields, "bitmap_pad", loadBigU32(h + X11_BITMAP_PAD));
    addNumber(fields, "bytes_per_line", loadBigU32(h + X11_BYTES_PER_LINE));
    addNumber(fields, "xoffset", loadBigU32(h + X11_XOFFSET));
    addText(fields, "visual_class", visualClassName(loadBigU32(h + X11_VISUAL_CLASS)));
    addText(fields, "red_mask", hex32(loadBigU32(h + X11_RED_MASK)));
    addText(fields, "green_mask", hex32(loadBigU32(h + X11_GREEN_MASK)));
    addText(fields, "blue_mask", hex32(loadBigU32(h + X11_BLUE_MASK)));
    addNumber(fields, "bits_per_rgb", loadBigU32(h + X11_BITS_PER_RGB));
    addNumber(fields, "colormap_entries", loadBigU32(h + X11_COLORMAP_ENTRIES));
    addNumber(fields, "ncolors", loadBigU32(h + X11_NCOLORS));
    appendWindow(xwdWindowOf(h, count), fields);
}

void appendX10(const uint8_t *h, size_t count, InfoFields &fields)
{
    uint32_t headerSize = loadBigU32(h + X10_HEADER_SIZE);
    addText(fields, "variant", "X10 (file_version " + std::to_string(loadBigU32(h + X10_FILE_VERSION)) + ")");
    addNumber(fields, "header_size", headerSize);
    addText(fields, "pixmap_format", x10PixmapFormatName(loadBigU32(h + X10_PIXMAP_FORMAT)));
    // The X10 planes and display type go under the same keys as the X11 depth and visual class, so
    // a reader of the fields need not know the variant.
    addNumber(fields, "depth", loadBigU32(h + X10_DISPLAY_PLANES));
    addText(fields, "visual_class", visualClassName(loadBigU32(h + X10_DISPLAY_TYPE)));
    // This count is 16 bits wide in X10, against 32 in X11; a 32-bit load would take in the two
    // bytes after it.
    addNumber(fields, "ncolors", loadBigU16(h + X10_WINDOW_NCOLORS));
    appendWindow(xwdWindowOf(h, count), fields);
}

} // namespace

XwdWindow xwdWindowOf(const uint8_t *h, size_t count)
{
    // Returned as it stands, with known false and zero sizes, when there is no whole fixed header.
    XwdWindow window;
    size_t fixed = 0;
    switch (wholeHeaderVariant(h, count)) {
    case XWD_VARIANT_X11:
        fixed = X11_HEADER_BYTES;
        window.width = loadBigU32(h + X11_WINDOW_WIDTH);
        window.height = loadBigU32(h + X11_WINDOW_HEIGHT);
        // The field is loaded unsigned and the cast restores its sign: 0xFFFFFFF6 becomes -10.
        window.x = (int32_t)loadBigU32(h + X11_WINDOW_X);
        window.y = (int32_t)loadBigU32(h + X11_WINDOW_Y);
        window.borderWidth = loadBigU32(h + X11_WINDOW_BDRWIDTH);
        break;
    case XWD_VARIANT_X10:
        fixed = X10_HEADER_BYTES;
        window.width = loadBigU16(h + X10_WINDOW_WIDTH);
        window.height = loadBigU16(h + X10_WINDOW_HEIGHT);
        // The cast has to be to 16 bits before the value widens: 0xFFF6 gives -10, while a direct
        // cast to int32_t would give 65526.
        window.x = (int16_t)loadBigU16(h + X10_WINDOW_X);
        window.y = (int16_t)loadBigU16(h + X10_WINDOW_Y);
        window.borderWidth = loadBigU16(h + X10_WINDOW_BDRWIDTH);
        break;
    case XWD_VARIANT_NONE:
        return window;
    }
    window.known = true;
    // header_size is the first field of both variants, so the X11 offset serves X10 too.
    const std::vector<uint8_t> name = windowNameBytes(h, count, fixed, loadBigU32(h + X11_HEADER_SIZE));
    window.name.assign(name.begin(), name.end());
    return window;
}

size_t xwdHeaderBytesRead(const uint8_t *h, size_t count)
{
    const XwdVariant variant = wholeHeaderVariant(h, count);
    if (variant == XWD_VARIANT_NONE)
        return count;
    const size_t fixed = variant == XWD_VARIANT_X11 ? X11_HEADER_BYTES : X10_HEADER_BYTES;
    // The terminating zero is not counted: a 100-byte fixed part and the name "xterm" make 105. A
    // buffer cut to this length still yields the same name, as the scan then ends at count instead
    // of at the zero.
    return fixed + windowNameBytes(h, count, fixed, loadBigU32(h + X11_HEADER_SIZE)).size();
}

void appendXwdHeaderDetails(const uint8_t *h, size_t count, InfoFields &fields)
{
    switch (wholeHeaderVariant(h, count)) {
    case XWD_VARIANT_X11:
        appendX11(h, count, fields);
        break;
    case XWD_VARIANT_X10:
        appendX10(h, count, fields);
        break;
    case XWD_VARIANT_NONE:
        break;
    }
}

} // namespace xwdtool
