#include "commands/picture_to_xwd.h"

#include <cstring>
#include <vector>

#include "picture/colour_census.h"
#include "xwd/xwd_encoder.h"

namespace xwdtool {

namespace {

// 1 for a bitmap, 8 for 256 colours or fewer (grey images included), 24
// for the rest.
int32_t naturalBits(const SourceImage &image)
{
    if (image.bilevel)
        return 1;
    std::vector<uint32_t> colours;
    std::vector<uint64_t> counts;
    return countPictureColours(image.bitmap, 256, colours, counts) ? 8 : 24;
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
    save.threads = options.pngThreads;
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

bool saveAsXwd(const FilterModule &module, const SourceFile &source, SourceImage &image,
               const GeometryPlan &geometry, Destination &dest, const ConvertOptions &options, ProgressBar &progress,
               std::string &error)
{
    if (!options.geometry.any())
        return saveImage(module, image, dest, options, progress, error);
    SourceImage shaped;
    if (!reshapeImage(image, geometry, shaped)) {
        error = source.name + ": not enough memory for this image";
        return false;
    }
    return saveImage(module, shaped, dest, options, progress, error);
}

} // namespace xwdtool
