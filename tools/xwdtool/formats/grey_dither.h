// Pictures reduced to evenly spaced grey levels by error diffusion: the
// black and white bitmap of a colour or grey picture (as netpbm's pgmtopbm
// and ImageMagick's -monochrome make one), and the grey ramp of a few
// levels for a grey picture with more greys than a palette holds.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/picture.h"

namespace xwdtool {

// Luminance of 0xRRGGBB, 0 to 255: 0.299 R + 0.587 G + 0.114 B, rounded
// (ITU-R BT.601, as ppmtopgm weighs the channels).
inline uint32_t luminance(uint32_t rgb)
{
    return (299u * (rgb >> 16) + 587u * ((rgb >> 8) & 0xFFu) + 114u * (rgb & 0xFFu) + 500u) / 1000u;
}

// True when every pixel of `bitmap` has red, green and blue equal.
bool isGreyPicture(const Picture &bitmap);

// The grey of level k of `levels` (2 to 256) evenly spaced from black to
// white, as 0xRRGGBB: k x 255 / (levels - 1), rounded.
uint32_t greyLevel(uint32_t k, uint32_t levels);

// Maps every pixel's luminance to one of `levels` evenly spaced greys
// (level 0 black, levels - 1 white) with Floyd-Steinberg error diffusion,
// rows walked alternately left to right and right to left. `indices` gets
// width x height levels, picture rows top first.
void ditherToGreyLevels(const Picture &source, uint32_t levels, std::vector<uint8_t> &indices);

} // namespace xwdtool
