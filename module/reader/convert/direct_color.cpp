/*
 * Turns colour-map entries into 8-bit channel intensities, either for a single pixel or as three
 * tables laid end to end in a block the caller supplies. The block is sized with
 * colorMapLookupBytes and then filled by buildColorMapLookups, which must get the same ncolors and
 * masks for the tables to fit. The lookups point into that block, so it has to outlive them.
 */
#include "direct_color.h"

#include "../../xwd/color_entry.h"
#include "../../xwd/header_fields.h"

namespace {

// Entries a channel's table needs: one per subfield value, no more than
// the colour map holds.
uint32_t channelTableSize(uint32_t mask, uint32_t ncolors)
{
    ChannelScale c = makeChannelScale(mask);
    // Summed in 64 bits because a mask of 0xFFFFFFFF gives 2^32 values, which would wrap to 0.
    // Mask 0x7C00 shifts down to 0x1F and gives 32; mask 0 gives 1, so that channel reads entry 0
    // for every pixel.
    uint64_t values = (uint64_t)(mask >> c.shift) + 1u;
    return values < ncolors ? (uint32_t)values : ncolors;
}

uint8_t *fillChannel(ChannelLookup *c, uint32_t mask, uint32_t ncolors, const uint8_t *colorMap,
                     uint32_t component, uint8_t *table)
{
    c->mask = mask;
    c->shift = makeChannelScale(mask).shift;
    c->size = channelTableSize(mask, ncolors);
    c->intensity = table;
    // The upper byte of the entry's 16-bit intensity.
    for (uint32_t i = 0; i < c->size; i++)
        table[i] = (uint8_t)(recGetU16(colorMap + i * X11_COLOR_ENTRY_BYTES, component) >> 8);
    // The first byte past this table, where the next channel's table starts.
    return table + c->size;
}

uint32_t componentFromMap(uint32_t pixel, uint32_t mask, uint32_t ncolors, const uint8_t *colorMap,
                          uint32_t component)
{
    uint32_t index = (pixel & mask) >> makeChannelScale(mask).shift;
    // Checked before the read, since a mask can select more values than the map holds: mask 0xFF
    // reaches 255 even with 16 entries.
    if (index >= ncolors)
        return 0u;
    return (uint32_t)(recGetU16(colorMap + index * X11_COLOR_ENTRY_BYTES, component) >> 8);
}

} // namespace

bool usesDirectColorLookup(const uint8_t *header)
{
    return recGetU32(header, X11_VISUAL_CLASS) == DIRECT_COLOR && recGetU32(header, X11_NCOLORS) != 0u &&
           (recGetU32(header, X11_RED_MASK) | recGetU32(header, X11_GREEN_MASK) | recGetU32(header, X11_BLUE_MASK)) != 0u;
}

uint32_t colorMapLookupBytes(uint32_t ncolors, const PixelMasks &masks)
{
    return channelTableSize(masks.red.mask, ncolors) + channelTableSize(masks.green.mask, ncolors) +
           channelTableSize(masks.blue.mask, ncolors);
}

uint32_t directColorFromMap(uint32_t pixel, const uint8_t *header, const uint8_t *colorMap)
{
    uint32_t ncolors = recGetU32(header, X11_NCOLORS);
    return componentFromMap(pixel, recGetU32(header, X11_BLUE_MASK), ncolors, colorMap, X11_ENTRY_BLUE) |
           componentFromMap(pixel, recGetU32(header, X11_GREEN_MASK), ncolors, colorMap, X11_ENTRY_GREEN) << 8 |
           componentFromMap(pixel, recGetU32(header, X11_RED_MASK), ncolors, colorMap, X11_ENTRY_RED) << 16;
}

void buildColorMapLookups(const uint8_t *colorMap, uint32_t ncolors, const PixelMasks &masks, uint8_t *block,
                          ColorMapLookups *l)
{
    block = fillChannel(&l->red, masks.red.mask, ncolors, colorMap, X11_ENTRY_RED, block);
    block = fillChannel(&l->green, masks.green.mask, ncolors, colorMap, X11_ENTRY_GREEN, block);
    fillChannel(&l->blue, masks.blue.mask, ncolors, colorMap, X11_ENTRY_BLUE, block);
}
