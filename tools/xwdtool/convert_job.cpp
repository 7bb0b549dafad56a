#include "convert_job.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "atomic_output.h"
#include "colour_census.h"
#include "picture_writer.h"
#include "platform.h"
#include "ppm_writer.h"
#include "source_image.h"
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

std::string cannotWrite(const std::string &output)
{
    return output + ": cannot write the output file (" + lastSystemError() + ")";
}

// XWD straight to PPM: each row goes to the file as it is decoded.
bool streamXwdToPpm(const FilterModule &module, const std::string &input, const std::string &output,
                    ProgressBar &progress, std::string &error)
{
    XwdFileInfo info;
    FltStatus status = describeXwdFile(module, input, info);
    if (status == FLT_SUCCESS) // a short file creates no output and obtains no row
        status = checkXwdHoldsAnnounced(module, input, info);
    if (status != FLT_SUCCESS) {
        error = input + ": " + describeXwdFailure(input, status);
        return false;
    }
    AtomicOutput out(output);
    PpmRowWriter writer;
    if (!writer.open(out.temporaryPath(), info.width, info.height)) {
        error = cannotWrite(output);
        return false;
    }
    writer.onRow = [&progress] {
        progress.rowsRead(1);
        progress.rowsWritten(1);
    };
    HostBitmap record;
    record.allocate((int32_t)std::min<uint32_t>(info.width, 0x1FFFFFFFu),
                    (int32_t)std::min<uint32_t>(info.height, 0x7FFFFFFFu), RowOrder::TopDown, false);
    status = decodeXwdRows(module, input, info, record, writer);
    bool written = writer.close();
    if (status != FLT_SUCCESS) {
        error = !written ? cannotWrite(output) : input + ": " + describeXwdFailure(input, status);
        return false;
    }
    if (!written || !out.commit()) {
        error = cannotWrite(output);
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
    case OutputKind::Png:
        return "png";
    case OutputKind::Bmp:
        return "bmp";
    case OutputKind::Xwd:
        return "xwd";
    }
    return "";
}

bool convertFile(const FilterModule &module, const std::string &input, const std::string &output, OutputKind kind,
                 const ConvertOptions &options, ProgressBar &progress, std::string &error)
{
    if (kind == OutputKind::Ppm && detectInputKind(input) == InputKind::Xwd)
        return streamXwdToPpm(module, input, output, progress, error);

    SourceImage image;
    std::string why;
    if (!loadSourceImage(module, input, options.order, image, [&progress](uint32_t rows) { progress.rowsRead(rows); },
                         why)) {
        error = input + ": " + why;
        return false;
    }
    const uint32_t height = (uint32_t)image.bitmap.height();
    AtomicOutput out(output);
    bool ok = false;
    switch (kind) {
    case OutputKind::Ppm:
        ok = writePpm(image.bitmap, out.temporaryPath());
        break;
    case OutputKind::Png:
        ok = writePicture(image.bitmap, PictureFormat::Png, out.temporaryPath());
        break;
    case OutputKind::Bmp:
        ok = writePicture(image.bitmap, PictureFormat::Bmp, out.temporaryPath());
        break;
    case OutputKind::Xwd: {
        XwdSaveOptions save;
        save.variant = options.variant;
        save.bitsPerPixel = options.bitsPerPixel != 0 ? options.bitsPerPixel : naturalBits(image);
        if (!saveXwd(module, image.bitmap, out.temporaryPath(), save, [&progress] { progress.rowsWritten(1); }, why)) {
            error = output + ": " + why;
            return false;
        }
        if (!out.commit()) {
            error = cannotWrite(output);
            return false;
        }
        return true;
    }
    }
    if (!ok || !out.commit()) {
        error = cannotWrite(output);
        return false;
    }
    progress.rowsWritten(height);
    return true;
}

} // namespace xwdtool
