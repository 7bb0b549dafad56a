/*
 * Turns crop and resize texts into a request, the request into a plan for one picture size, and
 * the plan into output rows while the input rows stream past. RowReshaper::push counts the rows
 * and skips those outside the crop; the others are either cut out in their own layout or scaled.
 * Scaling filters each row across first, then combines the results down, through holdDown when
 * enlarging and addDown when reducing. Taps are clipped to the crop, so its last row completes the
 * last output row and no closing call is needed.
 */
#include "picture/picture_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace xwdtool {

namespace {

// A decimal number of 1 to 9 digits at `at`, moving past it.
bool number(const std::string &text, size_t &at, uint32_t &value)
{
    size_t start = at;
    uint64_t v = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 9)
        v = v * 10u + (uint64_t)(text[at++] - '0');
    value = (uint32_t)v;
    // The loop stops after 9 digits so that the value fits 32 bits; a tenth digit standing here
    // makes the number fail instead of being cut short.
    return at > start && (at == text.size() || text[at] < '0' || text[at] > '9');
}

// Weights are fixed-point numbers of this many fraction bits, as are the
// sums of weighted 8-bit samples (with room for overshoot).
constexpr int PRECISION_BITS = 32 - 8 - 2;
// What every sum starts from: a half, so that the shift rounds.
constexpr int32_t ROUNDING = 1 << (PRECISION_BITS - 1);

double sinc(double x)
{
    if (x == 0.0)
        return 1.0;
    x *= 3.14159265358979323846;
    return std::sin(x) / x;
}

// The window is zero outside three lobes, which is why sampleTaps looks no further than three
// filter widths from the centre.
double lanczos3(double x) { return x >= -3.0 && x < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0; }

// The kernel's negative lobes can push a sum below black or above white, so the result is clamped.
// The half that rounds must already be in the sum: every sum starts from ROUNDING.
inline uint8_t clampSample(int32_t sum)
{
    const int32_t v = sum >> PRECISION_BITS;
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Never below 1, so a very flat or narrow picture keeps at least one row and one column.
uint32_t rounded(double v) { return v < 1.0 ? 1u : (uint32_t)std::lround(v); }

} // namespace

bool parseCrop(const std::string &text, GeometryRequest &request)
{
    size_t at = 0;
    uint32_t w, h, x = 0, y = 0;
    if (!number(text, at, w) || at >= text.size() || (text[at] != 'x' && text[at] != 'X'))
        return false;
    at++;
    if (!number(text, at, h))
        return false;
    if (at < text.size()) {
        // Each ++at steps over a plus sign. Both offsets must be there or neither: "640x480+10"
        // fails, "640x480+10+20" passes.
        if (text[at] != '+' || !number(text, ++at, x) || at >= text.size() || text[at] != '+' ||
            !number(text, ++at, y) || at != text.size())
            return false;
    }
    if (w == 0 || h == 0)
        return false;
    // The request is written only once the whole text has passed, so a failed parse leaves it as
    // it was.
    request.crop = true;
    request.cropWidth = w;
    request.cropHeight = h;
    request.cropX = x;
    request.cropY = y;
    return true;
}

bool parseResize(const std::string &text, GeometryRequest &request)
{
    size_t at = 0;
    uint32_t a = 0, b = 0;
    if (!text.empty() && text.back() == '%') {
        // The number must end right at the percent sign, so "%" alone, "5x%" and "0%" all fail.
        if (!number(text, at, a) || at != text.size() - 1 || a == 0)
            return false;
        request.scale = GeometryRequest::Scale::Percent;
        request.percent = a;
        return true;
    }
    const bool exact = !text.empty() && text.back() == '!';
    const std::string body = exact ? text.substr(0, text.size() - 1) : text;
    const size_t cross = body.find_first_of("xX");
    if (cross == std::string::npos)
        return false;
    // Either side of the cross may be missing: "800x" gives width 800 and height 0, which
    // planGeometry's Fit case takes as "follow the aspect".
    const bool hasWidth = cross > 0, hasHeight = cross + 1 < body.size();
    if (hasWidth && (!number(body, at, a) || at != cross))
        return false;
    at = cross + 1;
    if (hasHeight && (!number(body, at, b) || at != body.size()))
        return false;
    // A size written as 0 is refused, since 0 stands for a side left out; the exact form needs
    // both sides because it has no aspect to follow.
    if ((!hasWidth && !hasHeight) || (hasWidth && a == 0) || (hasHeight && b == 0) ||
        (exact && (!hasWidth || !hasHeight)))
        return false;
    request.scale = exact ? GeometryRequest::Scale::Exact : GeometryRequest::Scale::Fit;
    request.width = a; // 0: follows from the aspect
    request.height = b;
    return true;
}

bool parseThumbnail(const std::string &text, GeometryRequest &request)
{
    size_t at = 0;
    uint32_t n;
    if (!number(text, at, n) || at != text.size() || n == 0)
        return false;
    request.scale = GeometryRequest::Scale::Thumbnail;
    request.box = n;
    return true;
}

bool planGeometry(const GeometryRequest &request, uint32_t width, uint32_t height, GeometryPlan &plan,
                  std::string &why)
{
    plan = GeometryPlan();
    plan.cropWidth = width;
    plan.cropHeight = height;
    if (request.crop) {
        // Added in 64 bits, since an offset and a size near the 32-bit limit would wrap round and
        // seem to fit.
        if ((uint64_t)request.cropX + request.cropWidth > width ||
            (uint64_t)request.cropY + request.cropHeight > height) {
            why = "the crop " + std::to_string(request.cropWidth) + "x" + std::to_string(request.cropHeight) + "+" +
                  std::to_string(request.cropX) + "+" + std::to_string(request.cropY) + " reaches beyond the " +
                  std::to_string(width) + "x" + std::to_string(height) + " picture";
            return false;
        }
        plan.cropX = request.cropX;
        plan.cropY = request.cropY;
        plan.cropWidth = request.cropWidth;
        plan.cropHeight = request.cropHeight;
    }
    const double w = plan.cropWidth, h = plan.cropHeight;
    uint32_t outW = plan.cropWidth, outH = plan.cropHeight;
    switch (request.scale) {
    case GeometryRequest::Scale::None:
        break;
    case GeometryRequest::Scale::Exact:
        outW = request.width;
        outH = request.height;
        break;
    case GeometryRequest::Scale::Percent:
        outW = rounded(w * request.percent / 100.0);
        outH = rounded(h * request.percent / 100.0);
        break;
    // The smaller ratio wins, so both sides stay inside the box: 1000x500 into 300x300 has ratios
    // 0.3 and 0.6, and comes out as 300x150.
    case GeometryRequest::Scale::Fit: {
        double s = request.width == 0 ? request.height / h
                   : request.height == 0 ? request.width / w
                                         : std::min(request.width / w, request.height / h);
        outW = rounded(w * s);
        outH = rounded(h * s);
        break;
    }
    case GeometryRequest::Scale::Thumbnail: {
        double s = std::min(request.box / w, request.box / h);
        // A picture already inside the box keeps its cropped size; only a ratio below 1 changes
        // it.
        if (s < 1.0) {
            outW = rounded(w * s);
            outH = rounded(h * s);
        }
        break;
    }
    }
    // The width limit keeps a row of 4-byte pixels within a signed 32-bit count: 0x1FFFFFFF * 4 is
    // 0x7FFFFFFC.
    if (outW > 0x1FFFFFFFu || outH > 0x7FFFFFFFu || (uint64_t)outW * outH > (1ull << 32)) {
        why = "the output of " + std::to_string(outW) + "x" + std::to_string(outH) + " pixels is too large";
        return false;
    }
    plan.width = outW;
    plan.height = outH;
    // Judged by the resulting size, not by the request: a resize to the size the crop already has
    // goes through cropRow and keeps palette indices.
    plan.scaled = outW != plan.cropWidth || outH != plan.cropHeight;
    if (plan.scaled && outW > MAX_SCALED_WIDTH) {
        why = "the output of " + std::to_string(outW) + "x" + std::to_string(outH) +
              " pixels is too wide to scale to (" + std::to_string(MAX_SCALED_WIDTH) + " pixels at most)";
        return false;
    }
    return true;
}

// Takes the centre of output sample i in input coordinates and weighs the samples within the
// kernel's reach of it. Halving 200 samples to 100, sample 0 has scale 2, support 6 and centre 1;
// its range of -4 to 7 is clipped to 0 to 7, which leaves seven taps.
void RowReshaper::sampleTaps(uint32_t from, uint32_t count, uint32_t out, uint32_t i, Taps &taps)
{
    const double scale = (double)count / out;
    // When reducing, the kernel is stretched by the scale so that it covers all the input an
    // output sample stands for; when enlarging it keeps its own width.
    const double filterScale = scale < 1.0 ? 1.0 : scale;
    const double support = 3.0 * filterScale;
    const double centre = (i + 0.5) * scale;
    int64_t lo = (int64_t)(centre - support + 0.5), hi = (int64_t)(centre + support + 0.5);
    lo = std::max<int64_t>(lo, 0);
    hi = std::min<int64_t>(hi, count);
    std::vector<double> v((size_t)std::max<int64_t>(hi - lo, 0));
    double sum = 0.0;
    for (int64_t x = lo; x < hi; x++) {
        v[(size_t)(x - lo)] = lanczos3((x - centre + 0.5) / filterScale);
        sum += v[(size_t)(x - lo)];
    }
    taps.first = from + (uint32_t)lo;
    taps.weights.clear();
    for (int64_t x = lo; x < hi; x++) {
        // Dividing by the sum makes the weights add up to 1 in fixed point, but for rounding, even
        // where the edge cut taps off. Without it, flat areas would change brightness, most of all
        // at the borders.
        const double k = (sum != 0.0 ? v[(size_t)(x - lo)] / sum : 0.0) * (1 << PRECISION_BITS);
        taps.weights.push_back((int32_t)(k < 0 ? k - 0.5 : k + 0.5));
    }
}

void RowReshaper::buildAcross(uint32_t from, uint32_t count, uint32_t out)
{
    const double scale = (double)count / out;
    // Each sample's weights, one after another: the table grows with the
    // input's width and the output's, a few words a sample.
    across_.weights.reserve((size_t)out * (size_t)(2.0 * 3.0 * (scale < 1.0 ? 1.0 : scale) + 2.0));
    across_.first.resize(out);
    across_.start.resize((size_t)out + 1u);
    Taps one;
    for (uint32_t i = 0; i < out; i++) {
        sampleTaps(from, count, out, i, one);
        across_.first[i] = one.first;
        across_.start[i] = (uint32_t)across_.weights.size();
        across_.weights.insert(across_.weights.end(), one.weights.begin(), one.weights.end());
    }
    // One entry past the last sample, so that scaleRow can read start[x + 1] as the end for the
    // last column too.
    across_.start[out] = (uint32_t)across_.weights.size();
}

RowReshaper::RowReshaper(const GeometryPlan &plan, const DeliveredRowLayout &input) : plan_(plan), input_(input)
{
    output_ = input;
    if (plan.scaled) {
        output_ = DeliveredRowLayout();
        output_.bits = 32;
        // Counted from column 0 and not from the crop, because the taps' first positions are
        // columns of the whole input row.
        const uint32_t inWidth = plan.cropX + plan.cropWidth;
        buildAcross(plan.cropX, plan.cropWidth, plan.width);
        // Down, only the next output row's taps are known at a time.
        sampleTaps(plan.cropY, plan.cropHeight, plan.height, 0, down_);
        // An equal height counts as reducing; this happens when only the width changes.
        reducing_ = plan.height <= plan.cropHeight;
        expanded_.assign((size_t)inWidth * 3u, 0);
    }
    out_.assign((size_t)deliveredRowBytes((int32_t)plan.width, output_.bits) + 4u, 0);
}

bool RowReshaper::push(const uint8_t *row, const Emit &emit)
{
    // Rows outside the crop are counted too, so the caller must push every row from the top, or
    // the crop lands in the wrong place.
    const uint32_t y = y_++;
    if (y < plan_.cropY || y >= plan_.cropY + plan_.cropHeight)
        return true;
    return plan_.scaled ? scaleRow(row, emit) : cropRow(row, emit);
}

bool RowReshaper::cropRow(const uint8_t *row, const Emit &emit)
{
    const uint32_t bits = (uint32_t)input_.bits;
    if (bits == 8 || bits == 32) {
        const size_t bytes = bits / 8u;
        std::memcpy(out_.data(), row + (size_t)plan_.cropX * bytes, (size_t)plan_.cropWidth * bytes);
    } else if (bits >= 1 && bits < 8) {
        // putDeliveredIndex only sets bits, so what the previous row left in the buffer must be
        // cleared first.
        std::fill(out_.begin(), out_.end(), 0);
        for (uint32_t x = 0; x < plan_.cropWidth; x++)
            putDeliveredIndex(out_.data(), x, bits, deliveredIndex(row, plan_.cropX + x, bits));
    } else {
        return false; // no other layout reaches the writers
    }
    return emit(out_.data());
}

bool RowReshaper::scaleRow(const uint8_t *row, const Emit &emit)
{
    // push has already moved y_ on, so the row in hand is the one before it.
    const uint32_t y = y_ - 1;
    // Across: the row's colours, then each output sample from its taps.
    expandDeliveredRow(input_, row, (uint32_t)(expanded_.size() / 3u), expanded_.data(), PixelOrder::Bgr);
    std::vector<uint8_t> across((size_t)plan_.width * 3u);
    for (uint32_t x = 0; x < plan_.width; x++) {
        int32_t sum[3] = {ROUNDING, ROUNDING, ROUNDING};
        const uint8_t *p = expanded_.data() + (size_t)across_.first[x] * 3u;
        const int32_t *weight = across_.weights.data() + across_.start[x];
        const int32_t *end = across_.weights.data() + across_.start[x + 1u];
        for (; weight != end; weight++, p += 3) {
            const int32_t w = *weight;
            sum[0] += p[0] * w;
            sum[1] += p[1] * w;
            sum[2] += p[2] * w;
        }
        for (int c = 0; c < 3; c++)
            across[x * 3u + (uint32_t)c] = clampSample(sum[c]);
    }
    return reducing_ ? addDown(y, across, emit) : holdDown(y, std::move(across), emit);
}

// Rounds and clamps one finished row of sums into out_. The buffer is used again for the next row,
// so emit must be done with the pointer when it returns.
bool RowReshaper::emitSums(const int32_t *sums, const Emit &emit)
{
    for (uint32_t x = 0; x < plan_.width; x++) {
        out_[x * 4u + 0] = clampSample(sums[x * 3u + 0]);
        out_[x * 4u + 1] = clampSample(sums[x * 3u + 1]);
        out_[x * 4u + 2] = clampSample(sums[x * 3u + 2]);
        out_[x * 4u + 3] = 0;
    }
    return emit(out_.data());
}

// Holds the scaled rows and makes an output row once its last tap has arrived. Enlarging 4 rows to
// 8, output row 0 has taps 0 to 2 and is made at input row 2; output row 1 also needs row 3 and
// waits.
bool RowReshaper::holdDown(uint32_t y, std::vector<uint8_t> across, const Emit &emit)
{
    if (held_.empty())
        heldFrom_ = y;
    held_.push_back(std::move(across));
    // Every output row whose taps end at or before this row.
    std::vector<int32_t> sums((size_t)plan_.width * 3u);
    while (nextOut_ < plan_.height) {
        const Taps &t = down_;
        const uint32_t last = t.first + (uint32_t)t.weights.size(); // one past
        if (last > y + 1)
            break;
        std::fill(sums.begin(), sums.end(), ROUNDING);
        for (size_t k = 0; k < t.weights.size(); k++) {
            const int32_t w = t.weights[k];
            // held_[0] is input row heldFrom_, so that row is taken off to find a tap's place in
            // the queue.
            const uint8_t *p = held_[t.first + k - heldFrom_].data();
            for (size_t i = 0; i < sums.size(); i++)
                sums[i] += p[i] * w;
        }
        if (!emitSums(sums.data(), emit))
            return false;
        nextOut_++;
        if (nextOut_ < plan_.height)
            sampleTaps(plan_.cropY, plan_.cropHeight, plan_.height, nextOut_, down_);
        // Rows before the next output row's first tap are no longer needed.
        const uint32_t keepFrom = nextOut_ < plan_.height ? down_.first : y + 1;
        // heldFrom_ must move with every row dropped, or the lookup above would read the wrong
        // rows.
        while (!held_.empty() && heldFrom_ < keepFrom) {
            held_.pop_front();
            heldFrom_++;
        }
    }
    return true;
}

// Spreads one input row over the output rows it falls in, so input rows need not be kept. Reducing
// 200 rows to 100, output rows 0 to 2 all begin at input row 0 and open together; row 0 has taps 0
// to 6 and is emitted at input row 6.
bool RowReshaper::addDown(uint32_t y, const std::vector<uint8_t> &across, const Emit &emit)
{
    // Open every output row whose taps begin at or before this row.
    while (nextOpen_ < plan_.height && down_.first <= y) {
        open_.emplace_back();
        OpenRow &r = open_.back();
        // Copied, because down_ is overwritten below with the taps of the next output row.
        r.taps = down_;
        r.sums.assign((size_t)plan_.width * 3u, ROUNDING);
        nextOpen_++;
        if (nextOpen_ < plan_.height)
            sampleTaps(plan_.cropY, plan_.cropHeight, plan_.height, nextOpen_, down_);
    }
    // This row's share of each open row, in the order of its taps.
    for (OpenRow &r : open_) {
        if (y < r.taps.first || y - r.taps.first >= r.taps.weights.size())
            continue;
        const int32_t w = r.taps.weights[y - r.taps.first];
        for (size_t i = 0; i < r.sums.size(); i++)
            r.sums[i] += across[i] * w;
    }
    // The rows whose last tap this was, in order.
    while (!open_.empty() && open_.front().taps.first + open_.front().taps.weights.size() <= (size_t)y + 1u) {
        if (!emitSums(open_.front().sums.data(), emit))
            return false;
        // Rows open and close in output order, so the finished ones are at the front and the loop
        // can stop at the first unfinished one.
        open_.pop_front();
        nextOut_++;
    }
    return true;
}

} // namespace xwdtool
