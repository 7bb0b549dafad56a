// A picture in memory (a PNG, BMP or netpbm input) to a row writer (PNG,
// PBM/PGM/PPM, BMP), cropped or scaled on the way.
#pragma once

#include <string>

#include "io/destination.h"
#include "picture/picture_geometry.h"
#include "formats/row_writer.h"
#include "io/progress_bar.h"
#include "commands/source_image.h"

namespace xwdtool {

// Writes `image` to `dest` through `writer` as `geometry` plans. False
// with `error` set when it fails.
bool writeImage(const SourceImage &image, Destination &dest, RowWriter &writer, const GeometryPlan &geometry,
                ProgressBar &progress, std::string &error);

} // namespace xwdtool
