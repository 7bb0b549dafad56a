// Reading any input the tool converts (XWD through the module, PNG, BMP,
// PBM/PGM/PPM) into a host bitmap.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "filter_module.h"
#include "host_bitmap.h"

namespace xwdtool {

enum class InputKind { Xwd, Png, Bmp, Pnm };

// The kind of file, from its first bytes; anything unknown goes to the
// module as XWD, which says whether it is one.
InputKind detectInputKind(const std::string &path);

struct SourceImage {
    HostBitmap bitmap;
    bool bilevel = false; // a black-and-white bitmap (PBM, 1-bit XWD)
};

// Reads `path` into `image` with its rows stored in `order`. `onRows` is
// told of rows as they are read. False with `error` set to "what is wrong
// (STATUS)" when the file cannot be read.
bool loadSourceImage(const FilterModule &module, const std::string &path, RowOrder order, SourceImage &image,
                     const std::function<void(uint32_t)> &onRows, std::string &error);

// Width and height of `path` from its header alone (0 x 0 when unknown).
void readSourceSize(const FilterModule &module, const std::string &path, uint32_t &width, uint32_t &height);

} // namespace xwdtool
