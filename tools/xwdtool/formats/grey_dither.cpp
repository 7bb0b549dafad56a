#include "formats/grey_dither.h"

#include <algorithm>

#include "picture/picture_rows.h"

namespace xwdtool {

namespace {

// Errors are carried in 1/256 of a grey step, so that the shares of
// 7, 3, 5 and 1 sixteenths lose little; the last share takes what the
// divisions leave, and no error is lost.
const int32_t UNIT = 256;

} // namespace

bool isGreyPicture(const Picture &bitmap)
{
    const uint32_t width = (uint32_t)bitmap.width(), height = (uint32_t)bitmap.height();
    for (uint32_t y = 0; y < height; y++) {
        const uint8_t *row = bitmap.storageRow(y);
        for (uint32_t x = 0; x < width; x++)
            if (!isGreyColour(pixelColour(row, x)))
                return false;
    }
    return true;
}

uint32_t greyLevel(uint32_t k, uint32_t levels)
{
    uint32_t v = (k * 255u + (levels - 1u) / 2u) / (levels - 1u);
    return (v << 16) | (v << 8) | v;
}

void ditherToGreyLevels(const Picture &source, uint32_t levels, std::vector<uint8_t> &indices)
{
    const uint32_t width = (uint32_t)source.width(), height = (uint32_t)source.height();
    indices.assign((size_t)width * height, 0);
    std::vector<int32_t> levelValue(levels);
    for (uint32_t k = 0; k < levels; k++)
        levelValue[k] = (int32_t)(greyLevel(k, levels) & 0xFFu) * UNIT;
    const int32_t step = 255 * UNIT / (int32_t)(levels - 1u);
    // Errors for this row and the next, one slot either side of the row.
    std::vector<int32_t> here(width + 2u, 0), below(width + 2u, 0);
    for (uint32_t y = 0; y < height; y++) {
        const uint8_t *in = source.pictureRow(y);
        uint8_t *out = indices.data() + (size_t)y * width;
        const bool leftToRight = (y & 1u) == 0;
        for (uint32_t i = 0; i < width; i++) {
            const uint32_t x = leftToRight ? i : width - 1u - i;
            const size_t slot = x + 1u; // here[slot] is pixel x
            int32_t value = (int32_t)luminance(pixelColour(in, x)) * UNIT + here[slot];
            int32_t k = (value + step / 2) / step;
            if (value < 0)
                k = 0;
            if (k > (int32_t)levels - 1)
                k = (int32_t)levels - 1;
            out[x] = (uint8_t)k;
            const int32_t error = value - levelValue[(size_t)k];
            const int32_t ahead = error * 7 / 16, behindBelow = error * 3 / 16, straightBelow = error * 5 / 16;
            const int32_t aheadBelow = error - ahead - behindBelow - straightBelow;
            const size_t next = leftToRight ? slot + 1u : slot - 1u, previous = leftToRight ? slot - 1u : slot + 1u;
            here[next] += ahead;
            below[previous] += behindBelow;
            below[slot] += straightBelow;
            below[next] += aheadBelow;
        }
        here.swap(below);
        std::fill(below.begin(), below.end(), 0);
    }
}

} // namespace xwdtool
