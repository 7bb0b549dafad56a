// What a person wants to know of an XWD file beyond fltInfo's record,
// read by the tool from the header itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "xwd/info_field.h"
#include "module/xwd/header_fields.h"

namespace xwdtool {

// The most of a window name that is read: its first 4096 bytes.
const size_t WINDOW_NAME_LIMIT = 4096;
// The first bytes of a file that hold any fixed header and the part of its
// window name that is read.
const size_t XWD_HEADER_READ_BYTES = X11_HEADER_BYTES + WINDOW_NAME_LIMIT;

// Appends the details of the header whose first `count` bytes are `h` (up
// to XWD_HEADER_READ_BYTES of them: variant, pixmap format, depth, orders,
// visual class, masks, colour map, window name) to `fields`; none when
// they hold no whole fixed header.
void appendXwdHeaderDetails(const uint8_t *h, size_t count, InfoFields &fields);

// The window a dump shows, as its header gives it: the name's bytes as
// stored and the window's geometry (position signed: a window partly off
// the screen).
struct XwdWindow {
    bool known = false;
    std::string name;
    uint32_t width = 0, height = 0, borderWidth = 0;
    int32_t x = 0, y = 0;
};

// The window of the header whose first `count` bytes are `h` (up to
// XWD_HEADER_READ_BYTES of them); not known when they hold no whole
// fixed header.
XwdWindow xwdWindowOf(const uint8_t *h, size_t count);

// How many of those bytes the fixed header and the window name take: all
// that xwdWindowOf and appendXwdHeaderDetails read of them (`count` when
// they hold no whole fixed header).
size_t xwdHeaderBytesRead(const uint8_t *h, size_t count);

} // namespace xwdtool
