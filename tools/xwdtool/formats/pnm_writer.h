// netpbm outputs: binary PPM (P6); PBM (P4) of a bitmap of black and white
// and PGM (P5) of a grey picture, refused with the reason for a picture
// they cannot hold; and for `--to pnm` the kind netpbm itself would
// choose: PBM for a bitmap, PGM for grey rows, PPM otherwise. Maxval 255.
#pragma once

#include "formats/row_writer.h"
#include "formats/row_space.h"

namespace xwdtool {

enum class PnmChoice { Ppm, Pgm, Pbm, ByContent };

class PnmWriter : public RowWriter {
public:
    explicit PnmWriter(PnmChoice choice) : choice_(choice) {}
    bool begin(const RowFormat &format, OutputFile &out) override;
    bool row(const uint8_t *pixels) override;
    bool end() override { return !out_->failed(); }
    bool rowsAreCheap() const override { return true; }

private:
    enum class Kind { Pbm, Pgm, Ppm };
    PnmChoice choice_;
    Kind kind_ = Kind::Ppm;
    RowFormat format_;
    OutputFile *out_ = nullptr;
    size_t rowBytes_ = 0;
    bool invert_ = false; // PBM: palette index 0 is black, which PBM writes as 1
    RowSpace space_;
};

} // namespace xwdtool
