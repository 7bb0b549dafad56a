// PNG output. Palette rows are stored as an indexed PNG with the palette
// they came with (grey rows of the grey ramp as a greyscale PNG), at their
// own depth when PNG has it (1, 2, 4, 8 bits) and at 8 bits otherwise;
// deeper rows as 8-bit RGB. Rows of 8-bit samples are filtered adaptively
// and compressed with zlib at a chosen level.
//
// The Linux tool encodes with libspng, row by row as they arrive, holding a
// few rows and the compressor's state whatever the picture's size. The
// Windows tool encodes with stb_image_write (no libspng for its toolchain)
// with zlib as its compressor: it holds the picture (one byte per pixel for
// grey, three otherwise) and stb's filtered copy of it, then compresses,
// and writes greyscale or RGB only (an indexed picture as RGB).
#pragma once

#include "picture_rows.h"

#include <memory>
#include <vector>

namespace xwdtool {

// zlib levels: 0 stores, 1 is fastest, 9 smallest.
const int PNG_LEVEL_MIN = 0;
const int PNG_LEVEL_MAX = 9;
// The default, chosen by measurement on screen dumps (bench/side_by_side.py
// times levels 1 to 9): from level 6 up files shrink by a few percent for
// each level while the time grows by half or more; at 5 a 4096 x 4096
// screen is no larger than ImageMagick's PNG of it in about a third of its
// time.
const int PNG_LEVEL_DEFAULT = 5;

class PngWriter : public RowWriter {
public:
    explicit PngWriter(int level);
    ~PngWriter() override;
    bool begin(const RowFormat &format, OutputFile &out) override;
    bool row(const uint8_t *pixels) override;
    bool end() override;

    struct Encoder;

private:
    int level_;
    RowFormat format_;
    OutputFile *out_ = nullptr;
    std::unique_ptr<Encoder> encoder_;
};

// Sets the level before any job starts (stb keeps it in a global).
void usePngLevel(int level);

// Whether PNG is written row by row (libspng) or held whole (stb).
bool pngStreams();

} // namespace xwdtool
