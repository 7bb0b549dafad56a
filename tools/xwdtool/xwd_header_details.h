// What a person wants to know of an XWD file beyond fltInfo's record,
// read by the tool from the header itself.
#pragma once

#include <string>

#include "info_field.h"

namespace xwdtool {

// Appends the header's details (variant, pixmap format, depth, orders,
// visual class, masks, colour map, window name) to `fields`. Fields the
// file is too short to hold are left out.
void appendXwdHeaderDetails(const std::string &path, InfoFields &fields);

} // namespace xwdtool
