#include "convert_job.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "bmp_writer.h"
#include "colour_census.h"
#include "output_file.h"
#include "output_target.h"
#include "platform.h"
#include "picture_geometry.h"
#include "png_writer.h"
#include "row_pipeline.h"
#include "pnm_writer.h"
#include "input_operand.h"
#include "xwd_decoder.h"
#include "xwd_failure_text.h"
#include "xwd_header_details.h"

namespace xwdtool {

namespace {

// 1 for a bitmap, 8 for 256 colours or fewer (grey images included), 24
// for the rest.
int32_t naturalBits(const SourceImage &image)
{
    if (image.bilevel)
        return 1;
    std::vector<uint32_t> colours;
    return listColours(image.bitmap, 256, colours) ? 8 : 24;
}

// Null for Xwd, which has no RowWriter; convertTo takes the null as its sign to save a dump.
std::unique_ptr<RowWriter> writerFor(OutputKind kind, const ConvertOptions &options)
{
    switch (kind) {
    case OutputKind::Ppm:
        return std::unique_ptr<RowWriter>(new PnmWriter(PnmChoice::Ppm));
    case OutputKind::Pgm:
        return std::unique_ptr<RowWriter>(new PnmWriter(PnmChoice::Pgm));
    case OutputKind::Pbm:
        return std::unique_ptr<RowWriter>(new PnmWriter(PnmChoice::Pbm));
    case OutputKind::Pnm:
        return std::unique_ptr<RowWriter>(new PnmWriter(PnmChoice::ByContent));
    case OutputKind::Png:
        return std::unique_ptr<RowWriter>(new PngWriter(options.pngLevel, options.pngThreads));
    case OutputKind::Bmp:
        return std::unique_ptr<RowWriter>(new BmpWriter);
    case OutputKind::Xwd:
        break;
    }
    return nullptr;
}

// The output of one job: its target, decided and opened by OutputTarget,
// and the bytes on their way to it.
class Destination {
public:
    explicit Destination(const std::string &target) : target_(target) {}
    const std::string &name() const { return target_.name(); }
    OutputTarget &target() { return target_; }
    bool open()
    {
        if (!target_.open(failure_))
            return false;
        file_.attach(target_.descriptor(), target_.toStandardOutput());
        return true;
    }
    OutputFile &file() { return file_; }
    // Writes what is left and puts the output in place.
    bool finish()
    {
        if (!file_.finish())
            return false;
        return target_.commit(failure_);
    }
    // "NAME: cannot write the output file (why)", or what else kept the
    // output from its place.
    std::string cannotWrite() const
    {
        if (file_.failed())
            return name() + ": " + cannotWriteOutput(file_.failure());
        return name() + ": " + (failure_.empty() ? cannotWriteOutput(lastSystemError()) : failure_);
    }

private:
    OutputTarget target_;
    OutputFile file_;
    std::string failure_;
};

// Counts the colours of the module's rows, stopping at the 257th.
class ColourSink : public DeliveredRowSink {
public:
    explicit ColourSink(uint32_t width) : width_(width) {}
    bool start(const DeliveredRowLayout &layout) override
    {
        colours_.reset(new RowColours(layout));
        return true;
    }
    bool acceptRow(uint32_t, const uint8_t *row) override
    {
        rows_++;
        return (complete_ = colours_->add(row, width_));
    }
    // The colours and their pixel counts, when every row was seen and
    // they are 256 or fewer.
    bool found(uint32_t height, std::vector<uint32_t> &colours, std::vector<uint64_t> &counts) const
    {
        if (!complete_ || rows_ != height || !colours_)
            return false;
        colours = colours_->colours();
        counts = colours_->counts();
        return true;
    }

private:
    uint32_t width_;
    uint32_t rows_ = 0;
    bool complete_ = false;
    std::unique_ptr<RowColours> colours_;
};

// Hands the module's rows to a writer as they come, cropped or scaled on
// the way as `geometry` plans.
class WriterSink : public DeliveredRowSink {
public:
    WriterSink(RowWriter &writer, OutputFile &out, const GeometryPlan &geometry, ProgressBar &progress,
               const std::vector<uint32_t> *colours, const std::vector<uint64_t> *counts, const XwdWindow &window)
        : writer_(writer), out_(out), geometry_(geometry), pipeline_(writer, progress), colours_(colours),
          counts_(counts), window_(window)
    {
    }
    bool start(const DeliveredRowLayout &layout) override
    {
        started_ = true;
        layout_ = layout;
        reshaper_.reset(new RowReshaper(geometry_, layout));
        RowFormat format = rowFormatOf(geometry_.width, geometry_.height, reshaper_->outputLayout());
        if (colours_ != nullptr) {
            format.coloursKnown = true;
            format.colours = *colours_;
            format.colourCounts = *counts_;
        }
        if (window_.known) {
            format.title = window_.name;
            format.windowGeometry = std::to_string(window_.width) + "x" + std::to_string(window_.height) +
                                    (window_.x < 0 ? "-" : "+") + std::to_string(std::abs((int64_t)window_.x)) +
                                    (window_.y < 0 ? "-" : "+") + std::to_string(std::abs((int64_t)window_.y)) +
                                    " border " + std::to_string(window_.borderWidth);
        }
        if (!writer_.begin(format, out_))
            return false;
        pipeline_.begin(format.rowBytes(), geometry_.height);
        return true;
    }
    bool acceptRow(uint32_t y, const uint8_t *row) override
    {
        if (y != next_ || !reshaper_->push(row, [this](const uint8_t *r) { return pipeline_.push(r); }))
            return false;
        next_++;
        return true;
    }
    // After the load: the rows still on their way are written.
    bool finish() { return !started_ || pipeline_.finish(); }
    bool started() const { return started_; }
    uint32_t rows() const { return next_; }
    // The layout of the rows delivered (after start()).
    const DeliveredRowLayout &layout() const { return layout_; }

private:
    RowWriter &writer_;
    OutputFile &out_;
    const GeometryPlan &geometry_;
    RowPipeline pipeline_;
    const std::vector<uint32_t> *colours_;
    const std::vector<uint64_t> *counts_;
    const XwdWindow &window_;
    std::unique_ptr<RowReshaper> reshaper_;
    DeliveredRowLayout layout_;
    bool started_ = false;
    uint32_t next_ = 0;
};

// The rows a cut dump lacks, after the rows it held: black rows of the
// delivered layout (the darkest colour of a palette). A dump that gave no
// row at all (cut in its colour map or its first row) gives black 32-bit
// rows.
bool fillMissingRows(WriterSink &sink, const XwdFileInfo &info)
{
    if (!sink.started()) {
        DeliveredRowLayout colour;
        colour.bits = 32;
        if (!sink.start(colour))
            return false;
    }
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

// XWD rows straight from the module to the writer: nothing holds the
// picture. With `countColours` a first load counts the colours (it stops
// at the 257th, at once for a photograph) so that a picture of few
// colours is stored in few bits. With --partial a cut dump gives the rows
// it holds, and black for the rest.
bool streamXwd(const FilterModule &module, const SourceFile &source, Destination &dest, RowWriter &writer,
               const ConvertOptions &options, bool countColours, ProgressBar &progress, std::string &error)
{
    FltStatus status = source.infoStatus;
    if (status == FLT_SUCCESS) // a short file creates no output and obtains no row
        status = checkXwdHoldsAnnounced(module, source.path, source.info);
    const bool salvage = options.partial && status == FLT_ERR_READ && source.infoStatus == FLT_SUCCESS;
    if (status != FLT_SUCCESS && !salvage) {
        error = source.name + ": " + describeXwdFailure(source.path, status);
        return false;
    }
    const XwdFileInfo &info = source.info;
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
    std::vector<uint32_t> colours;
    std::vector<uint64_t> counts;
    bool coloursFound = false;
    if (countColours && !geometry.scaled && !salvage) { // scaled rows have colours of their own
        HostPicture counted;
        counted.allocate((int32_t)std::min<uint32_t>(info.width, 0x1FFFFFFFu),
                         (int32_t)std::min<uint32_t>(info.height, 0x7FFFFFFFu), RowOrder::TopDown, false);
        ColourSink census(info.width);
        decodeXwdRows(module, source.path, info, counted, census);
        coloursFound = census.found(info.height, colours, counts);
    }
    HostPicture record;
    record.allocate((int32_t)std::min<uint32_t>(info.width, 0x1FFFFFFFu),
                    (int32_t)std::min<uint32_t>(info.height, 0x7FFFFFFFu), RowOrder::TopDown, false);
    XwdWindow window; // kept in PNG text
    readXwdWindow(source.path, window);
    WriterSink sink(writer, dest.file(), geometry, progress, coloursFound ? &colours : nullptr, &counts, window);
    status = decodeXwdRows(module, source.path, info, record, sink);
    const uint32_t kept = sink.rows();
    const bool filled = salvage && status == FLT_ERR_READ && kept < info.height && fillMissingRows(sink, info);
    const bool flowed = sink.finish();
    const bool complete =
        flowed && (status == FLT_SUCCESS || filled) && sink.started() && sink.rows() == info.height;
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

// The rows of a picture in memory in the layout the writers take: a
// bitmap of black and white as 1-bit rows, grey pictures as 8-bit rows of
// the grey ramp, 256 colours or fewer as 8-bit rows of their palette, and
// the rest as 32-bit rows.
class BitmapRows {
public:
    explicit BitmapRows(const SourceImage &image) : image_(image)
    {
        const HostPicture &b = image.bitmap;
        layout_.bits = 32;
        if (allGrey()) {
            std::vector<uint32_t> colours;
            const bool twoLevels = listColours(b, 2, colours) &&
                                   std::all_of(colours.begin(), colours.end(),
                                               [](uint32_t c) { return c == 0 || c == 0xFFFFFFu; });
            layout_.bits = twoLevels ? 1 : 8;
            coloursKnown_ = listColours(b, 256, all_);
            for (uint32_t i = 0; i < 256; i++) {
                uint8_t v = (uint8_t)(twoLevels ? (i ? 255 : 0) : i);
                layout_.rgb[i * 3] = layout_.rgb[i * 3 + 1] = layout_.rgb[i * 3 + 2] = v;
            }
        } else if (listColours(b, 256, colours_)) {
            coloursKnown_ = true;
            all_ = colours_;
            layout_.bits = 8;
            for (uint32_t i = 0; i < colours_.size(); i++) {
                layout_.rgb[i * 3 + 0] = (uint8_t)(colours_[i] >> 16);
                layout_.rgb[i * 3 + 1] = (uint8_t)(colours_[i] >> 8);
                layout_.rgb[i * 3 + 2] = (uint8_t)colours_[i];
            }
        }
        row_.assign((size_t)deliveredRowBytes(b.width(), layout_.bits) + 4u, 0);
    }
    RowFormat format() const
    {
        RowFormat f = rowFormatOf((uint32_t)image_.bitmap.width(), (uint32_t)image_.bitmap.height(), layout_);
        f.coloursKnown = coloursKnown_;
        f.colours = all_;
        return f;
    }
    const uint8_t *row(uint32_t y)
    {
        const uint8_t *in = image_.bitmap.pictureRow(y);
        if (layout_.bits == 32)
            return in;
        const uint32_t width = (uint32_t)image_.bitmap.width();
        std::fill(row_.begin(), row_.end(), 0);
        for (uint32_t x = 0; x < width; x++) {
            const uint32_t c = pixelColour(in, x);
            if (layout_.bits == 1) {
                if (c != 0)
                    row_[x >> 3] = (uint8_t)(row_[x >> 3] | (0x80u >> (x & 7u)));
            } else if (colours_.empty()) {
                row_[x] = (uint8_t)c; // grey: any channel
            } else {
                row_[x] = (uint8_t)(std::lower_bound(colours_.begin(), colours_.end(), c) - colours_.begin());
            }
        }
        return row_.data();
    }

private:
    bool allGrey() const
    {
        const HostPicture &b = image_.bitmap;
        for (uint32_t y = 0; y < (uint32_t)b.height(); y++) {
            const uint8_t *p = b.storageRow(y);
            for (uint32_t x = 0; x < (uint32_t)b.width(); x++, p += 4)
                if (p[0] != p[1] || p[1] != p[2])
                    return false;
        }
        return true;
    }

    const SourceImage &image_;
    DeliveredRowLayout layout_;
    std::vector<uint32_t> colours_; // the palette of 8-bit rows
    bool coloursKnown_ = false;
    std::vector<uint32_t> all_; // every colour, when 256 or fewer
    std::vector<uint8_t> row_;
};

bool writeImage(const SourceImage &image, Destination &dest, RowWriter &writer, const GeometryPlan &geometry,
                ProgressBar &progress, std::string &error)
{
    if (!dest.open()) {
        error = dest.cannotWrite();
        return false;
    }
    BitmapRows rows(image);
    RowFormat format = rows.format();
    if (format.coloursKnown) { // how often each colour is used, in the order of format.colours
        RowColours census(format.layout);
        for (uint32_t y = 0; y < format.height; y++)
            census.add(rows.row(y), format.width);
        const std::vector<uint32_t> found = census.colours();
        const std::vector<uint64_t> counts = census.counts();
        format.colourCounts.assign(format.colours.size(), 0);
        for (size_t i = 0; i < found.size(); i++) {
            auto at = std::find(format.colours.begin(), format.colours.end(), found[i]);
            if (at != format.colours.end())
                format.colourCounts[(size_t)(at - format.colours.begin())] += counts[i];
        }
    }
    RowReshaper reshaper(geometry, format.layout);
    RowFormat shaped = rowFormatOf(geometry.width, geometry.height, reshaper.outputLayout());
    if (!geometry.scaled) {
        shaped.coloursKnown = format.coloursKnown;
        shaped.colours = format.colours;
        shaped.colourCounts = format.colourCounts;
    }
    bool ok = writer.begin(shaped, dest.file());
    for (uint32_t y = 0; ok && y < format.height; y++) {
        ok = reshaper.push(rows.row(y), [&writer](const uint8_t *r) { return writer.row(r); });
        progress.rowsWritten(1);
    }
    ok = ok && writer.end() && dest.finish();
    if (!ok)
        error = dest.file().failed() || writer.error().empty() ? dest.cannotWrite() : dest.name() + ": " + writer.error();
    return ok;
}

// The picture cropped or scaled as `geometry` plans, for the module's
// writer, which takes it whole.
bool reshapeImage(const SourceImage &image, const GeometryPlan &geometry, SourceImage &shaped)
{
    if (!shaped.bitmap.allocate((int32_t)geometry.width, (int32_t)geometry.height, image.bitmap.order()))
        return false;
    DeliveredRowLayout bgr0;
    bgr0.bits = 32;
    RowReshaper reshaper(geometry, bgr0);
    uint32_t y = 0;
    for (uint32_t in = 0; in < (uint32_t)image.bitmap.height(); in++)
        reshaper.push(image.bitmap.pictureRow(in), [&](const uint8_t *r) {
            std::memcpy(shaped.bitmap.pictureRow(y++), r, (size_t)geometry.width * 4u);
            return true;
        });
    shaped.bilevel = image.bilevel && !geometry.scaled;
    return y == geometry.height;
}

bool saveImage(const FilterModule &module, SourceImage &image, Destination &dest, const ConvertOptions &options,
               ProgressBar &progress, std::string &error)
{
    XwdSaveOptions save;
    save.variant = options.variant;
    save.bitsPerPixel = options.bitsPerPixel != 0 ? options.bitsPerPixel : naturalBits(image);
    // The module writes its file by name: the target's temporary file, or
    // for a streamed target a spool that is copied out when complete.
    std::string why;
    if (!dest.target().open(why)) {
        error = dest.name() + ": " + why;
        return false;
    }
    const std::string path = dest.target().fileForModule(why);
    if (path.empty()) {
        error = dest.name() + ": " + why;
        return false;
    }
    XwdSaveProgress hooks;
    hooks.onRow = [&progress] { progress.rowsWritten(1); };
    hooks.onQuantising = [&progress](unsigned percent) { progress.phase("quantising", percent); };
    if (!saveXwd(module, image.bitmap, path, save, hooks, why) || !dest.target().commit(why)) {
        error = dest.name() + ": " + why;
        return false;
    }
    return true;
}

} // namespace

// `kind` is left as it was when the name is unknown.
bool parseOutputKind(const std::string &name, OutputKind &kind)
{
    std::string n = name;
    // Takes unsigned char because std::tolower is undefined for negative values other than EOF,
    // which a plain char can hold.
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return (char)std::tolower(c); });
    if (n == "ppm")
        kind = OutputKind::Ppm;
    else if (n == "pgm")
        kind = OutputKind::Pgm;
    else if (n == "pbm")
        kind = OutputKind::Pbm;
    else if (n == "pnm")
        kind = OutputKind::Pnm;
    else if (n == "png")
        kind = OutputKind::Png;
    else if (n == "bmp")
        kind = OutputKind::Bmp;
    else if (n == "xwd")
        kind = OutputKind::Xwd;
    else
        return false;
    return true;
}

// Gives the same words parseOutputKind accepts, so a new kind must be added to both.
const char *outputKindName(OutputKind kind)
{
    switch (kind) {
    case OutputKind::Ppm:
        return "ppm";
    case OutputKind::Pgm:
        return "pgm";
    case OutputKind::Pbm:
        return "pbm";
    case OutputKind::Pnm:
        return "pnm";
    case OutputKind::Png:
        return "png";
    case OutputKind::Bmp:
        return "bmp";
    case OutputKind::Xwd:
        return "xwd";
    }
    return "";
}

namespace {

bool convertTo(const FilterModule &module, const SourceFile &source, Destination &dest, OutputKind kind,
               const ConvertOptions &options, ProgressBar &progress, std::string &error)
{
    std::unique_ptr<RowWriter> writer = writerFor(kind, options);
    if (writer && source.kind == InputKind::Xwd)
        return streamXwd(module, source, dest, *writer, options,
                         kind == OutputKind::Png || kind == OutputKind::Pgm, progress, error);

    SourceImage image;
    std::string why;
    if (!loadSourceImage(module, source, options.order, image, [&progress](uint32_t rows) { progress.rowsRead(rows); },
                         why)) {
        error = source.name + ": " + why;
        return false;
    }
    GeometryPlan geometry;
    if (!planGeometry(options.geometry, (uint32_t)image.bitmap.width(), (uint32_t)image.bitmap.height(), geometry,
                      why)) {
        error = source.name + ": " + why;
        return false;
    }
    if (writer)
        return writeImage(image, dest, *writer, geometry, progress, error);
    if (!options.geometry.any())
        return saveImage(module, image, dest, options, progress, error);
    SourceImage shaped;
    if (!reshapeImage(image, geometry, shaped)) {
        error = source.name + ": not enough memory for this image";
        return false;
    }
    return saveImage(module, shaped, dest, options, progress, error);
}

} // namespace

JobOutcome convertFile(const FilterModule &module, const SourceFile &source, const std::string &output,
                       OutputKind kind, const ConvertOptions &options, const OutputRules &rules, ProgressBar &progress,
                       std::string &error)
{
    Destination dest(output);
    std::string why;
    // Decided before the source is read, so a kept or refused output costs no conversion.
    switch (dest.target().decide(rules, why)) {
    case OutputDecision::Keep:
        error = dest.name() + ": " + why;
        return JobOutcome::Kept;
    case OutputDecision::Refuse:
        error = dest.name() + ": " + why;
        return JobOutcome::Failed;
    case OutputDecision::Write:
        break;
    }
    // A file that another process cuts or rewrites while it is read ends
    // early or shows a damaged header: say so rather than blame the file.
    FileState before;
    const bool known = fileState(source.path, before);
    // Leaves `error` empty on success unless convertTo puts a remark there.
    error.clear();
    if (convertTo(module, source, dest, kind, options, progress, error))
        return JobOutcome::Converted;
    FileState after;
    // Compared only when the first state was known. A source whose state can no longer be had
    // counts as changed too.
    if (known && (!fileState(source.path, after) || !(after == before)))
        error = source.name + ": changed while it was read";
    return JobOutcome::Failed;
}

} // namespace xwdtool
