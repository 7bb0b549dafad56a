#include "formats/colour_quantiser.h"

#if defined(XWDTOOL_HAVE_IMAGEQUANT)
#include <libimagequant.h>

#include <algorithm>

#include "io/parallel_for.h"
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

// The picture is cut into bands of this many rows for the threads, and its
// colours into this many classes by their high bits. Neither depends on the
// number of threads, and every band and class gives the same result on
// whichever thread it runs: the output is the same for every --jobs.
const uint32_t BAND_ROWS = 32;
const uint32_t COLOUR_CLASSES = 256;

uint32_t colourAt(const uint8_t *row, uint32_t x)
{
    return ((uint32_t)row[x * 4 + 2] << 16) | ((uint32_t)row[x * 4 + 1] << 8) | row[x * 4 + 0];
}

// Three bits of red, three of green, two of blue.
uint32_t colourClass(uint32_t c) { return ((c >> 16) & 0xE0u) | ((c >> 11) & 0x1Cu) | ((c >> 6) & 0x03u); }

// The histogram's bins: colours alike in their six high bits of red, green
// and blue are one entry, their mean colour with their number of pixels.
// A photo's hundreds of thousands of colours become tens of thousands,
// which the palette's choice (on one thread) takes a fraction of the time
// over; the mapping then uses the exact colours. Sorted by a key of the
// bin's bits above the colour's low bits, a bin's pixels are together.
const unsigned BIN_LOW_BITS = 6;

const uint32_t COUNT_FOLLOWS = 0x01000000u; // above a bin's colour

uint32_t binKey(uint32_t c)
{
    const uint32_t r = (c >> 16) & 0xFFu, g = (c >> 8) & 0xFFu, b = c & 0xFFu;
    return ((r >> 2) << 18) | ((g >> 2) << 12) | ((b >> 2) << 6) | ((r & 3u) << 4) | ((g & 3u) << 2) | (b & 3u);
}

uint32_t colourOfKey(uint32_t k)
{
    const uint32_t r = ((k >> 18) << 2) | ((k >> 4) & 3u), g = (((k >> 12) & 0x3Fu) << 2) | ((k >> 2) & 3u),
                   b = (((k >> 6) & 0x3Fu) << 2) | (k & 3u);
    return (r << 16) | (g << 8) | b;
}

// The picture's histogram (above) on
// `threads` threads: a counting sort of the pixels by class (bands
// counted, then scattered, in parallel), each class sorted and its bins
// summed on its own. The list comes in class order, each class in key
// order.
bool countColours(const Picture &source, unsigned threads, std::vector<liq_histogram_entry> &histogram)
{
    const uint32_t width = (uint32_t)source.width(), height = (uint32_t)source.height();
    const uint32_t bands = (height + BAND_ROWS - 1) / BAND_ROWS;
    std::vector<uint32_t> perBand((size_t)bands * COLOUR_CLASSES, 0);
    parallelFor(bands, threads, [&](unsigned b) {
        uint32_t *counts = &perBand[(size_t)b * COLOUR_CLASSES];
        for (uint32_t y = b * BAND_ROWS; y < height && y < (b + 1) * BAND_ROWS; y++) {
            const uint8_t *row = source.pictureRow(y);
            for (uint32_t x = 0; x < width; x++)
                counts[colourClass(colourAt(row, x))]++;
        }
    });
    // Where each band's pixels of each class go: classes in order, bands
    // in order within a class.
    std::vector<size_t> start((size_t)bands * COLOUR_CLASSES), classStart(COLOUR_CLASSES + 1);
    size_t at = 0;
    for (uint32_t k = 0; k < COLOUR_CLASSES; k++) {
        classStart[k] = at;
        for (uint32_t b = 0; b < bands; b++) {
            start[(size_t)b * COLOUR_CLASSES + k] = at;
            at += perBand[(size_t)b * COLOUR_CLASSES + k];
        }
    }
    classStart[COLOUR_CLASSES] = at;
    std::vector<uint32_t> sorted(at);
    parallelFor(bands, threads, [&](unsigned b) {
        size_t *next = &start[(size_t)b * COLOUR_CLASSES];
        for (uint32_t y = b * BAND_ROWS; y < height && y < (b + 1) * BAND_ROWS; y++) {
            const uint8_t *row = source.pictureRow(y);
            for (uint32_t x = 0; x < width; x++) {
                const uint32_t c = colourAt(row, x);
                sorted[next[colourClass(c)]++] = binKey(c);
            }
        }
    });
    // Each class's bins are written over its own sorted keys (a bin takes
    // no more room than its pixels did): the mean colour, and when more
    // than one pixel has it, the marker and the count in the next word.
    // Nothing is allocated on the threads.
    std::vector<size_t> binWords(COLOUR_CLASSES, 0);
    parallelFor(COLOUR_CLASSES, threads, [&](unsigned k) {
        uint32_t *first = sorted.data() + classStart[k], *last = sorted.data() + classStart[k + 1];
        std::sort(first, last);
        uint32_t *out = first;
        for (uint32_t *p = first; p != last;) {
            uint64_t r = 0, g = 0, b = 0, n = 0;
            uint32_t *q = p;
            for (; q != last && (*q >> BIN_LOW_BITS) == (*p >> BIN_LOW_BITS); q++, n++) {
                const uint32_t c = colourOfKey(*q);
                r += c >> 16;
                g += (c >> 8) & 0xFFu;
                b += c & 0xFFu;
            }
            const uint32_t mean = (uint32_t)((r + n / 2) / n) << 16 | (uint32_t)((g + n / 2) / n) << 8 |
                                  (uint32_t)((b + n / 2) / n);
            if (n == 1)
                *out++ = mean;
            else {
                *out++ = mean | COUNT_FOLLOWS;
                *out++ = (uint32_t)n;
            }
            p = q;
        }
        binWords[k] = (size_t)(out - first);
    });
    histogram.clear();
    for (uint32_t k = 0; k < COLOUR_CLASSES; k++) {
        const uint32_t *p = sorted.data() + classStart[k], *last = p + binWords[k];
        while (p != last) {
            liq_histogram_entry e;
            e.color.r = (unsigned char)(*p >> 16);
            e.color.g = (unsigned char)(*p >> 8);
            e.color.b = (unsigned char)*p;
            e.color.a = 255;
            e.count = (*p & COUNT_FOLLOWS) != 0 ? p[1] : 1u;
            p += (*p & COUNT_FOLLOWS) != 0 ? 2 : 1;
            histogram.push_back(e);
        }
    }
    return !histogram.empty();
}

// Nearest palette colour of any pixel colour, by the squared distance in
// red, green and blue (what the PSNR measures); of equally near colours,
// the first. The palette is searched in order of green outwards from the
// pixel's green, stopping where green alone is farther than the best.
class NearestColour {
  public:
    explicit NearestColour(const std::vector<uint32_t> &palette) : palette_(palette)
    {
        for (uint32_t i = 0; i < palette.size(); i++)
            byGreen_.push_back(i);
        std::stable_sort(byGreen_.begin(), byGreen_.end(),
                         [&](uint32_t a, uint32_t b) { return green(palette_[a]) < green(palette_[b]); });
        for (uint32_t i : byGreen_)
            greens_.push_back(green(palette_[i]));
    }

    // `guess` (any index, best the answer for a similar colour) bounds the
    // search from the start; the answer does not depend on it.
    uint32_t of(uint32_t c, uint32_t guess) const
    {
        const int g = green(c);
        const size_t n = byGreen_.size();
        size_t up = (size_t)(std::lower_bound(greens_.begin(), greens_.end(), g) - greens_.begin());
        size_t down = up;
        uint32_t best = 0xFFFFFFFFu, bestIndex = 0;
        consider(c, guess, best, bestIndex);
        bool goUp = up < n, goDown = down > 0;
        while (goUp || goDown) {
            if (goUp) {
                const int dg = greens_[up] - g;
                if ((uint32_t)(dg * dg) > best)
                    goUp = false;
                else {
                    consider(c, byGreen_[up], best, bestIndex);
                    goUp = ++up < n;
                }
            }
            if (goDown) {
                const int dg = g - greens_[down - 1];
                if ((uint32_t)(dg * dg) > best)
                    goDown = false;
                else {
                    consider(c, byGreen_[down - 1], best, bestIndex);
                    goDown = --down > 0;
                }
            }
        }
        return bestIndex;
    }

  private:
    static int green(uint32_t c) { return (int)((c >> 8) & 0xFFu); }

    void consider(uint32_t c, uint32_t index, uint32_t &best, uint32_t &bestIndex) const
    {
        const uint32_t p = palette_[index];
        const int dr = (int)((c >> 16) & 0xFFu) - (int)((p >> 16) & 0xFFu);
        const int dg = (int)((c >> 8) & 0xFFu) - (int)((p >> 8) & 0xFFu);
        const int db = (int)(c & 0xFFu) - (int)(p & 0xFFu);
        const uint32_t d = (uint32_t)(dr * dr + dg * dg + db * db);
        if (d < best || (d == best && index < bestIndex)) {
            best = d;
            bestIndex = index;
        }
    }

    const std::vector<uint32_t> &palette_;
    std::vector<uint32_t> byGreen_;
    std::vector<int> greens_;
};

// libimagequant's progress (percent of the colour choice), passed on.
int reportProgress(float percent, void *userInfo)
{
    const std::function<void(unsigned)> *onProgress = (const std::function<void(unsigned)> *)userInfo;
    if (*onProgress)
        (*onProgress)(percent <= 0.0f ? 0u : percent >= 100.0f ? 100u : (unsigned)percent);
    return 1; // go on
}

// Hands libimagequant the histogram in pieces: it bounds the colours of
// its table by the square of the first piece's length, in an int.
bool addColours(liq_histogram *hist, liq_attr *attr, const std::vector<liq_histogram_entry> &histogram)
{
    const size_t PIECE = 32768;
    for (size_t at = 0; at < histogram.size(); at += PIECE) {
        const size_t n = std::min(PIECE, histogram.size() - at);
        if (liq_histogram_add_colors(hist, attr, histogram.data() + at, (int)n, 0.0) != LIQ_OK)
            return false;
    }
    return true;
}

// The palette libimagequant chooses for `histogram`, as 0xRRGGBB.
bool choosePalette(const std::vector<liq_histogram_entry> &histogram, uint32_t maxColours,
                   const std::function<void(unsigned)> &onProgress, std::vector<uint32_t> &palette)
{
    liq_attr *attr = liq_attr_create();
    if (attr == nullptr)
        return false;
    liq_attr_set_progress_callback(attr, reportProgress, (void *)&onProgress);
    liq_set_speed(attr, QUANTISER_SPEED);
    bool ok = false;
    liq_histogram *hist = nullptr;
    liq_result *result = nullptr;
    if (liq_set_max_colors(attr, maxColours < 2 ? 2 : (int)maxColours) == LIQ_OK &&
        (hist = liq_histogram_create(attr)) != nullptr &&
        addColours(hist, attr, histogram) && liq_histogram_quantize(hist, attr, &result) == LIQ_OK) {
        const liq_palette *p = liq_get_palette(result);
        palette.clear();
        for (unsigned i = 0; i < p->count; i++)
            palette.push_back(((uint32_t)p->entries[i].r << 16) | ((uint32_t)p->entries[i].g << 8) | p->entries[i].b);
        ok = !palette.empty();
    }
    if (result != nullptr)
        liq_result_destroy(result);
    if (hist != nullptr)
        liq_histogram_destroy(hist);
    liq_attr_destroy(attr);
    return ok;
}

} // namespace

bool quantiserAvailable() { return true; }

bool quantisePicture(const Picture &source, uint32_t maxColours, unsigned threads, std::vector<uint8_t> &indices,
                     std::vector<uint32_t> &palette, const std::function<void(unsigned)> &onProgress,
                     std::string &error)
{
    const uint32_t width = (uint32_t)source.width(), height = (uint32_t)source.height();
    if ((uint64_t)width * height > 0x7FFFFFFFu) {
        error = "image too large to quantise";
        return false;
    }
    threads = threads == 0 ? 1 : threads;
    std::vector<liq_histogram_entry> histogram;
    if (!countColours(source, threads, histogram) || !choosePalette(histogram, maxColours, onProgress, palette)) {
        error = "the colour quantiser failed on this image";
        return false;
    }
    std::vector<liq_histogram_entry>().swap(histogram);
    indices.assign((size_t)width * height, 0);
    const NearestColour nearest(palette);
    const uint32_t bands = (height + BAND_ROWS - 1) / BAND_ROWS;
    parallelFor(bands, threads, [&](unsigned b) {
        for (uint32_t y = b * BAND_ROWS; y < height && y < (b + 1) * BAND_ROWS; y++) {
            const uint8_t *row = source.pictureRow(y);
            uint8_t *out = indices.data() + (size_t)y * width;
            uint32_t last = 0xFFFFFFFFu, lastIndex = 0; // a pixel's match, the next one's guess
            for (uint32_t x = 0; x < width; x++) {
                const uint32_t c = colourAt(row, x);
                if (c != last) {
                    last = c;
                    lastIndex = nearest.of(c, lastIndex);
                }
                out[x] = (uint8_t)lastIndex;
            }
        }
    });
    return true;
}

#else

bool quantiserAvailable() { return false; }

bool quantisePicture(const Picture &, uint32_t maxColours, unsigned, std::vector<uint8_t> &, std::vector<uint32_t> &,
                     const std::function<void(unsigned)> &, std::string &error)
{
    error = "the image has more than " + std::to_string(maxColours) +
            " colours and this build of xwdtool cannot reduce colours (an X11 file of 24 bits per pixel "
            "keeps them all; the Linux xwdtool quantises)";
    return false;
}

#endif

} // namespace xwdtool
