// One conversion: an input file to an output file of a given kind.
#pragma once

#include <cstdint>
#include <string>

#include "filter_module.h"
#include "host_bitmap.h"
#include "png_writer.h"
#include "progress_bar.h"
#include "source_image.h"
#include "xwd_encoder.h"

namespace xwdtool {

// Pnm: PBM, PGM or PPM as the picture calls for (netpbm's own choice).
enum class OutputKind { Ppm, Pnm, Png, Bmp, Xwd };

// "ppm", "pnm", "png", "bmp" or "xwd" (any case) to its kind; false otherwise.
bool parseOutputKind(const std::string &name, OutputKind &kind);
const char *outputKindName(OutputKind kind);

struct ConvertOptions {
    XwdVariant variant = XwdVariant::X11;
    int32_t bitsPerPixel = 0; // 0: the source's own
    RowOrder order = RowOrder::TopDown;
    int pngLevel = PNG_LEVEL_DEFAULT;
};

// Converts `source` (described by describeSource) to `output`, written
// atomically, or to standard output when `output` is "-". On failure
// returns false and sets `error` to "FILE: what is wrong (STATUS)".
bool convertFile(const FilterModule &module, const SourceFile &source, const std::string &output, OutputKind kind,
                 const ConvertOptions &options, ProgressBar &progress, std::string &error);

} // namespace xwdtool
