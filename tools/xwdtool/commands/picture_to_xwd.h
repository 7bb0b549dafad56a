// A picture in memory (any input, XWD included) to an XWD file, written by
// the module's fltSave.
#pragma once

#include <string>

#include "commands/convert_job.h"
#include "io/destination.h"
#include "xwd/filter_module.h"
#include "picture/picture_geometry.h"
#include "io/progress_bar.h"
#include "commands/source_image.h"

namespace xwdtool {

// Saves `image` (read from `source`) to `dest`, cropped or scaled first as `geometry` plans
// when options.geometry asks for it. False with `error` set when it fails.
bool saveAsXwd(const FilterModule &module, const SourceFile &source, SourceImage &image,
               const GeometryPlan &geometry, Destination &dest, const ConvertOptions &options, ProgressBar &progress,
               std::string &error);

} // namespace xwdtool
