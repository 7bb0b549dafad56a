// The window a dump shows (its name and geometry, RowFormat's title and
// windowGeometry) as the JPEG, WebP, TIFF and GIF writers keep it: the
// same words as the PNG text chunks, "Title" and "XWD window".
#pragma once

#include <string>

#include "formats/row_writer.h"

namespace xwdtool {

// The name as UTF-8: kept when it is UTF-8 already, else taken as
// Latin-1 (as the PNG writer takes it).
std::string windowNameUtf8(const std::string &stored);

// "Title: NAME\nXWD window: 640x480+0+0 border 0", the lines the format
// has; empty when neither is known. For JPEG's comment marker, TIFF's
// ImageDescription and GIF's comment extension.
std::string windowComment(const RowFormat &format);

// The same text as EXIF's ImageDescription (a little-endian TIFF
// directory of that one tag, the place TIFF files keep it too), for WebP's
// EXIF chunk; empty when neither is known. A few dozen bytes beside the
// text, where XMP would take several hundred: a flat screen's lossless
// WebP is a few kilobytes.
std::string windowExif(const RowFormat &format);

} // namespace xwdtool
