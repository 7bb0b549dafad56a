#include "convert_job.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "background_blocks.h"
#include "bmp_writer.h"
#include "colour_census.h"
#include "output_file.h"
#include "output_target.h"
#include "platform.h"
#include "png_writer.h"
#include "pnm_writer.h"
#include "input_operand.h"
#include "xwd_decoder.h"
#include "xwd_failure_text.h"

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

std::unique_ptr<RowWriter> writerFor(OutputKind kind, const ConvertOptions &options)
{
    switch (kind) {
    case OutputKind::Ppm:
        return std::unique_ptr<RowWriter>(new PnmWriter(PnmChoice::Ppm));
    case OutputKind::Pnm:
        return std::unique_ptr<RowWriter>(new PnmWriter(PnmChoice::ByContent));
    case OutputKind::Png:
        return std::unique_ptr<RowWriter>(new PngWriter(options.pngLevel));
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
            return name() + ": cannot write the output file (" + file_.failure() + ")";
        return name() + ": " + (failure_.empty() ? "cannot write the output file (" + lastSystemError() + ")" : failure_);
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
    // The colours, when every row was seen and they are 256 or fewer.
    bool found(uint32_t height, std::vector<uint32_t> &colours) const
    {
        if (!complete_ || rows_ != height || !colours_)
            return false;
        colours = colours_->colours();
        return true;
    }

private:
    uint32_t width_;
    uint32_t rows_ = 0;
    bool complete_ = false;
    std::unique_ptr<RowColours> colours_;
};

// Rows on their way to a writer. A picture larger than two blocks of about
// 1 MiB goes through a thread of its own: the module's rows are gathered
// into a block, and while the writer converts and writes one block there
// the module reads and decodes the next. A writer whose rows cost no more
// than gathering them would (PPM, BMP) takes them as they come instead;
// its output's blocks are still written by a thread of their own.
class RowPipeline {
public:
    RowPipeline(RowWriter &writer, ProgressBar &progress) : writer_(writer), progress_(progress) {}
    ~RowPipeline() { worker_.stop(); }

    void begin(size_t rowBytes, uint32_t rows)
    {
        rowBytes_ = rowBytes;
        rowsPerBlock_ = rowBytes >= OutputFile::BLOCK_BYTES ? 1u : (uint32_t)(OutputFile::BLOCK_BYTES / rowBytes);
        if ((uint64_t)rows <= 2u * rowsPerBlock_ || rowBytes == 0 || writer_.rowsAreCheap())
            return;
        try {
            filling_.resize((size_t)rowsPerBlock_ * rowBytes);
            inFlight_.resize(filling_.size());
        } catch (const std::bad_alloc &) {
            return; // rows go to the writer one by one
        }
        threaded_ = worker_.start(&RowPipeline::work, this);
    }

    bool push(const uint8_t *row)
    {
        progress_.rowsRead(1);
        if (!threaded_) {
            if (!writer_.row(row))
                return false;
            progress_.rowsWritten(1);
            return true;
        }
        std::memcpy(filling_.data() + (size_t)filled_ * rowBytes_, row, rowBytes_);
        if (++filled_ == rowsPerBlock_)
            return handBlock();
        return true;
    }

    // Hands over the last rows and waits for the writer; false when it failed.
    bool finish()
    {
        if (!threaded_)
            return true;
        bool ok = filled_ == 0 || handBlock();
        ok = worker_.finish() == 0 && ok;
        worker_.stop();
        return ok;
    }

private:
    bool handBlock()
    {
        if (worker_.finish() != 0)
            return false;
        filling_.swap(inFlight_);
        worker_.hand(inFlight_.data(), (size_t)filled_ * rowBytes_);
        filled_ = 0;
        return true;
    }

    // On the pipeline's thread: every row of a block to the writer.
    static int work(void *context, const uint8_t *bytes, size_t count)
    {
        RowPipeline *p = (RowPipeline *)context;
        try { // an exception must not end the thread
            for (size_t at = 0; at + p->rowBytes_ <= count; at += p->rowBytes_) {
                if (!p->writer_.row(bytes + at))
                    return 1;
                p->progress_.rowsWritten(1);
            }
        } catch (...) {
            return 1;
        }
        return 0;
    }

    RowWriter &writer_;
    ProgressBar &progress_;
    BackgroundBlocks worker_;
    bool threaded_ = false;
    size_t rowBytes_ = 0;
    uint32_t rowsPerBlock_ = 1;
    uint32_t filled_ = 0;
    std::vector<uint8_t> filling_, inFlight_;
};

// Hands the module's rows to a writer as they come.
class WriterSink : public DeliveredRowSink {
public:
    WriterSink(RowWriter &writer, OutputFile &out, uint32_t width, uint32_t height, ProgressBar &progress,
               const std::vector<uint32_t> *colours)
        : writer_(writer), out_(out), width_(width), height_(height), pipeline_(writer, progress),
          colours_(colours)
    {
    }
    bool start(const DeliveredRowLayout &layout) override
    {
        started_ = true;
        RowFormat format = rowFormatOf(width_, height_, layout);
        if (colours_ != nullptr) {
            format.coloursKnown = true;
            format.colours = *colours_;
        }
        if (!writer_.begin(format, out_))
            return false;
        pipeline_.begin(format.rowBytes(), height_);
        return true;
    }
    bool acceptRow(uint32_t y, const uint8_t *row) override
    {
        if (y != next_ || !pipeline_.push(row))
            return false;
        next_++;
        return true;
    }
    // After the load: the rows still on their way are written.
    bool finish() { return !started_ || pipeline_.finish(); }
    bool started() const { return started_; }
    uint32_t rows() const { return next_; }

private:
    RowWriter &writer_;
    OutputFile &out_;
    uint32_t width_, height_;
    RowPipeline pipeline_;
    const std::vector<uint32_t> *colours_;
    bool started_ = false;
    uint32_t next_ = 0;
};

// XWD rows straight from the module to the writer: nothing holds the
// picture. With `countColours` a first load counts the colours (it stops
// at the 257th, at once for a photograph) so that a picture of few
// colours is stored in few bits.
bool streamXwd(const FilterModule &module, const SourceFile &source, Destination &dest, RowWriter &writer,
               bool countColours, ProgressBar &progress, std::string &error)
{
    FltStatus status = source.infoStatus;
    if (status == FLT_SUCCESS) // a short file creates no output and obtains no row
        status = checkXwdHoldsAnnounced(module, source.path, source.info);
    if (status != FLT_SUCCESS) {
        error = source.name + ": " + describeXwdFailure(source.path, status);
        return false;
    }
    if (!dest.open()) {
        error = dest.cannotWrite();
        return false;
    }
    const XwdFileInfo &info = source.info;
    std::vector<uint32_t> colours;
    bool coloursFound = false;
    if (countColours) {
        HostBitmap counted;
        counted.allocate((int32_t)std::min<uint32_t>(info.width, 0x1FFFFFFFu),
                         (int32_t)std::min<uint32_t>(info.height, 0x7FFFFFFFu), RowOrder::TopDown, false);
        ColourSink census(info.width);
        decodeXwdRows(module, source.path, info, counted, census);
        coloursFound = census.found(info.height, colours);
    }
    HostBitmap record;
    record.allocate((int32_t)std::min<uint32_t>(info.width, 0x1FFFFFFFu),
                    (int32_t)std::min<uint32_t>(info.height, 0x7FFFFFFFu), RowOrder::TopDown, false);
    WriterSink sink(writer, dest.file(), info.width, info.height, progress, coloursFound ? &colours : nullptr);
    status = decodeXwdRows(module, source.path, info, record, sink);
    const bool flowed = sink.finish();
    const bool complete = flowed && status == FLT_SUCCESS && sink.started() && sink.rows() == info.height;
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
        const HostBitmap &b = image.bitmap;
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
        const HostBitmap &b = image_.bitmap;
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

bool writeImage(const SourceImage &image, Destination &dest, RowWriter &writer, ProgressBar &progress,
                std::string &error)
{
    if (!dest.open()) {
        error = dest.cannotWrite();
        return false;
    }
    BitmapRows rows(image);
    const RowFormat format = rows.format();
    bool ok = writer.begin(format, dest.file());
    for (uint32_t y = 0; ok && y < format.height; y++) {
        ok = writer.row(rows.row(y));
        progress.rowsWritten(1);
    }
    ok = ok && writer.end() && dest.finish();
    if (!ok)
        error = dest.file().failed() || writer.error().empty() ? dest.cannotWrite() : dest.name() + ": " + writer.error();
    return ok;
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

bool parseOutputKind(const std::string &name, OutputKind &kind)
{
    std::string n = name;
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return (char)std::tolower(c); });
    if (n == "ppm")
        kind = OutputKind::Ppm;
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

const char *outputKindName(OutputKind kind)
{
    switch (kind) {
    case OutputKind::Ppm:
        return "ppm";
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
        return streamXwd(module, source, dest, *writer, kind == OutputKind::Png, progress, error);

    SourceImage image;
    std::string why;
    if (!loadSourceImage(module, source, options.order, image, [&progress](uint32_t rows) { progress.rowsRead(rows); },
                         why)) {
        error = source.name + ": " + why;
        return false;
    }
    if (writer)
        return writeImage(image, dest, *writer, progress, error);
    return saveImage(module, image, dest, options, progress, error);
}

} // namespace

JobOutcome convertFile(const FilterModule &module, const SourceFile &source, const std::string &output,
                       OutputKind kind, const ConvertOptions &options, const OutputRules &rules, ProgressBar &progress,
                       std::string &error)
{
    Destination dest(output);
    std::string why;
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
    if (convertTo(module, source, dest, kind, options, progress, error))
        return JobOutcome::Converted;
    FileState after;
    if (known && (!fileState(source.path, after) || !(after == before)))
        error = source.name + ": changed while it was read";
    return JobOutcome::Failed;
}

} // namespace xwdtool
