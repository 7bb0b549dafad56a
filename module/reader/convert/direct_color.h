// Deep pixels through the colour map. In a DirectColor image the subfield
// of each channel, selected by its mask, is an index into the colour map,
// and that entry's red, green or blue is the channel's intensity. In an
// image of a colour-map class (StaticGray, GrayScale, StaticColor,
// PseudoColor) the whole pixel value is the index of its entry: the same
// lookups, with each channel's mask covering the depth. An index at or
// beyond ncolors gives 0 for that channel.
#ifndef XWD_READER_DIRECT_COLOR_H
#define XWD_READER_DIRECT_COLOR_H

#include <stdint.h>

#include "channel_scale.h"

// One channel: `size` intensities, indexed by (pixel & mask) >> shift.
struct ChannelLookup {
    const uint8_t *intensity;
    uint32_t size;
    uint32_t mask;
    uint32_t shift;
};

struct ColorMapLookups {
    ChannelLookup red, green, blue;
};

// True when the header's pixels are to be looked up in its colour map
// channel by channel: a DirectColor visual with a colour map and at least
// one mask set.
bool usesDirectColorLookup(const uint8_t *header);

// Bytes of the one block that holds the three tables: each channel's
// table has an entry per subfield value its mask allows, at most ncolors
// (so at most 3 x 65536 bytes).
uint32_t colorMapLookupBytes(uint32_t ncolors, const PixelMasks &masks);

// Blue, green, red, 0 of pixel p straight from the converted colour map,
// for palettes (depths up to 8).
uint32_t directColorFromMap(uint32_t pixel, const uint8_t *header, const uint8_t *colorMap);

// Fills `block` (colorMapLookupBytes bytes) from the `ncolors` entries of
// the converted colour map and points the lookups into it.
void buildColorMapLookups(const uint8_t *colorMap, uint32_t ncolors, const PixelMasks &masks, uint8_t *block,
                          ColorMapLookups *lookups);

inline uint8_t lookUpChannel(uint32_t pixel, const ChannelLookup *c)
{
    uint32_t index = (pixel & c->mask) >> c->shift;
    return index < c->size ? c->intensity[index] : 0u;
}

// Blue, green, red, 0 of one pixel.
inline uint32_t lookUpBgr0(uint32_t pixel, const ColorMapLookups *l)
{
    return (uint32_t)lookUpChannel(pixel, &l->blue) | ((uint32_t)lookUpChannel(pixel, &l->green) << 8) |
           ((uint32_t)lookUpChannel(pixel, &l->red) << 16);
}

#endif
