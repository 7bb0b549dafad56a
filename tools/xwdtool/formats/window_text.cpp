/*
 * Puts a window's name and geometry into the words that picture files carry. windowComment builds
 * the lines, passing the title through windowNameUtf8, and windowExif wraps the same lines in a
 * small TIFF structure. An empty result means there is nothing to store, and windowExif passes
 * that on so that its caller can leave the chunk out.
 */
#include "formats/window_text.h"

#include <cstdint>

namespace xwdtool {

namespace {

// Whether `text` is well-formed UTF-8.
bool isUtf8(const std::string &text)
{
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const uint8_t c = (uint8_t)text[i];
        size_t more;
        if (c < 0x80)
            more = 0;
        else if (c >= 0xC2 && c <= 0xDF)
            more = 1;
        else if ((c & 0xF0) == 0xE0)
            more = 2;
        else if (c >= 0xF0 && c <= 0xF4)
            more = 3;
        else
            return false;
        // n - 1 - i is the number of bytes after this one and cannot wrap, as i < n. A name cut
        // after a lead byte, such as 63 C3 (hex), fails here: 1 > 0.
        if (more > n - 1 - i)
            return false;
        for (size_t k = 1; k <= more; k++)
            if (((uint8_t)text[i + k] & 0xC0) != 0x80)
                return false;
        i += more + 1;
    }
    return true;
}

} // namespace

std::string windowNameUtf8(const std::string &stored)
{
    if (isUtf8(stored))
        return stored;
    std::string out;
    for (char ch : stored) {
        const uint8_t c = (uint8_t)ch;
        if (c < 0x80) {
            out += ch;
        } else {
            // Two bytes carry 0x80 to 0xFF: E9 (hex) becomes C3 A9, its top two bits in the first
            // byte and the low six in the second.
            out += (char)(0xC0 | (c >> 6));
            out += (char)(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string windowComment(const RowFormat &format)
{
    std::string text;
    if (!format.title.empty())
        text = "Title: " + windowNameUtf8(format.title);
    if (!format.windowGeometry.empty())
        text += (text.empty() ? "" : "\n") + std::string("XWD window: ") + format.windowGeometry;
    return text;
}

std::string windowExif(const RowFormat &format)
{
    const std::string text = windowComment(format);
    if (text.empty())
        return std::string();
    // Little-endian TIFF: the header, one directory of one entry
    // (ImageDescription, ASCII, the text and its NUL after the directory),
    // no next directory.
    const uint32_t count = (uint32_t)text.size() + 1u;
    std::string exif;
    auto put16 = [&exif](uint32_t v) {
        exif += (char)(v & 0xFFu);
        exif += (char)((v >> 8) & 0xFFu);
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFFu);
        put16(v >> 16);
    };
    exif += "II";
    put16(42);
    put32(8);  // the directory
    put16(1);  // entries
    put16(270); // ImageDescription
    put16(2);  // ASCII
    put32(count);
    if (count <= 4) {
        exif += text;
        exif.append(4u - text.size(), '\0');
        put32(0);
        return exif;
    }
    // 8 bytes of header, 2 of entry count, 12 of entry and 4 of next-directory offset make 26.
    put32(26); // the text's offset: after the directory
    put32(0);  // no next directory
    exif += text;
    exif += '\0';
    return exif;
}

} // namespace xwdtool
