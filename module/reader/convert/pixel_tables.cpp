#include "pixel_tables.h"

#include <string.h>

namespace {

const ChannelScale &channelOf(const PixelMasks &m, uint32_t c)
{
    return c == 0 ? m.blue : c == 1 ? m.green : m.red;
}

const ChannelLookup &lookupOf(const ColorMapLookups &l, uint32_t c)
{
    return c == 0 ? l.blue : c == 1 ? l.green : l.red;
}

// Entries of a channel's table: one per value of its field.
uint32_t channelEntries(const ChannelScale &c)
{
    return c.width == 0 ? 1u : 1u << c.width;
}

// Blue, green, red, 0 of `pixel`, channel by channel as the converters
// define it: scaled from the masks, or looked up in the colour map.
uint32_t colorOf(uint32_t pixel, const PixelMasks &m, const ColorMapLookups *lookups)
{
    if (lookups != nullptr)
        return lookUpBgr0(pixel, lookups);
    return (uint32_t)scaleChannel(pixel, &m.blue) | ((uint32_t)scaleChannel(pixel, &m.green) << 8) |
           ((uint32_t)scaleChannel(pixel, &m.red) << 16);
}

// A DirectColor byte's share: the entries of the channels whose field lies
// in byte s (a channel without a mask, whose entry 0 every pixel has, is
// byte 0's). Scaled colours have nothing to add for fields elsewhere, but
// looked-up ones do: index 0 has a colour of its own.
uint32_t lookedUpShare(uint32_t s, uint32_t v, const PixelMasks &masks, const ColorMapLookups &lookups)
{
    uint32_t share = 0;
    for (uint32_t c = 0; c < 3u; c++) {
        const ChannelScale &field = channelOf(masks, c);
        uint32_t byte = field.width == 0u ? 0u : field.shift / 8u;
        if (byte == s)
            share |= (uint32_t)lookUpChannel(v << (8u * s), &lookupOf(lookups, c)) << (8u * c);
    }
    return share;
}

} // namespace

bool channelsWithinBytes(const PixelMasks &masks)
{
    for (uint32_t c = 0; c < 3u; c++) {
        const ChannelScale &s = channelOf(masks, c);
        if (s.width != 0u && s.shift / 8u != (s.shift + s.width - 1u) / 8u)
            return false;
    }
    return true;
}

bool channelsFitTables(const PixelMasks &masks)
{
    for (uint32_t c = 0; c < 3u; c++)
        if (channelOf(masks, c).width > PIXEL_TABLE_MAX_FIELD_BITS)
            return false;
    return true;
}

uint32_t pixelLaneBlocks(const PixelMasks &masks)
{
    uint32_t widest = 0;
    for (uint32_t c = 0; c < 3u; c++)
        if (channelOf(masks, c).width > widest)
            widest = channelOf(masks, c).width;
    return widest <= 7u ? 1u : 1u << (widest - 7u);
}

uint32_t pixelTableBytes(PixelTableKind kind, const PixelMasks &masks)
{
    if (kind == PIXEL_TABLES_BYTES)
        return 4u * 256u * 4u;
    if (kind == PIXEL_TABLES_CHANNELS)
        return 4u * (channelEntries(masks.blue) + channelEntries(masks.green) + channelEntries(masks.red));
    if (kind == PIXEL_TABLES_LANES)
        return 3u * PIXEL_LANE_BLOCK * pixelLaneBlocks(masks);
    return 0u;
}

void buildPixelTables(PixelTableKind kind, const PixelMasks &masks, const ColorMapLookups *lookups, uint8_t *block,
                      PixelTables *tables)
{
    *tables = PixelTables{};
    uint32_t *out = reinterpret_cast<uint32_t *>(block);
    if (kind == PIXEL_TABLES_BYTES) {
        tables->share = out;
        for (uint32_t s = 0; s < 4u; s++)
            for (uint32_t v = 0; v < 256u; v++)
                out[256u * s + v] = lookups != nullptr ? lookedUpShare(s, v, masks, *lookups)
                                                       : colorOf(v << (8u * s), masks, nullptr);
        return;
    }
    if (kind == PIXEL_TABLES_LANES) {
        // DirectColor only. Entry i of a channel: the colour of field value
        // i (values beyond the field, which no pixel gives, repeat those
        // within it).
        if (lookups == nullptr)
            return;
        tables->lanes = block;
        tables->laneBlocks = pixelLaneBlocks(masks);
        uint32_t entries = PIXEL_LANE_BLOCK * tables->laneBlocks;
        for (uint32_t c = 0; c < 3u; c++) {
            const ChannelScale &s = channelOf(masks, c);
            for (uint32_t i = 0; i < entries; i++)
                block[entries * c + i] = lookUpChannel((i << s.shift) & s.mask, &lookupOf(*lookups, c));
        }
        return;
    }
    if (kind != PIXEL_TABLES_CHANNELS)
        return;
    // Each entry is the channel's share alone: its byte of the colour of
    // the pixel whose field holds the entry's index and nothing else.
    for (uint32_t c = 0; c < 3u; c++) {
        const ChannelScale &s = channelOf(masks, c);
        uint32_t entries = channelEntries(s);
        tables->channel[c] = out;
        tables->mask[c] = s.mask;
        tables->shift[c] = s.shift;
        for (uint32_t i = 0; i < entries; i++) {
            uint32_t pixel = (i << s.shift) & s.mask;
            uint32_t colour = lookups != nullptr ? (uint32_t)lookUpChannel(pixel, &lookupOf(*lookups, c)) << (8u * c)
                                                 : colorOf(pixel, masks, nullptr) & (0xFFu << (8u * c));
            out[i] = colour;
        }
        out += entries;
    }
}
