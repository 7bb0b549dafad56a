// WebP output through libwebp. Lossless by default, which suits screen
// content (flat colours and sharp text compress well and come back
// exactly); lossy at a quality of 1 to 100 when one is asked for. libwebp
// encodes a whole picture, so the rows are gathered into the picture the
// encoder takes (4 bytes a pixel, the one copy of the picture held) and
// encoded at the end. The window's name and geometry go into an EXIF chunk.
#pragma once

#include <memory>

#include "formats/row_writer.h"

namespace xwdtool {

class WebpWriter : public RowWriter {
public:
    // `quality` 0: lossless; 1 to 100: lossy at that quality.
    explicit WebpWriter(int quality);
    ~WebpWriter() override;
    bool begin(const RowFormat &format, OutputFile &out) override;
    bool row(const uint8_t *pixels) override;
    bool end() override;

    struct EncoderPicture; // libwebp's picture, which the rows fill

private:
    int quality_;
    RowFormat format_;
    OutputFile *out_ = nullptr;
    std::unique_ptr<EncoderPicture> picture_;
    uint32_t rows_ = 0;
    std::vector<uint8_t> rgb_;
};

} // namespace xwdtool
