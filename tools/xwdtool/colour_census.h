// The distinct colours of a picture, counted up to a limit.
#pragma once

#include <cstdint>
#include <vector>

#include "host_picture.h"

namespace xwdtool {

// The distinct colours of `bitmap` as 0xRRGGBB in increasing order, when
// there are at most `limit`; false (and `colours` incomplete) when there
// are more.
bool listColours(const HostPicture &bitmap, uint32_t limit, std::vector<uint32_t> &colours);

// 0xRRGGBB of pixel x of a 32-bit blue, green, red, 0 row.
inline uint32_t pixelColour(const uint8_t *row, uint32_t x)
{
    return ((uint32_t)row[x * 4 + 2] << 16) | ((uint32_t)row[x * 4 + 1] << 8) | row[x * 4 + 0];
}

} // namespace xwdtool
