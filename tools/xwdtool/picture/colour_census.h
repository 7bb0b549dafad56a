// The distinct colours of a picture in memory, counted as its rows'
// colours are (RowColours), up to a limit.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/picture.h"
#include "picture/picture_rows.h"

namespace xwdtool {

// The distinct colours of `picture` as 0xRRGGBB in increasing order, and
// the pixels of each, when there are at most `limit` (1 to 256); false
// (the lists left empty) when there are more.
bool countPictureColours(const Picture &picture, uint32_t limit, std::vector<uint32_t> &colours,
                         std::vector<uint64_t> &counts);

} // namespace xwdtool
