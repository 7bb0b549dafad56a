/*
 * Carries one input to one output of a chosen kind. convertFile settles with the output target
 * whether to write at all, opens and describes the input, then hands both to convertTo. There a
 * dump going to any kind but XWD is streamed row by row through a RowWriter, while every other
 * pairing loads the whole picture first and then writes it through a writer or saves it as XWD.
 * One error string runs through all the steps: after a failure it holds the reason, after a
 * success at most remarks. The check that the input stayed unchanged must be registered before the
 * conversion starts, because the output is put in place during it.
 */
#include "commands/convert_job.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "formats/bmp_writer.h"
#include "formats/gif_writer.h"
#include "formats/jpeg_writer.h"
#include "formats/tiff_writer.h"
#include "formats/webp_writer.h"
#include "io/destination.h"
#include "commands/job_input.h"
#include "commands/picture_to_rows.h"
#include "commands/picture_to_xwd.h"
#include "io/platform.h"
#include "formats/png_writer.h"
#include "formats/pnm_writer.h"
#include "commands/xwd_to_rows.h"

namespace xwdtool {

namespace {

// Null stands for XWD, which has no RowWriter: convertTo takes it as the sign to call saveAsXwd.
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
    case OutputKind::Jpeg:
        // Quality 0 means none was given, so the default is put in here; WebpWriter below gets the
        // 0 as it is.
        return std::unique_ptr<RowWriter>(new JpegWriter(options.quality != 0 ? options.quality : JPEG_QUALITY_DEFAULT));
    case OutputKind::Webp: // lossless unless a quality is asked for
        return std::unique_ptr<RowWriter>(new WebpWriter(options.quality));
    case OutputKind::Tiff:
        return std::unique_ptr<RowWriter>(new TiffWriter(options.pngThreads));
    case OutputKind::Gif:
        return std::unique_ptr<RowWriter>(new GifWriter(options.pngThreads));
    case OutputKind::Xwd:
        break;
    }
    return nullptr;
}

// Writers that store a picture of few colours with its palette are told
// the colours of 32-bit rows.
bool usesColours(OutputKind kind)
{
    return kind == OutputKind::Png || kind == OutputKind::Pgm || kind == OutputKind::Tiff || kind == OutputKind::Gif;
}

// A remark of the writer or the reader after the conversion's own (the
// rows --partial kept), each a line of its own.
void addRemark(std::string &error, const std::string &name, const std::string &remark)
{
    if (remark.empty())
        return;
    // The caller prints "xwdtool: " before the whole string, so only a second or later remark
    // brings its own prefix. With "a.xwd: x" already there, remark "y" on b.png gives "a.xwd: x",
    // then "xwdtool: b.png: y" on the next line.
    error += (error.empty() ? "" : "\nxwdtool: ") + name + ": " + remark;
}

} // namespace

bool parseOutputKind(const std::string &name, OutputKind &kind)
{
    std::string n = name;
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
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
    else if (n == "jpeg" || n == "jpg")
        kind = OutputKind::Jpeg;
    else if (n == "webp")
        kind = OutputKind::Webp;
    else if (n == "tiff" || n == "tif")
        kind = OutputKind::Tiff;
    else if (n == "gif")
        kind = OutputKind::Gif;
    else
        return false;
    return true;
}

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
    case OutputKind::Jpeg:
        return "jpeg";
    case OutputKind::Webp:
        return "webp";
    case OutputKind::Tiff:
        return "tiff";
    case OutputKind::Gif:
        return "gif";
    }
    // Reached only by a value that is none of the enumerators. Without a default case, compilers
    // can warn when a new kind is left out above.
    return "";
}

const char *outputKindExtension(OutputKind kind)
{
    // Only kinds whose extension differs from their name are listed. parseOutputKind takes both
    // spellings, so a name made with this extension leads back to the same kind.
    switch (kind) {
    case OutputKind::Jpeg:
        return "jpg";
    case OutputKind::Tiff:
        return "tif";
    default:
        return outputKindName(kind);
    }
}

bool extensionFits(OutputKind extension, OutputKind kind)
{
    auto netpbm = [](OutputKind k) {
        return k == OutputKind::Ppm || k == OutputKind::Pgm || k == OutputKind::Pbm || k == OutputKind::Pnm;
    };
    if (extension == kind)
        return true;
    // For example, out.pnm may hold pgm and out.pgm may be written as pnm, but out.pgm does not
    // fit ppm: one side has to be the general kind.
    return netpbm(extension) && netpbm(kind) && (extension == OutputKind::Pnm || kind == OutputKind::Pnm);
}

bool takesQuality(OutputKind kind) { return kind == OutputKind::Jpeg || kind == OutputKind::Webp; }

namespace {

// On false, `error` tells why; on true it may hold remarks from the reader and the writer.
bool convertTo(const FilterModule &module, const SourceFile &source, Destination &dest, OutputKind kind,
               const ConvertOptions &options, ProgressBar &progress, std::string &error)
{
    std::unique_ptr<RowWriter> writer = writerFor(kind, options);
    if (writer && source.kind == InputKind::Xwd) {
        const bool ok = streamXwd(module, source, dest, *writer, options, usesColours(kind), progress, error);
        if (ok)
            addRemark(error, dest.name(), writer->remark());
        return ok;
    }

    // Sizes no output takes are refused before the picture is read, once
    // the module has had its say on a dump (as the streamed outputs do).
    bool salvage = false;
    // A dump gets this far only when the output is XWD too, since the other kinds were streamed
    // above.
    if (source.kind == InputKind::Xwd && !xwdSourceAccepted(module, source, options, salvage, error))
        return false;
    SourceImage image;
    std::string why;
    GeometryPlan geometry;
    // A described width or height of 0 skips this early check and leaves it to the plan made after
    // loading.
    if (source.width != 0 && source.height != 0 &&
        !planGeometry(options.geometry, source.width, source.height, geometry, why)) {
        error = source.name + ": " + why;
        return false;
    }
    if (!loadSourceImage(module, source, options.order, image, [&progress](uint32_t rows) { progress.rowsRead(rows); },
                         why)) {
        error = source.name + ": " + why;
        return false;
    }
    // Planned again from the size of the picture actually loaded, as this is the plan the output
    // is made with.
    if (!planGeometry(options.geometry, (uint32_t)image.bitmap.width(), (uint32_t)image.bitmap.height(), geometry,
                      why)) {
        error = source.name + ": " + why;
        return false;
    }
    addRemark(error, source.name, image.remark);
    const bool ok = writer ? writeImage(image, dest, *writer, geometry, progress, error)
                           : saveAsXwd(module, source, image, geometry, dest, options, progress, error);
    if (ok && writer)
        addRemark(error, dest.name(), writer->remark());
    return ok;
}

} // namespace

JobOutcome convertFile(const FilterModule &module, const InputOperand &input, JobInput &in, const std::string &output,
                       OutputKind kind, const ConvertOptions &options, const OutputRules &rules, ProgressBar &progress,
                       std::string &error)
{
    Destination dest(output);
    std::string why;
    // Decided before a batch job opens its input, so an output that is kept or refused costs no
    // reading.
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
    // A single conversion passes its input already open; a batch job passes a fresh JobInput that
    // is opened here.
    if (!in.isOpen() && !in.open(input, why)) {
        error = input.name + ": " + why;
        return JobOutcome::Failed;
    }
    const SourceFile source = describeSource(module, in.path(), in.name(), in.compression() != nullptr);
    // A file that another process cuts or rewrites while it is read may
    // end early, show a damaged header or give rows of two pictures: none
    // is put in place, and the message says so rather than blame the file.
    auto changed = [&]() { return !in.unchanged() || source.xwd.changedSinceDescribed(); };
    dest.target().requireBeforeCommit([&](std::string &reason) {
        if (!changed())
            return true;
        reason = "its input changed while it was read";
        return false;
    });
    // convertTo appends remarks to this string, so text left in it would be reported as a remark
    // of this conversion.
    error.clear();
    if (convertTo(module, source, dest, kind, options, progress, error))
        return JobOutcome::Converted; // the input was as it was opened when the output was put in place
    // Asked before the input is checked again: an output kept for --no-clobber counts as Kept even
    // if the input changed as well.
    if (dest.target().keptExisting())
        return JobOutcome::Kept; // made by another process meanwhile (--no-clobber)
    // A changed input can itself cause a read or decode error, so this message replaces whatever
    // convertTo reported.
    if (changed())
        error = source.name + ": " + CHANGED_WHILE_READ;
    return JobOutcome::Failed;
}

} // namespace xwdtool
