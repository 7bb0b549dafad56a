/*
 * Chooses a PNG row filter from sums of residue magnitudes, and writes a row's residues under a
 * given filter. The choosers only read the rows and return a filter; applyPngFilter then needs the
 * same row, row above and bpp, and computes the residues afresh over the whole row. Nothing is
 * kept between calls.
 */
#include "formats/png_filter.h"

#include <cstring>

namespace xwdtool {

namespace {

// Residues are differences modulo 256: 255 stands for -1 and counts 1, while 128 counts 128, the
// most there is.
inline uint32_t magnitude(uint8_t residue) { return residue < 128 ? residue : 256u - residue; }

// With a = 10, b = 20 and c = 12, p is 18 and the distances are 8, 2 and 6, so b is returned. Ties
// go to a, then b, as in PNG decoders; another order would corrupt the picture.
inline uint8_t paeth(int a, int b, int c)
{
    const int p = a + b - c;
    int pa = p - a, pb = p - b, pc = p - c;
    pa = pa < 0 ? -pa : pa;
    pb = pb < 0 ? -pb : pb;
    pc = pc < 0 ? -pc : pc;
    return (uint8_t)(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

} // namespace

PngFilter chooseNoneOrUp(const uint8_t *row, const uint8_t *above, size_t bytes)
{
    if (above == nullptr)
        return FILTER_NONE;
    uint32_t none = 0, up = 0;
    for (size_t i = 0; i < bytes; i += 4) {
        none += magnitude(row[i]);
        up += magnitude((uint8_t)(row[i] - above[i]));
    }
    return up < none ? FILTER_UP : FILTER_NONE;
}

PngFilter choosePngFilter(const uint8_t *row, const uint8_t *above, size_t bytes, unsigned bpp, size_t step)
{
    if (step == 0)
        step = 1;
    // Returning here also puts up ahead of lower-numbered filters that would tie with it, such as
    // none on a row of zeros.
    if (above != nullptr && std::memcmp(row, above, bytes) == 0)
        return FILTER_UP;
    uint32_t sums[5] = {0, 0, 0, 0, 0};
    // At step 4, 3-byte pixels are sampled at bytes 0, 4 and 8, so in channels 0, 1 and 2 in turn.
    for (size_t i = 0; i < bytes; i += step) {
        const int x = row[i];
        const int a = i >= bpp ? row[i - bpp] : 0;
        const int b = above != nullptr ? above[i] : 0;
        const int c = above != nullptr && i >= bpp ? above[i - bpp] : 0;
        sums[0] += magnitude((uint8_t)x);
        sums[1] += magnitude((uint8_t)(x - a));
        sums[2] += magnitude((uint8_t)(x - b));
        sums[3] += magnitude((uint8_t)(x - ((a + b) >> 1)));
        sums[4] += magnitude((uint8_t)(x - paeth(a, b, c)));
    }
    // Ties go to the simpler filter (the lower number).
    unsigned best = 0;
    for (unsigned f = 1; f < 5; f++)
        if (sums[f] < sums[best])
            best = f;
    return (PngFilter)best;
}

// `out` must not overlap `row`: the loops read row[i - bpp] unfiltered after out[i - bpp] is
// written.
void applyPngFilter(PngFilter filter, const uint8_t *row, const uint8_t *above, size_t bytes, unsigned bpp,
                    uint8_t *out)
{
    // With zeros above (the first row) up is none, average halves the
    // left byte and Paeth is sub.
    const size_t lead = bpp < bytes ? bpp : bytes;
    switch (filter) {
    case FILTER_NONE:
        std::memcpy(out, row, bytes);
        return;
    case FILTER_SUB:
        // The first pixel has no left neighbour and stays raw; `lead` ends the copy in time when
        // the row is shorter than bpp.
        std::memcpy(out, row, lead);
        for (size_t i = bpp; i < bytes; i++)
            out[i] = (uint8_t)(row[i] - row[i - bpp]);
        return;
    case FILTER_UP:
        if (above == nullptr) {
            std::memcpy(out, row, bytes);
            return;
        }
        for (size_t i = 0; i < bytes; i++)
            out[i] = (uint8_t)(row[i] - above[i]);
        return;
    case FILTER_AVERAGE:
        if (above == nullptr) {
            std::memcpy(out, row, lead);
            for (size_t i = bpp; i < bytes; i++)
                out[i] = (uint8_t)(row[i] - (row[i - bpp] >> 1));
            return;
        }
        for (size_t i = 0; i < lead; i++)
            out[i] = (uint8_t)(row[i] - (above[i] >> 1));
        for (size_t i = bpp; i < bytes; i++)
            out[i] = (uint8_t)(row[i] - ((row[i - bpp] + above[i]) >> 1));
        return;
    case FILTER_PAETH:
        if (above == nullptr) {
            applyPngFilter(FILTER_SUB, row, nullptr, bytes, bpp, out);
            return;
        }
        for (size_t i = 0; i < lead; i++)
            out[i] = (uint8_t)(row[i] - above[i]); // a and c are 0: Paeth picks b
        for (size_t i = bpp; i < bytes; i++)
            out[i] = (uint8_t)(row[i] - paeth(row[i - bpp], above[i], above[i - bpp]));
        return;
    }
}

} // namespace xwdtool
