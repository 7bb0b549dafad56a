// Binary PPM (P6, maxval 255) output, written row by row so that memory
// does not grow with the image.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "host_bitmap.h"
#include "xwd_decoder.h"

namespace xwdtool {

class PpmRowWriter : public DecodedRowSink {
public:
    PpmRowWriter() = default;
    ~PpmRowWriter() override;
    PpmRowWriter(const PpmRowWriter &) = delete;
    PpmRowWriter &operator=(const PpmRowWriter &) = delete;

    // Creates `path` and writes the header; false when it cannot.
    bool open(const std::string &path, uint32_t width, uint32_t height);
    // Flushes and closes; false when any write failed.
    bool close();

    // Called after every row written (for progress).
    std::function<void()> onRow;

    PixelOrder pixelOrder() const override { return PixelOrder::Rgb; }
    bool acceptRow(uint32_t y, const uint8_t *pixels) override;

private:
    std::FILE *file_ = nullptr;
    uint32_t width_ = 0;
    bool failed_ = false;
};

// Writes the picture of `bitmap` as PPM to `path`.
bool writePpm(const HostBitmap &bitmap, const std::string &path);

} // namespace xwdtool
