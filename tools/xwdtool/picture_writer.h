// Writers of PNG and BMP pictures (through stb_image_write).
#pragma once

#include <string>

#include "host_bitmap.h"

namespace xwdtool {

enum class PictureFormat { Png, Bmp };

// Writes the picture of `bitmap` to `path`; false when it cannot.
bool writePicture(const HostBitmap &bitmap, PictureFormat format, const std::string &path);

} // namespace xwdtool
