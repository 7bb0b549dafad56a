/*
 * Collects a picture's colours in a hash set, skipping runs of equal pixels, and sorts them once
 * the whole picture is read.
 */
#include "colour_census.h"

#include <algorithm>
#include <unordered_set>

namespace xwdtool {

bool listColours(const HostPicture &bitmap, uint32_t limit, std::vector<uint32_t> &colours)
{
    std::unordered_set<uint32_t> seen;
    const uint32_t width = (uint32_t)bitmap.width(), height = (uint32_t)bitmap.height();
    uint32_t last = 0xFFFFFFFFu; // no colour has this value
    for (uint32_t y = 0; y < height; y++) {
        const uint8_t *row = bitmap.storageRow(y);
        for (uint32_t x = 0; x < width; x++) {
            uint32_t c = pixelColour(row, x);
            if (c == last)
                continue;
            last = c;
            // The size is tested only when a colour is new: with a limit of 256, the 257th
            // distinct colour ends the scan.
            if (seen.insert(c).second && seen.size() > limit)
                return false;
        }
    }
    colours.assign(seen.begin(), seen.end());
    std::sort(colours.begin(), colours.end());
    return true;
}

} // namespace xwdtool
