// JPEG output through libjpeg-turbo, rows compressed as they arrive (the
// library holds a few rows, whatever the picture's size). Made for screen
// content: quality 90 and every colour sample kept (4:4:4, no chroma
// subsampling), so that coloured text stays readable; a grey picture is
// stored as one grey channel. The window's name and geometry go into a
// comment marker.
#pragma once

#include <memory>

#include "formats/row_writer.h"

namespace xwdtool {

const int JPEG_QUALITY_DEFAULT = 90;

class JpegWriter : public RowWriter {
public:
    explicit JpegWriter(int quality);
    ~JpegWriter() override;
    bool begin(const RowFormat &format, OutputFile &out) override;
    bool row(const uint8_t *pixels) override;
    bool end() override;

    struct Codec;

private:
    int quality_;
    RowFormat format_;
    std::unique_ptr<Codec> codec_;
};

} // namespace xwdtool
