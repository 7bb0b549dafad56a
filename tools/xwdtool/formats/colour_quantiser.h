// Reduction of a picture to a palette of a few colours, chosen by
// libimagequant from the picture's histogram, each pixel mapped to its
// nearest. Builds without it refuse with a message.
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
// rows top first; `palette` the colours as 0xRRGGBB. The histogram and
// the mapping run on up to `threads` threads; the result does not depend
// on their number. `onProgress` is told how far it is, in percent, as the
// work goes on. False with `error`.
bool quantisePicture(const Picture &source, uint32_t maxColours, unsigned threads, std::vector<uint8_t> &indices,
                     std::vector<uint32_t> &palette, const std::function<void(unsigned)> &onProgress,
                     std::string &error);

} // namespace xwdtool
