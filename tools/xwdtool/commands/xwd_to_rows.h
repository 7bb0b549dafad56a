// XWD rows straight from the module to a row writer (PNG, PBM/PGM/PPM,
// BMP): one load, and nothing holds the picture but, while its colours
// are counted, the rows of a picture of few colours.
#pragma once

#include <string>

#include "commands/convert_job.h"
#include "io/destination.h"
#include "xwd/filter_module.h"
#include "formats/row_writer.h"
#include "io/progress_bar.h"
#include "commands/source_image.h"

namespace xwdtool {

// Converts the XWD `source` into `dest` through `writer`. With
// `countColours` the load counts the colours (rows scaled by --resize are
// not counted: they have colours of their own), so that a picture of few
// colours is stored in few bits. With --partial a cut dump gives the rows
// it holds, and black for the rest (and `error` says so). False with
// `error` set when it fails.
// Whether the XWD `source` is worth a load at all: its header accepted and
// the file as long as it announces (or, with --partial, a cut dump the
// module describes; `salvage` then true). False with `error` set to the
// module's reason, the one every output kind gives for the file.
bool xwdSourceAccepted(const FilterModule &module, const SourceFile &source, const ConvertOptions &options,
                       bool &salvage, std::string &error);

bool streamXwd(const FilterModule &module, const SourceFile &source, Destination &dest, RowWriter &writer,
               const ConvertOptions &options, bool countColours, ProgressBar &progress, std::string &error);

} // namespace xwdtool
