// WebP input through libwebp: the file read whole (the decoder takes it
// so), its picture, or an animation's first frame, decoded into the bitmap.
#include "formats/format_readers.h"

#include <cstdio>
#include <vector>

#include <webp/decode.h>
#include <webp/demux.h>

#include "picture/obtained.h"

namespace xwdtool {

namespace {

// The most pixels a byte of lossless WebP data may stand for (see
// format_readers.h): lossless coding has no least size of its own.
const uint64_t WEBP_LOSSLESS_MOST_PIXELS_A_BYTE = 65536;

// readWebpPicture also passes VP8_STATUS_NOT_ENOUGH_DATA itself when the demuxer fails, which
// gives no status of its own. Statuses not listed are told as damaged data.
std::string webpRefusal(VP8StatusCode status)
{
    switch (status) {
    case VP8_STATUS_NOT_ENOUGH_DATA:
        return cannotDecode("the WebP file ends before its picture does");
    case VP8_STATUS_OUT_OF_MEMORY:
        return "image too large to hold in memory";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return cannotDecode("a WebP of a kind this tool does not read");
    default:
        return cannotDecode("the WebP data is damaged");
    }
}

// Gathers the file in blocks of 64 KiB, so its size need not be known beforehand. On false `error`
// is set and `data` may hold a part of the file; an empty file is no failure here and is left for
// WebPGetFeatures to refuse.
bool readWholeFile(const std::string &path, std::vector<uint8_t> &data, std::string &error)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = "cannot open the file";
        return false;
    }
    uint8_t block[65536];
    size_t got;
    bool held = true;
    while (held && (got = std::fread(block, 1, sizeof block, f)) > 0)
        held = obtained([&] { data.insert(data.end(), block, block + got); });
    // A read of 0 bytes means the end or an error; ferror tells them apart and has to be asked
    // before fclose ends the stream.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (!held)
        error = "image too large to hold in memory";
    else if (failed)
        error = "cannot read the file";
    return held && !failed;
}

} // namespace

bool readWebpPicture(const std::string &path, RowOrder order, Picture &bitmap, std::string &error)
{
    std::vector<uint8_t> data;
    if (!readWholeFile(path, data, error))
        return false;
    WebPBitstreamFeatures features;
    VP8StatusCode status = WebPGetFeatures(data.data(), data.size(), &features);
    if (status != VP8_STATUS_OK) {
        error = webpRefusal(status);
        return false;
    }
    const uint8_t *bytes = data.data();
    size_t size = data.size();
    WebPDemuxer *demux = nullptr;
    // Frees the demuxer on every way out, the iterator first. `d` is a reference so that it sees
    // the demuxer assigned further down; for a still picture that stays null, which
    // WebPDemuxDelete accepts. Declared after `data`, the guard is destroyed before the bytes the
    // demuxer points into.
    struct Demuxed {
        WebPDemuxer *&d;
        WebPIterator frame;
        bool held = false;
        ~Demuxed()
        {
            if (held)
                WebPDemuxReleaseIterator(&frame);
            WebPDemuxDelete(d);
        }
    } demuxed{demux, {}, false};
    if (features.has_animation) {
        // The first frame's own picture, not the canvas it is shown on.
        const WebPData whole = {data.data(), data.size()};
        demux = WebPDemux(&whole);
        if (demux == nullptr || !WebPDemuxGetFrame(demux, 1, &demuxed.frame)) {
            error = webpRefusal(VP8_STATUS_NOT_ENOUGH_DATA);
            return false;
        }
        demuxed.held = true;
        // The fragment points into `data`. The features are read again from it so that the width,
        // height and coding tested below are the frame's own.
        bytes = demuxed.frame.fragment.bytes;
        size = demuxed.frame.fragment.size;
        status = WebPGetFeatures(bytes, size, &features);
        if (status != VP8_STATUS_OK) {
            error = webpRefusal(status);
            return false;
        }
    }
    const uint32_t width = (uint32_t)features.width, height = (uint32_t)features.height;
    const uint64_t pixels = (uint64_t)width * height;
    if (features.format == 1) { // lossy
        // Macroblocks are 16 x 16 pixels, rounded up at the edges: 100 x 50 pixels make 7 x 4 =
        // 28, and 30 + 35 / 8 gives 34 as the size handed to holdsPicture.
        const uint64_t macroblocks = (uint64_t)((width + 15u) / 16u) * ((height + 15u) / 16u);
        if (!holdsPicture(path, width, height, 30u + (macroblocks + 7u) / 8u, error))
            return false;
    } else if (pixels / WEBP_LOSSLESS_MOST_PIXELS_A_BYTE > data.size()) {
        // The division drops the remainder, so a file of 1000 bytes is refused from 1001 x 65536 =
        // 65601536 pixels up.
        error = cannotDecode("its header announces " + std::to_string(width) + " x " + std::to_string(height) +
                             " pixels, more than this tool decodes from " + std::to_string(data.size()) +
                             " bytes of lossless WebP data (65536 pixels a byte)");
        return false;
    }
    if (!bitmap.allocate((int32_t)width, (int32_t)height, order)) {
        error = "image too large to hold in memory";
        return false;
    }
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) {
        error = cannotDecode("the WebP library is not the version this tool was built with");
        return false;
    }
    // Straight into the bitmap's rows, as blue, green, red, alpha; from
    // the last row up when the bitmap is stored bottom-up.
    config.output.colorspace = MODE_BGRA;
    // libwebp decodes into memory it does not own, so WebPFreeDecBuffer below leaves the bitmap's
    // pixels alone.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = bitmap.storageRow(0);
    config.output.u.RGBA.stride = (int)bitmap.bytesPerLine();
    config.output.u.RGBA.size = (size_t)bitmap.bytesPerLine() * height;
    config.options.flip = order == RowOrder::BottomUp;
    status = WebPDecode(bytes, size, &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        error = webpRefusal(status);
        return false;
    }
    // The decoder left alpha in the fourth byte, which is set to 0 here. Colours are not blended
    // by alpha, so a transparent pixel shows the colour stored under it.
    for (uint32_t y = 0; y < height; y++) {
        uint8_t *row = bitmap.storageRow(y);
        for (uint32_t x = 0; x < width; x++)
            row[(size_t)x * 4u + 3u] = 0;
    }
    return true;
}

} // namespace xwdtool
