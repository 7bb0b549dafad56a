/*
 * Opens an XWD file by name, reads its fixed header and appends the values as named fields. The
 * version field picks the X11 or the X10 reader, provided enough bytes were read for it; otherwise
 * nothing is appended. The fixed fields come from the buffer, but the window name is read on from
 * the stream, so the stream has to stand just after the fixed header when a reader is called.
 */
#include "xwd_header_details.h"

#include <cstdio>
#include <vector>

#include "module/xwd/header_fields.h"
#include "module/xwd/byte_order.h"

namespace xwdtool {

namespace {

// Bounds the bytes read for a name, whatever header_size claims.
const size_t WINDOW_NAME_LIMIT = 4096;

// Gives a constant width: 0xf800 reads 0x0000f800. The ten characters and terminator fit the
// buffer.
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
    // Testing the range first keeps a damaged value from indexing past the table; 7 gives "unknown
    // (7)".
    return c < 6 ? NAMES[c] : "unknown (" + std::to_string(c) + ")";
}

std::string orderName(uint32_t o)
{
    return o == 0 ? "LSBFirst" : o == 1 ? "MSBFirst" : "unknown (" + std::to_string(o) + ")";
}

std::string x11PixmapFormatName(uint32_t f)
{
    static const char *const NAMES[] = {"XYBitmap", "XYPixmap", "ZPixmap"};
    return f < 3 ? NAMES[f] : "unknown (" + std::to_string(f) + ")";
}

std::string x10PixmapFormatName(uint32_t f)
{
    // Only two formats are known here and their numbers are not those of X11, where 0 is XYBitmap
    // and 2 is ZPixmap.
    return f == 0 ? "XY" : f == 1 ? "Z" : "unknown (" + std::to_string(f) + ")";
}

// Printable text of a window name: control and non-ASCII bytes as \xNN.
std::string printableName(const std::vector<uint8_t> &bytes)
{
    std::string out;
    for (uint8_t c : bytes) {
        // Excluding the backslash keeps the output unambiguous: a real one becomes \x5c, so each
        // backslash shown starts an escape.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += (char)c;
        } else {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02x", c);
            out += esc;
        }
    }
    return out;
}

// The zero-terminated name between the fixed header and header_size.
std::string windowName(std::FILE *f, size_t fixedBytes, uint32_t headerSize)
{
    std::vector<uint8_t> name;
    // No room for a name when header_size ends with the fixed part or before it; the unsigned room
    // below would otherwise wrap to a huge value.
    if (headerSize <= fixedBytes)
        return std::string();
    uint64_t room = (uint64_t)headerSize - fixedBytes;
    if (room > WINDOW_NAME_LIMIT)
        room = WINDOW_NAME_LIMIT;
    for (uint64_t i = 0; i < room; i++) {
        // Reads from wherever the stream stands, so f must be at the first byte after the fixed
        // header.
        int c = std::fgetc(f);
        // A file that ends inside the name is no error: the bytes gathered so far are the name.
        if (c == EOF || c == 0)
            break;
        name.push_back((uint8_t)c);
    }
    return printableName(name);
}

// Needs all X11_HEADER_BYTES in h, as no load checks a length, and f placed right after them for
// the name.
void appendX11(std::FILE *f, const uint8_t *h, InfoFields &fields)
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
    addNumber(fields, "window_width", loadBigU32(h + X11_WINDOW_WIDTH));
    addNumber(fields, "window_height", loadBigU32(h + X11_WINDOW_HEIGHT));
    addSigned(fields, "window_x", (int32_t)loadBigU32(h + X11_WINDOW_X)); // a window partly off the screen
    addSigned(fields, "window_y", (int32_t)loadBigU32(h + X11_WINDOW_Y));
    addNumber(fields, "window_bdrwidth", loadBigU32(h + X11_WINDOW_BDRWIDTH));
    addText(fields, "window_name", windowName(f, X11_HEADER_BYTES, headerSize));
}

// Several X10 fields are 16 bits wide, so each load must match its field's width; a 32-bit load
// would mix in the neighbouring field.
void appendX10(std::FILE *f, const uint8_t *h, InfoFields &fields)
{
    uint32_t headerSize = loadBigU32(h + X10_HEADER_SIZE);
    addText(fields, "variant", "X10 (file_version " + std::to_string(loadBigU32(h + X10_FILE_VERSION)) + ")");
    addNumber(fields, "header_size", headerSize);
    addText(fields, "pixmap_format", x10PixmapFormatName(loadBigU32(h + X10_PIXMAP_FORMAT)));
    addNumber(fields, "depth", loadBigU32(h + X10_DISPLAY_PLANES));
    addText(fields, "visual_class", visualClassName(loadBigU32(h + X10_DISPLAY_TYPE)));
    addNumber(fields, "ncolors", loadBigU16(h + X10_WINDOW_NCOLORS));
    addNumber(fields, "window_width", loadBigU16(h + X10_WINDOW_WIDTH));
    addNumber(fields, "window_height", loadBigU16(h + X10_WINDOW_HEIGHT));
    // Narrowing to int16_t first keeps the sign: 0xFFFB is -5, where widening the unsigned value
    // would report 65531.
    addSigned(fields, "window_x", (int16_t)loadBigU16(h + X10_WINDOW_X));
    addSigned(fields, "window_y", (int16_t)loadBigU16(h + X10_WINDOW_Y));
    addNumber(fields, "window_bdrwidth", loadBigU16(h + X10_WINDOW_BDRWIDTH));
    addText(fields, "window_name", windowName(f, X10_HEADER_BYTES, headerSize));
}

} // namespace

void appendXwdHeaderDetails(const std::string &path, InfoFields &fields)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return;
    // Sized for the X11 header, the longer of the two, so one read serves both variants.
    uint8_t h[X11_HEADER_BYTES] = {};
    size_t got = std::fread(h, 1, sizeof h, f);
    // The version is the second 32-bit field. With fewer than eight bytes it counts as 0, which
    // matches neither branch.
    uint32_t version = got >= 8 ? loadBigU32(h + 4) : 0;
    // The read took exactly the X11 fixed part, so the stream already stands at the name and needs
    // no seek.
    if (version == 7 && got >= X11_HEADER_BYTES) {
        appendX11(f, h, fields);
    } else if (version == 6 && got >= X10_HEADER_BYTES) {
        // The read above asked for the longer X11 header and may have run into or past the X10
        // name, so the stream goes back to where the name starts. The seek also clears the
        // end-of-file mark that a short X10 file has set.
        std::fseek(f, (long)X10_HEADER_BYTES, SEEK_SET);
        appendX10(f, h, fields);
    }
    std::fclose(f);
}

} // namespace xwdtool
