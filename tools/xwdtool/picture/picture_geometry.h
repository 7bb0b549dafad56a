// Cropping and scaling a picture as its rows stream past: --crop WxH+X+Y,
// --resize WxH (fit inside, keeping the aspect), WxH! (exactly), N%, and
// --thumbnail N (fit inside N x N, never enlarged). A crop keeps the rows'
// layout (palette indices stay indices); scaling turns them into 32-bit
// blue-green-red-0 rows, filtered with a Lanczos kernel of three lobes
// (separable: across each row as it arrives, then down over the few rows
// the kernel spans), so only a few output rows are held at a time, and
// the taps down are worked out row by row.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "picture/delivered_row.h"

namespace xwdtool {

struct GeometryRequest {
    bool crop = false;
    uint32_t cropWidth = 0, cropHeight = 0, cropX = 0, cropY = 0;
    enum class Scale { None, Fit, Exact, Percent, Thumbnail } scale = Scale::None;
    uint32_t width = 0, height = 0; // Fit and Exact
    uint32_t percent = 0;           // Percent
    uint32_t box = 0;               // Thumbnail
    bool any() const { return crop || scale != Scale::None; }
};

// "WxH+X+Y" (ImageMagick's form; the offsets may be left out). False when
// the text is not of that form or a size is 0.
bool parseCrop(const std::string &text, GeometryRequest &request);
// "WxH", "WxH!", "Wx", "xH" or "N%". False otherwise.
bool parseResize(const std::string &text, GeometryRequest &request);
// "N", the side of the box. False otherwise.
bool parseThumbnail(const std::string &text, GeometryRequest &request);

// The crop and the output size for a picture of `width` x `height`.
struct GeometryPlan {
    uint32_t cropX = 0, cropY = 0, cropWidth = 0, cropHeight = 0;
    uint32_t width = 0, height = 0; // of the output
    bool scaled = false;
};

// The widest row a scale makes: its taps and the few rows it holds take
// some tens of bytes a column (a row's height costs nothing: the taps
// down are worked out as the rows are made).
constexpr uint32_t MAX_SCALED_WIDTH = 1u << 20;

// False, with `why` naming both sizes, when the crop reaches beyond the
// picture, the output is larger than any output holds, or a scaled one
// wider than MAX_SCALED_WIDTH: refused before anything is read.
bool planGeometry(const GeometryRequest &request, uint32_t width, uint32_t height, GeometryPlan &plan,
                  std::string &why);

// Input rows in (every row of the picture, top row first), output rows out.
class RowReshaper {
public:
    using Emit = std::function<bool(const uint8_t *row)>;
    RowReshaper(const GeometryPlan &plan, const DeliveredRowLayout &input);

    const DeliveredRowLayout &outputLayout() const { return output_; }
    // One input row; `emit` gets each output row that is then complete.
    // False when `emit` is.
    bool push(const uint8_t *row, const Emit &emit);

private:
    // The input samples one output sample is made of: the first, and the
    // weights from there (fixed-point).
    struct Taps {
        uint32_t first = 0;
        std::vector<int32_t> weights;
    };
    // Every output sample's taps in one table: sample i has the weights
    // from start[i] to start[i + 1].
    struct TapTable {
        std::vector<uint32_t> first, start;
        std::vector<int32_t> weights;
    };
    // The taps of output sample `i` of `out` resampling the `count` input
    // samples from `from`.
    static void sampleTaps(uint32_t from, uint32_t count, uint32_t out, uint32_t i, Taps &taps);
    void buildAcross(uint32_t from, uint32_t count, uint32_t out);
    bool cropRow(const uint8_t *row, const Emit &emit);
    bool scaleRow(const uint8_t *row, const Emit &emit);
    // Down, enlarging: the few input rows an output row spans are held,
    // and each output row made when its last one arrives. Reducing: each
    // input row is added to the sums of the few output rows it falls in.
    // Either way a handful of output-wide rows are held, however many
    // rows there are, and the sums are those of one pass over the taps.
    bool holdDown(uint32_t y, std::vector<uint8_t> across, const Emit &emit);
    bool addDown(uint32_t y, const std::vector<uint8_t> &across, const Emit &emit);
    bool emitSums(const int32_t *sums, const Emit &emit);

    GeometryPlan plan_;
    DeliveredRowLayout input_, output_;
    uint32_t y_ = 0; // next input row
    std::vector<uint8_t> out_;
    // Scaling: the taps across (every output column's), the next output
    // row's taps down, and the rows scaled across that the next output rows
    // still need (blue, green, red bytes), by input row.
    TapTable across_;
    Taps down_;
    std::vector<uint8_t> expanded_;
    bool reducing_ = false;
    std::deque<std::vector<uint8_t>> held_;
    uint32_t heldFrom_ = 0; // input row of held_[0]
    struct OpenRow {
        Taps taps;
        std::vector<int32_t> sums; // blue, green, red
    };
    std::deque<OpenRow> open_;
    uint32_t nextOpen_ = 0; // the next output row to open
    uint32_t nextOut_ = 0;
};

} // namespace xwdtool
