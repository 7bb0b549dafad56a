// One conversion: an input file to an output file of a given kind.
#pragma once

#include <cstdint>
#include <string>

#include "xwd/filter_module.h"
#include "io/output_target.h"
#include "picture/picture_geometry.h"
#include "picture/picture.h"
#include "formats/png_writer.h"
#include "io/progress_bar.h"
#include "io/input_operand.h"
#include "commands/job_input.h"
#include "commands/source_image.h"
#include "xwd/xwd_encoder.h"

namespace xwdtool {

// Pnm: PBM, PGM or PPM as the picture calls for (netpbm's own choice);
// Pbm and Pgm: a bitmap or a grey picture, refused for others.
enum class OutputKind { Ppm, Pgm, Pbm, Pnm, Png, Bmp, Xwd, Jpeg, Webp, Tiff, Gif };

// "ppm", "pgm", "pbm", "pnm", "png", "bmp", "xwd", "jpeg" or "jpg", "webp",
// "tiff" or "tif", "gif" (any case) to its kind; false otherwise.
bool parseOutputKind(const std::string &name, OutputKind &kind);
// The kind's name, as --to takes it ("jpeg", "tiff").
const char *outputKindName(OutputKind kind);
// The extension a batch gives its outputs ("jpg", "tif" for those two).
const char *outputKindExtension(OutputKind kind);
// Whether a file named with `extension`'s kind may hold `kind`: the same
// kind, or netpbm kinds where one of them is .pnm (PBM, PGM or PPM).
bool extensionFits(OutputKind extension, OutputKind kind);
// Whether --quality applies to `kind` (JPEG, WebP).
bool takesQuality(OutputKind kind);

// --partial keeps a cut dump that holds at least 1 in this many of its
// rows: the picture it writes is at most this many times what its rows
// give.
constexpr uint32_t PARTIAL_LEAST_SHARE = 256;

struct ConvertOptions {
    SaveVariant variant = SaveVariant::X11;
    int32_t bitsPerPixel = 0; // 0: the source's own
    RowOrder order = RowOrder::TopDown;
    int pngLevel = PNG_LEVEL_DEFAULT;
    unsigned pngThreads = 1; // threads that compress a PNG or TIFF, or quantise colours (XWD, GIF)
    GeometryRequest geometry; // --crop, --resize, --thumbnail
    bool partial = false;     // --partial: a cut XWD dump gives the rows it holds
    int quality = 0;          // --quality 1 to 100 (JPEG, lossy WebP); 0: each kind's default
};

enum class JobOutcome { Converted, Kept, Failed };

// Converts the file `input` gives (opened once, as `in`, unless it is open
// already, and described by describeSource) to `output`, written as OutputTarget decides under
// `rules` ("-" is standard output). An input that changed while it was
// read (its length or modification time, or the header its rows were
// sized by) gives no output: "IN: changed while it was read". Kept (an
// existing output under --no-clobber) and Failed set `error` to "FILE:
// what is wrong (STATUS)"; Converted may set it to a remark for standard
// error (the rows --partial kept).
JobOutcome convertFile(const FilterModule &module, const InputOperand &input, JobInput &in, const std::string &output,
                       OutputKind kind, const ConvertOptions &options, const OutputRules &rules, ProgressBar &progress,
                       std::string &error);

} // namespace xwdtool
