// TIFF output through libtiff, deflate-compressed, in strips of about 256
// KiB of rows, written as the rows arrive. A bitmap is stored as 1 bit a
// pixel, a grey picture as 8-bit grey, a picture of 256 colours or fewer
// with its palette, others as 8-bit RGB, each with a horizontal predictor
// but the palette. The window's name and geometry go into the
// ImageDescription tag.
//
// The strips are compressed on several threads: as many strips as there
// are threads are gathered, each is given the predictor and deflated by
// zlib on a thread of its own, exactly as libtiff's own codec does it (the
// same zlib level and settings, one zlib stream a strip), and libtiff
// writes them in order as raw strips. So the bytes are libtiff's, the
// same whatever the number of threads, and what is held is a strip and
// its compressed form a thread.
//
// libtiff writes the directory last and then points the header at it, so
// it writes into a temporary file of the tool's own (strips go there as
// they are compressed); the finished file is then copied to the output,
// which may be a pipe.
#pragma once

#include <memory>
#include <vector>

#include "formats/row_writer.h"
#include "io/temporary_files.h"

namespace xwdtool {

class TiffWriter : public RowWriter {
public:
    // `threads` bounds the threads that compress.
    explicit TiffWriter(unsigned threads);
    ~TiffWriter() override;
    bool begin(const RowFormat &format, OutputFile &out) override;
    bool row(const uint8_t *pixels) override;
    bool end() override;

    struct File;

private:
    enum class Samples { Bits, Grey, Palette, Rgb };
    bool failed(const char *what);
    // Compresses the strips gathered and has libtiff write them.
    bool writeStrips();

    struct Strip {
        std::vector<uint8_t> rows, packed;
        size_t rowsHeld = 0, packedBytes = 0;
        bool ok = false;
    };

    RowFormat format_;
    OutputFile *out_ = nullptr;
    Samples samples_ = Samples::Rgb;
    std::unique_ptr<File> file_;
    unsigned threads_;
    uint32_t rowsPerStrip_ = 1;
    size_t rowBytes_ = 0;
    uint32_t predictorStride_ = 0; // samples a pixel, for the horizontal predictor; 0: none
    std::vector<Strip> strips_;    // one a thread
    size_t filling_ = 0;           // the strip rows go into
    uint32_t nextStrip_ = 0;       // the file's next strip
    std::vector<uint8_t> rgb_;
    std::vector<uint8_t> paletteIndex_; // 32-bit rows of few colours: the index of each colour's slot
    ColourTable colours_;
    uint32_t y_ = 0;
};

} // namespace xwdtool
