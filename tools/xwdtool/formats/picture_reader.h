// Reader of PNG and BMP pictures: PNG through libspng (Debian's on Linux;
// the Windows tool builds it from Debian's source), BMP through SDL2's
// reader (the few files of it the reader needs, built from Debian's
// source for both, cmake/third_party.cmake).
#pragma once

#include <string>

#include "picture/picture.h"

namespace xwdtool {

// Fills `bitmap` (allocated here in `order`) from a PNG or BMP file; an
// alpha channel is dropped. False with `error` set on failure. A file
// shorter than the picture its header announces needs is refused before
// the decoder starts (announced_picture.h).
bool readPicture(const std::string &path, RowOrder order, Picture &bitmap, std::string &error);

// Width and height from the file's header alone.
bool readPictureSize(const std::string &path, int &width, int &height);

} // namespace xwdtool
