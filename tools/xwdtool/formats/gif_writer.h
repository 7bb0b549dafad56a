// GIF output through giflib: one frame, its palette at most 256 colours.
// Rows of a palette, and rows whose colours were counted (256 or fewer),
// are compressed as they arrive. Rows of more colours are gathered (the
// picture held once, 4 bytes a pixel) and reduced to 256 colours by the
// tool's quantiser (libimagequant, each pixel its nearest colour), with a
// remark saying so. The window's name and geometry go into a comment
// extension.
#pragma once

#include <memory>
#include <vector>

#include "picture/picture.h"
#include "formats/row_writer.h"

namespace xwdtool {

class GifWriter : public RowWriter {
public:
    // `threads` bounds the threads that quantise.
    explicit GifWriter(unsigned threads);
    ~GifWriter() override;
    bool begin(const RowFormat &format, OutputFile &out) override;
    bool row(const uint8_t *pixels) override;
    bool end() override;

    struct Encoder;

private:
    bool start(const std::vector<uint32_t> &palette);
    bool put(const uint8_t *indices);
    bool finish();

    RowFormat format_;
    OutputFile *out_ = nullptr;
    std::unique_ptr<Encoder> encoder_;
    std::vector<uint8_t> indices_;
    ColourTable colours_;               // 32-bit rows of counted colours: each colour's slot
    std::vector<uint8_t> slotIndex_;    // and the palette index of each slot
    std::unique_ptr<Picture> held_; // rows of more colours, gathered
    uint32_t y_ = 0;
    unsigned threads_;
};

} // namespace xwdtool
