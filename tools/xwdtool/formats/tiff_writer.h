// TIFF output through libtiff, deflate-compressed, the rows compressed in
// strips as they arrive (a strip's worth held). A bitmap is stored as 1
// bit a pixel, a grey picture as 8-bit grey, a picture of 256 colours or
// fewer with its palette, others as 8-bit RGB, each with a horizontal
// predictor but the palette. The window's name and geometry go into the
// ImageDescription tag.
//
// libtiff writes the directory last and then points the header at it, so
// it writes into a temporary file of the tool's own (rows go there as they
// come); the finished file is then copied to the output, which may be a
// pipe.
#pragma once

#include <memory>
#include <vector>

#include "tools/xwdtool/picture_rows.h"
#include "tools/xwdtool/temporary_files.h"

namespace xwdtool {

class TiffWriter : public RowWriter {
public:
    TiffWriter();
    ~TiffWriter() override;
    bool begin(const RowFormat &format, OutputFile &out) override;
    bool row(const uint8_t *pixels) override;
    bool end() override;

    struct File;

private:
    enum class Samples { Bits, Grey, Palette, Rgb };
    bool failed(const char *what);

    RowFormat format_;
    OutputFile *out_ = nullptr;
    Samples samples_ = Samples::Rgb;
    std::unique_ptr<File> file_;
    std::vector<uint8_t> rgb_, row_;
    std::vector<uint8_t> paletteIndex_; // 32-bit rows of few colours: the index of each colour's slot
    ColourTable colours_;
    uint32_t y_ = 0;
};

} // namespace xwdtool
