#include "window_text.h"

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
        if (more > n - 1 - i)
            return false;
        for (size_t k = 1; k <= more; k++)
            if (((uint8_t)text[i + k] & 0xC0) != 0x80)
                return false;
        i += more + 1;
    }
    return true;
}

std::string xmlEscaped(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            // XML 1.0 has no place for the C0 controls but tab, LF and CR
            if ((uint8_t)c >= 0x20 || c == '\t' || c == '\n' || c == '\r')
                out += c;
        }
    }
    return out;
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

std::string windowXmp(const RowFormat &format)
{
    if (format.title.empty() && format.windowGeometry.empty())
        return std::string();
    // As short as XMP allows (no packet wrapper, no white space): on a flat
    // screen the lossless picture is a few kilobytes.
    std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-"
                      "syntax-ns#\"><rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">";
    if (!format.title.empty())
        xmp += "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + xmlEscaped(windowNameUtf8(format.title)) +
               "</rdf:li></rdf:Alt></dc:title>";
    if (!format.windowGeometry.empty())
        xmp += "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">XWD window: " +
               xmlEscaped(format.windowGeometry) + "</rdf:li></rdf:Alt></dc:description>";
    xmp += "</rdf:Description></rdf:RDF></x:xmpmeta>";
    return xmp;
}

} // namespace xwdtool
