#include "xwd_header_details.h"

#include <cstdio>
#include <vector>

namespace xwdtool {

namespace {

const size_t X11_HEADER_BYTES = 100;
const size_t X10_HEADER_BYTES = 40;
const size_t WINDOW_NAME_LIMIT = 4096;

uint32_t be32(const uint8_t *p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

uint32_t be16(const uint8_t *p) { return ((uint32_t)p[0] << 8) | p[1]; }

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
    return f == 0 ? "XY" : f == 1 ? "Z" : "unknown (" + std::to_string(f) + ")";
}

// Printable text of a window name: control and non-ASCII bytes as \xNN.
std::string printableName(const std::vector<uint8_t> &bytes)
{
    std::string out;
    for (uint8_t c : bytes) {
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
    if (headerSize <= fixedBytes)
        return std::string();
    uint64_t room = (uint64_t)headerSize - fixedBytes;
    if (room > WINDOW_NAME_LIMIT)
        room = WINDOW_NAME_LIMIT;
    for (uint64_t i = 0; i < room; i++) {
        int c = std::fgetc(f);
        if (c == EOF || c == 0)
            break;
        name.push_back((uint8_t)c);
    }
    return printableName(name);
}

void appendX11(std::FILE *f, const uint8_t *h, InfoFields &fields)
{
    uint32_t headerSize = be32(h + 0);
    addText(fields, "variant", "X11 (file_version " + std::to_string(be32(h + 4)) + ")");
    addNumber(fields, "header_size", headerSize);
    addText(fields, "pixmap_format", x11PixmapFormatName(be32(h + 8)));
    addNumber(fields, "depth", be32(h + 12));
    addNumber(fields, "file_bits_per_pixel", be32(h + 44));
    addText(fields, "byte_order", orderName(be32(h + 28)));
    addText(fields, "bitmap_bit_order", orderName(be32(h + 36)));
    addNumber(fields, "bitmap_unit", be32(h + 32));
    addNumber(fields, "bitmap_pad", be32(h + 40));
    addNumber(fields, "bytes_per_line", be32(h + 48));
    addNumber(fields, "xoffset", be32(h + 24));
    addText(fields, "visual_class", visualClassName(be32(h + 52)));
    addText(fields, "red_mask", hex32(be32(h + 56)));
    addText(fields, "green_mask", hex32(be32(h + 60)));
    addText(fields, "blue_mask", hex32(be32(h + 64)));
    addNumber(fields, "bits_per_rgb", be32(h + 68));
    addNumber(fields, "colormap_entries", be32(h + 72));
    addNumber(fields, "ncolors", be32(h + 76));
    addNumber(fields, "window_width", be32(h + 80));
    addNumber(fields, "window_height", be32(h + 84));
    addText(fields, "window_name", windowName(f, X11_HEADER_BYTES, headerSize));
}

void appendX10(std::FILE *f, const uint8_t *h, InfoFields &fields)
{
    uint32_t headerSize = be32(h + 0);
    addText(fields, "variant", "X10 (file_version " + std::to_string(be32(h + 4)) + ")");
    addNumber(fields, "header_size", headerSize);
    addText(fields, "pixmap_format", x10PixmapFormatName(be32(h + 16)));
    addNumber(fields, "depth", be32(h + 12));
    addText(fields, "visual_class", visualClassName(be32(h + 8)));
    addNumber(fields, "ncolors", be16(h + 38));
    addNumber(fields, "window_width", be16(h + 28));
    addNumber(fields, "window_height", be16(h + 30));
    addText(fields, "window_name", windowName(f, X10_HEADER_BYTES, headerSize));
}

} // namespace

void appendXwdHeaderDetails(const std::string &path, InfoFields &fields)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return;
    uint8_t h[X11_HEADER_BYTES] = {};
    size_t got = std::fread(h, 1, sizeof h, f);
    uint32_t version = got >= 8 ? be32(h + 4) : 0;
    if (version == 7 && got >= X11_HEADER_BYTES) {
        appendX11(f, h, fields);
    } else if (version == 6 && got >= X10_HEADER_BYTES) {
        std::fseek(f, (long)X10_HEADER_BYTES, SEEK_SET);
        appendX10(f, h, fields);
    }
    std::fclose(f);
}

} // namespace xwdtool
