// BMP output: 24-bit pixels (blue, green, red), rows padded to 32 bits and
// stored top row first (a negative height, which readers of BMP accept),
// so that each row is written as it arrives.
#pragma once

#include "formats/row_writer.h"
#include "formats/row_space.h"

namespace xwdtool {

class BmpWriter : public RowWriter {
public:
    bool begin(const RowFormat &format, OutputFile &out) override;
    bool row(const uint8_t *pixels) override;
    bool end() override { return !out_->failed(); }
    bool rowsAreCheap() const override { return true; }

private:
    RowFormat format_;
    OutputFile *out_ = nullptr;
    size_t rowBytes_ = 0;
    RowSpace space_;
};

} // namespace xwdtool
