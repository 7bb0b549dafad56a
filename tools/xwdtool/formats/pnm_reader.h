// Reader of netpbm images: PBM, PGM and PPM, plain (P1-P3) and binary
// (P4-P6), any maxval up to 65535. The first image of the file is read.
#pragma once

#include <string>

#include "picture/picture.h"

namespace xwdtool {

struct PnmImageKind {
    bool bilevel = false; // PBM
    bool grey = false;    // PGM
};

// Fills `bitmap` (allocated here in `order`); false with `error` set to a
// description of what is wrong with the file. A file shorter than the
// picture its header announces needs is refused before the bitmap is
// allocated (announced_picture.h).
bool readPnmImage(const std::string &path, RowOrder order, Picture &bitmap, PnmImageKind &kind,
                  std::string &error);

} // namespace xwdtool
