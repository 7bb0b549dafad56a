// Reduction of a picture to a palette of a few colours (libimagequant),
// each pixel mapped to its nearest. Builds without it refuse with a
// message.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "picture/picture.h"

namespace xwdtool {

// True when this build can quantise.
bool quantiserAvailable();

// Chooses at most `maxColours` colours for `source` and maps every pixel
// to the nearest of them: `indices` gets width x height bytes, picture
// rows top first; `palette` the colours as 0xRRGGBB. `onProgress` is told
// how far it is, in percent, as the work goes on. False with `error`.
bool quantisePicture(const Picture &source, uint32_t maxColours, std::vector<uint8_t> &indices,
                     std::vector<uint32_t> &palette, const std::function<void(unsigned)> &onProgress,
                     std::string &error);

} // namespace xwdtool
