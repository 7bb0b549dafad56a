// JSON string quoting.
#pragma once

#include <cstdio>
#include <string>

namespace xwdtool {

inline std::string jsonQuoted(const std::string &s)
{
    std::string out = "\"";
    // Unsigned, so that bytes from 0x80 up are not negative and taken for control characters; they
    // pass through unchanged.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

} // namespace xwdtool
