/*
 * Feeds the stored rows as 32-bit pixels to one RowColours census and copies its lists out only
 * after the last row, so a refused row leaves both empty.
 */
#include "picture/colour_census.h"

namespace xwdtool {

bool countPictureColours(const Picture &picture, uint32_t limit, std::vector<uint32_t> &colours,
                         std::vector<uint64_t> &counts)
{
    DeliveredRowLayout bgr0;
    bgr0.bits = 32;
    RowColours census(bgr0, limit);
    colours.clear();
    counts.clear();
    for (uint32_t y = 0; y < (uint32_t)picture.height(); y++)
        if (!census.add(picture.storageRow(y), (uint32_t)picture.width()))
            return false;
    colours = census.colours();
    counts = census.counts();
    return true;
}

} // namespace xwdtool
