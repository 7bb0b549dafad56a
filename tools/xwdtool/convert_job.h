// One conversion: an input file to an output file of a given kind.
#pragma once

#include <cstdint>
#include <string>

#include "filter_module.h"
#include "host_bitmap.h"
#include "progress_bar.h"
#include "xwd_encoder.h"

namespace xwdtool {

enum class OutputKind { Ppm, Png, Bmp, Xwd };

// "ppm", "png", "bmp" or "xwd" (any case) to its kind; false otherwise.
bool parseOutputKind(const std::string &name, OutputKind &kind);
const char *outputKindName(OutputKind kind);

struct ConvertOptions {
    XwdVariant variant = XwdVariant::X11;
    int32_t bitsPerPixel = 0; // 0: the source's own
    RowOrder order = RowOrder::TopDown;
};

// Converts `input` to `output`, written atomically. On failure returns
// false and sets `error` to "FILE: what is wrong (STATUS)".
bool convertFile(const FilterModule &module, const std::string &input, const std::string &output, OutputKind kind,
                 const ConvertOptions &options, ProgressBar &progress, std::string &error);

} // namespace xwdtool
