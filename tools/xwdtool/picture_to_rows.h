// A picture in memory (a PNG, BMP or netpbm input) to a row writer (PNG,
// PBM/PGM/PPM, BMP), cropped or scaled on the way.
#pragma once

#include <string>

#include "destination.h"
#include "picture_geometry.h"
#include "picture_rows.h"
#include "progress_bar.h"
#include "source_image.h"

namespace xwdtool {

// Writes `image` to `dest` through `writer` as `geometry` plans. False
// with `error` set when it fails.
bool writeImage(const SourceImage &image, Destination &dest, RowWriter &writer, const GeometryPlan &geometry,
                ProgressBar &progress, std::string &error);

} // namespace xwdtool
