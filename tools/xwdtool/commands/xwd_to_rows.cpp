#include "commands/xwd_to_rows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "io/output_file.h"
#include "picture/obtained.h"
#include "picture/picture_geometry.h"
#include "formats/row_pipeline.h"
#include "xwd/xwd_decoder.h"
#include "xwd/xwd_failure_text.h"
#include "xwd/xwd_header_details.h"

namespace xwdtool {

namespace {

// The rows of a load whose colours are being counted, held until the load
// ends or a 257th colour appears, in blocks of about 1 MiB: palette rows
// as delivered, 32-bit rows as 8-bit indices into the colours found so
// far (RowColours writes them as it counts), a byte a pixel where the
// file has at least two. A picture of more than 256 colours is not held
// past that colour. When the memory for them cannot be had, the rows are
// let go and only counted from then on (countOnly), for a second load.
class HeldRows {
public:
    HeldRows(const DeliveredRowLayout &layout, uint32_t width)
        : layout_(layout), width_(width),
          rowBytes_(layout.bits == 32 ? (size_t)width : (size_t)deliveredRowBytes((int32_t)width, layout.bits)),
          rowsPerBlock_(rowBytes_ == 0 || rowBytes_ >= OutputFile::BLOCK_BYTES
                            ? 1u
                            : (uint32_t)(OutputFile::BLOCK_BYTES / rowBytes_)),
          census_(layout)
    {
    }
    // Counts the colours of `row` and keeps it (unless countOnly); false
    // (the row not counted) when it brings a 257th colour, or its layout
    // is not counted.
    bool add(const uint8_t *row)
    {
        if (!countOnly_ && (size_t)rows_ == blocks_.size() * rowsPerBlock_) {
            if (!obtained([&] { blocks_.emplace_back(rowBytes_ * rowsPerBlock_); })) {
                std::vector<std::vector<uint8_t>>().swap(blocks_);
                countOnly_ = true;
            }
        }
        if (countOnly_) {
            if (!census_.add(row, width_))
                return false;
            rows_++;
            return true;
        }
        uint8_t *at = blocks_.back().data() + (size_t)(rows_ % rowsPerBlock_) * rowBytes_;
        const bool wide = layout_.bits == 32;
        if (!census_.add(row, width_, wide ? at : nullptr))
            return false;
        if (!wide)
            std::copy(row, row + rowBytes_, at);
        rows_++;
        return true;
    }
    // The rows counted, and whether they were let go.
    uint32_t rows() const { return rows_; }
    bool countOnly() const { return countOnly_; }
    const RowColours &colours() const { return census_; }
    // Hands every row held to `emit` in the delivered layout (32-bit rows
    // as blue, green, red, 0), then lets them go.
    template <typename Emit> bool release(Emit emit)
    {
        const bool wide = layout_.bits == 32;
        uint8_t bgr0[256][4] = {};
        for (uint32_t i = 0; wide && i < 256; i++) {
            const uint32_t c = census_.foundColour((uint8_t)i);
            bgr0[i][0] = (uint8_t)c;
            bgr0[i][1] = (uint8_t)(c >> 8);
            bgr0[i][2] = (uint8_t)(c >> 16);
        }
        std::vector<uint8_t> expanded(wide ? (size_t)width_ * 4u : 0u);
        for (uint32_t y = 0; y < rows_; y++) {
            const uint8_t *row = blocks_[y / rowsPerBlock_].data() + (size_t)(y % rowsPerBlock_) * rowBytes_;
            if (wide) {
                for (uint32_t x = 0; x < width_; x++)
                    std::memcpy(&expanded[(size_t)x * 4u], bgr0[row[x]], 4);
                row = expanded.data();
            }
            if (!emit(row))
                return false;
            if (y % rowsPerBlock_ == rowsPerBlock_ - 1u) // a block handed over is let go
                std::vector<uint8_t>().swap(blocks_[y / rowsPerBlock_]);
        }
        blocks_.clear();
        rows_ = 0;
        return true;
    }

private:
    DeliveredRowLayout layout_;
    uint32_t width_;
    size_t rowBytes_;
    uint32_t rowsPerBlock_;
    RowColours census_; // and the indices of 32-bit rows
    std::vector<std::vector<uint8_t>> blocks_;
    uint32_t rows_ = 0;
    bool countOnly_ = false;
};

// "WIDTHxHEIGHT+X+Y border B" of a window (signed position).
std::string windowGeometry(const XwdWindow &window)
{
    return std::to_string(window.width) + "x" + std::to_string(window.height) + (window.x < 0 ? "-" : "+") +
           std::to_string(std::abs((int64_t)window.x)) + (window.y < 0 ? "-" : "+") +
           std::to_string(std::abs((int64_t)window.y)) + " border " + std::to_string(window.borderWidth);
}

// Hands the module's rows to a writer, cropped or scaled on the way as
// `geometry` plans. Counting colours, it holds the rows (HeldRows) and
// begins the writer when the load ends, with the colours and their
// counts, or at the 257th colour without them, the rows held first; a
// load that fails while rows are held hands them over too, as the rows
// written before the failure. Rows that could not be held are only
// counted (the load stops at a 257th colour), and a second load's sink
// is given the colours when they were all counted (`known`).
class WriterSink : public DeliveredRowSink {
public:
    WriterSink(RowWriter &writer, OutputFile &out, const GeometryPlan &geometry, ProgressBar &progress,
               bool countColours, const RowColours *known, const XwdWindow &window, uint32_t width)
        : writer_(writer), out_(out), geometry_(geometry), pipeline_(writer, progress), counting_(countColours),
          known_(known), window_(window), width_(width)
    {
    }
    bool start(const DeliveredRowLayout &layout) override
    {
        started_ = true;
        layout_ = layout;
        reshaper_.reset(new RowReshaper(geometry_, layout));
        if (counting_) {
            held_.reset(new HeldRows(layout, width_));
            return true;
        }
        return beginWriter(known_);
    }
    bool acceptRow(uint32_t y, const uint8_t *row) override
    {
        if (y != next_)
            return false;
        if (held_) {
            if (held_->add(row)) {
                next_++;
                return true;
            }
            if (held_->countOnly() || !handOver(false))
                return false;
        }
        if (!push(row))
            return false;
        next_++;
        return true;
    }
    // After the load, `loaded` when it succeeded: rows still held go to
    // the writer, with their colours when every row was seen.
    bool endLoad(bool loaded, uint32_t height)
    {
        return !held_ || held_->countOnly() || handOver(loaded && held_->rows() == height);
    }
    // The rows could not be held: the load only counted them, and they
    // are to be loaded again (nothing was written).
    bool countedOnly() const { return held_ && held_->countOnly(); }
    // Then, the colours of every row, when the load gave them all.
    const RowColours *coloursCounted(bool loaded, uint32_t height) const
    {
        return loaded && held_->rows() == height ? &held_->colours() : nullptr;
    }
    // After the load: the rows still on their way are written.
    bool finish() { return !started_ || pipeline_.finish(); }
    bool started() const { return started_; }
    uint32_t rows() const { return next_; }
    // The layout of the rows delivered (after start()).
    const DeliveredRowLayout &layout() const { return layout_; }

private:
    bool beginWriter(const RowColours *colours)
    {
        RowFormat format = rowFormatOf(geometry_.width, geometry_.height, reshaper_->outputLayout());
        if (colours != nullptr) {
            format.coloursKnown = true;
            format.colours = colours->colours();
            format.colourCounts = colours->counts();
        }
        if (window_.known) {
            format.title = window_.name;
            format.windowGeometry = windowGeometry(window_);
        }
        if (!writer_.begin(format, out_))
            return false;
        pipeline_.begin(format.rowBytes(), geometry_.height);
        return true;
    }
    // Begins the writer (with the colours counted when `coloursFound`)
    // and hands it the rows held.
    bool handOver(bool coloursFound)
    {
        std::unique_ptr<HeldRows> held(held_.release());
        return beginWriter(coloursFound ? &held->colours() : nullptr) &&
               held->release([this](const uint8_t *row) { return push(row); });
    }
    bool push(const uint8_t *row)
    {
        return reshaper_->push(row, [this](const uint8_t *r) { return pipeline_.push(r); });
    }

    RowWriter &writer_;
    OutputFile &out_;
    const GeometryPlan &geometry_;
    RowPipeline pipeline_;
    const bool counting_;
    const RowColours *known_;
    const XwdWindow &window_;
    const uint32_t width_;
    std::unique_ptr<RowReshaper> reshaper_;
    std::unique_ptr<HeldRows> held_;
    DeliveredRowLayout layout_;
    bool started_ = false;
    uint32_t next_ = 0;
};

// The rows a cut dump lacks, after the rows it held (one at least): black
// rows of the delivered layout (the darkest colour of a palette).
bool fillMissingRows(WriterSink &sink, const XwdFileInfo &info)
{
    const DeliveredRowLayout &layout = sink.layout();
    const uint32_t bits = (uint32_t)layout.bits;
    std::vector<uint8_t> black((size_t)deliveredRowBytes((int32_t)info.width, layout.bits) + 4u, 0);
    if (bits >= 1 && bits <= 8) {
        uint32_t darkest = 0, least = 0xFFFFFFFFu;
        for (uint32_t i = 0; i < (1u << bits); i++) {
            const uint8_t *c = layout.rgb + i * 3u;
            const uint32_t sum = (uint32_t)c[0] + c[1] + c[2];
            if (sum < least) {
                least = sum;
                darkest = i;
            }
        }
        for (uint32_t x = 0; x < info.width; x++)
            putDeliveredIndex(black.data(), x, bits, darkest);
    }
    for (uint32_t y = sink.rows(); y < info.height; y++)
        if (!sink.acceptRow(y, black.data()))
            return false;
    return true;
}

} // namespace

bool xwdSourceAccepted(const FilterModule &module, const SourceFile &source, const ConvertOptions &options,
                       bool &salvage, std::string &error)
{
    const XwdSource &xwd = source.xwd;
    FltStatus status = xwd.infoStatus();
    if (status == FLT_SUCCESS) // a short file creates no output and obtains no row
        status = xwd.holdsAnnounced(module);
    salvage = options.partial && status == FLT_ERR_READ && xwd.infoStatus() == FLT_SUCCESS;
    if (status != FLT_SUCCESS && !salvage) {
        error = source.name + ": " + describeXwdFailure(source.path, status);
        return false;
    }
    return true;
}

bool streamXwd(const FilterModule &module, const SourceFile &source, Destination &dest, RowWriter &writer,
               const ConvertOptions &options, bool countColours, ProgressBar &progress, std::string &error)
{
    const XwdSource &xwd = source.xwd;
    bool salvage = false;
    if (!xwdSourceAccepted(module, source, options, salvage, error))
        return false;
    const XwdFileInfo &info = xwd.info();
    GeometryPlan geometry;
    std::string why;
    if (!planGeometry(options.geometry, info.width, info.height, geometry, why)) {
        error = source.name + ": " + why;
        return false;
    }
    if (!dest.open()) {
        error = dest.cannotWrite();
        return false;
    }
    HostBitmap record; // the palette's owner
    record.describeForLoad(info.width, info.height);
    const XwdWindow window = xwd.window(); // kept in PNG text
    std::unique_ptr<WriterSink> counted, writing(new WriterSink(
        writer, dest.file(), geometry, progress,
        countColours && !geometry.scaled && !salvage, // scaled rows have colours of their own
        nullptr, window, info.width));
    FltStatus status = decodeXwdRows(module, xwd, record, *writing);
    bool handed = writing->endLoad(status == FLT_SUCCESS, info.height);
    HostBitmap again; // the palette's owner in a second load
    if (writing->countedOnly()) { // no memory to hold the rows: they are loaded again, as they come
        counted.swap(writing);
        writing.reset(new WriterSink(writer, dest.file(), geometry, progress, false,
                                     counted->coloursCounted(status == FLT_SUCCESS, info.height), window,
                                     info.width));
        again.describeForLoad(info.width, info.height);
        status = decodeXwdRows(module, xwd, again, *writing);
        handed = true;
    }
    WriterSink &sink = *writing;
    const uint32_t kept = sink.rows();
    const bool cut = salvage && status == FLT_ERR_READ && kept < info.height;
    // --partial writes the whole picture the header announces: it keeps a
    // dump that holds at least a share of its rows, so that the black
    // costs a bounded multiple of what the file gave (a few bytes that
    // announce gigabytes are refused). One with no whole row is refused
    // in the words it has without the option.
    if (cut && ((uint64_t)kept * PARTIAL_LEAST_SHARE < info.height || kept == 0)) {
        error = source.name + ": " + describeXwdFailure(source.path, FLT_ERR_READ);
        if (kept > 0)
            error += "; --partial keeps no dump that holds fewer than 1 in " + std::to_string(PARTIAL_LEAST_SHARE) +
                     " of its rows (it holds " + std::to_string(kept) + " of " + std::to_string(info.height) + ")";
        return false;
    }
    const bool filled = cut && fillMissingRows(sink, info);
    const bool flowed = sink.finish();
    const bool complete =
        handed && flowed && (status == FLT_SUCCESS || filled) && sink.started() && sink.rows() == info.height;
    if (dest.file().failed()) {
        error = dest.cannotWrite();
        return false;
    }
    if (!writer.error().empty()) {
        error = dest.name() + ": " + writer.error();
        return false;
    }
    if (!complete) {
        error = source.name + ": " + describeXwdFailure(source.path, status == FLT_SUCCESS ? FLT_ERR_READ : status);
        return false;
    }
    if (!writer.end() || !dest.finish()) {
        error = writer.error().empty() ? dest.cannotWrite() : dest.name() + ": " + writer.error();
        return false;
    }
    if (filled)
        error = source.name + ": kept " + std::to_string(kept) + " of " + std::to_string(info.height) +
                " rows; the rest are black (--partial)";
    return true;
}

} // namespace xwdtool
