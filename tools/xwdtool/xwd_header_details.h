// What a person wants to know of an XWD file beyond fltInfo's record,
// read by the tool from the header itself.
#pragma once

#include <cstdint>
#include <string>

#include "info_field.h"

namespace xwdtool {

// Appends the header's details (variant, pixmap format, depth, orders,
// visual class, masks, colour map, window name) to `fields`. Fields the
// file is too short to hold are left out.
void appendXwdHeaderDetails(const std::string &path, InfoFields &fields);

// The window a dump shows, as its header gives it: the name's bytes as
// stored and the window's geometry (position signed: a window partly off
// the screen).
struct XwdWindow {
    bool known = false;
    std::string name;
    uint32_t width = 0, height = 0, borderWidth = 0;
    int32_t x = 0, y = 0;
};

// False when `path` holds no whole XWD header.
bool readXwdWindow(const std::string &path, XwdWindow &window);

} // namespace xwdtool
