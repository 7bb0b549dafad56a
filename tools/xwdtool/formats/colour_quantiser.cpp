#include "formats/colour_quantiser.h"

#if defined(XWDTOOL_HAVE_IMAGEQUANT)
#include <libimagequant.h>
#endif

namespace xwdtool {

#if defined(XWDTOOL_HAVE_IMAGEQUANT)

namespace {

// libimagequant's speed, from 1 (slowest, best) to 10, and no dithering:
// measured on a 30-megapixel picture (bench/quantise_bench.py,
// docs/performance.md), its Floyd-Steinberg remapping took four fifths of
// the time in this 32-bit build and lowered the PSNR against the source;
// speed 7 undithered costs a fraction of a decibel against speed 4 and
// takes two thirds of its time.
const int QUANTISER_SPEED = 7;

// Hands libimagequant one picture row as red, green, blue, alpha.
void supplyRow(liq_color rowOut[], int row, int width, void *userInfo)
{
    const Picture *source = (const Picture *)userInfo;
    const uint8_t *in = source->pictureRow((uint32_t)row);
    for (int x = 0; x < width; x++) {
        rowOut[x].r = in[x * 4 + 2];
        rowOut[x].g = in[x * 4 + 1];
        rowOut[x].b = in[x * 4 + 0];
        rowOut[x].a = 255;
    }
}

// libimagequant's progress (percent of the colour choice), passed on.
int reportProgress(float percent, void *userInfo)
{
    const std::function<void(unsigned)> *onProgress = (const std::function<void(unsigned)> *)userInfo;
    if (*onProgress)
        (*onProgress)(percent <= 0.0f ? 0u : percent >= 100.0f ? 100u : (unsigned)percent);
    return 1; // go on
}

} // namespace

bool quantiserAvailable() { return true; }

bool quantisePicture(const Picture &source, uint32_t maxColours, std::vector<uint8_t> &indices,
                     std::vector<uint32_t> &palette, const std::function<void(unsigned)> &onProgress,
                     std::string &error)
{
    const int width = source.width(), height = source.height();
    if ((uint64_t)(uint32_t)width * (uint32_t)height > 0x7FFFFFFFu) {
        error = "image too large to quantise";
        return false;
    }
    liq_attr *attr = liq_attr_create();
    if (attr == nullptr) {
        error = "cannot start the colour quantiser";
        return false;
    }
    liq_attr_set_progress_callback(attr, reportProgress, (void *)&onProgress);
    liq_set_speed(attr, QUANTISER_SPEED);
    bool ok = false;
    liq_image *image = nullptr;
    liq_result *result = nullptr;
    if (liq_set_max_colors(attr, maxColours < 2 ? 2 : (int)maxColours) == LIQ_OK &&
        (image = liq_image_create_custom(attr, supplyRow, (void *)&source, width, height, 0)) != nullptr &&
        liq_image_quantize(image, attr, &result) == LIQ_OK) {
        liq_set_dithering_level(result, 0.0f); // each pixel its nearest colour
        indices.assign((size_t)width * (size_t)height, 0);
        std::vector<unsigned char *> rows((size_t)height);
        for (int y = 0; y < height; y++)
            rows[(size_t)y] = indices.data() + (size_t)y * (size_t)width;
        if (liq_write_remapped_image_rows(result, image, rows.data()) == LIQ_OK) {
            const liq_palette *p = liq_get_palette(result);
            palette.clear();
            for (unsigned i = 0; i < p->count; i++)
                palette.push_back(((uint32_t)p->entries[i].r << 16) | ((uint32_t)p->entries[i].g << 8) |
                                  p->entries[i].b);
            ok = true;
        }
    }
    if (!ok)
        error = "the colour quantiser failed on this image";
    if (result != nullptr)
        liq_result_destroy(result);
    if (image != nullptr)
        liq_image_destroy(image);
    liq_attr_destroy(attr);
    return ok;
}

#else

bool quantiserAvailable() { return false; }

bool quantisePicture(const Picture &, uint32_t maxColours, std::vector<uint8_t> &, std::vector<uint32_t> &,
                     const std::function<void(unsigned)> &, std::string &error)
{
    error = "the image has more than " + std::to_string(maxColours) +
            " colours and this build of xwdtool cannot reduce colours (an X11 file of 24 bits per pixel "
            "keeps them all; the Linux xwdtool quantises)";
    return false;
}

#endif

} // namespace xwdtool
