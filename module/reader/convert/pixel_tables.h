// Tables of one load's pixel converter, built once per load (the plan says
// which, the driver obtains their block and fills it once the colour map
// is read), then looked up for every pixel: no channel is scaled, and no
// colour-map index is checked against the map, pixel by pixel.
//
// Byte tables: blue, green, red, 0 of a pixel is the OR of the shares of
// its bytes, share[s][v] being the colour of the pixel whose byte s (byte 0
// the least significant) is v and whose other bytes are 0. That holds for
// any masks, as each colour bit is a copy of one pixel bit (or 0), and for
// DirectColor when each channel's field lies within one byte.
// Channel tables (DirectColor with fields across bytes, 10-bit ones): the
// OR of each channel's entry for its field, 2^width entries per channel, 0
// beyond the colour map.
// Lane tables (DirectColor in AVX-512 code, from the colour-map lookups
// only): each channel's 8-bit colours
// alone, a byte per value of its field, in blocks of 128 (what one byte
// permute looks up): as many blocks for every channel as the widest field
// needs.
#ifndef XWD_READER_PIXEL_TABLES_H
#define XWD_READER_PIXEL_TABLES_H

#include <stdint.h>

#include "channel_scale.h"
#include "direct_color.h"

enum PixelTableKind : uint32_t {
    PIXEL_TABLES_NONE = 0,
    PIXEL_TABLES_BYTES,
    PIXEL_TABLES_CHANNELS,
    PIXEL_TABLES_LANES
};

// Entries of one byte permute's table.
constexpr uint32_t PIXEL_LANE_BLOCK = 128;

// Fields up to this wide get channel tables (3 x 4 KiB at most).
constexpr uint32_t PIXEL_TABLE_MAX_FIELD_BITS = 10;

struct PixelTables {
    const uint32_t *share;   // BYTES: 4 x 256 entries
    const uint32_t *channel[3]; // CHANNELS: blue, green, red, one after another
    uint32_t mask[3], shift[3]; // CHANNELS: the field of each
    const uint8_t *lanes;       // LANES: blue, green, red, laneBlocks x PIXEL_LANE_BLOCK bytes each
    uint32_t laneBlocks;        // LANES: 1, 2, 4 or 8
};

// Blocks of each channel's lane table for these masks (fields of at most
// PIXEL_TABLE_MAX_FIELD_BITS bits).
uint32_t pixelLaneBlocks(const PixelMasks &masks);

// The block a kind of tables needs for these masks.
uint32_t pixelTableBytes(PixelTableKind kind, const PixelMasks &masks);

// True when each channel's mask lies within one byte of the pixel (a
// channel without a mask too).
bool channelsWithinBytes(const PixelMasks &masks);

// True when every channel's field is at most PIXEL_TABLE_MAX_FIELD_BITS wide.
bool channelsFitTables(const PixelMasks &masks);

// Fills `block` (pixelTableBytes) and points `tables` into it: for
// TrueColor from the masks, for DirectColor (lookups not null) from the
// colour-map lookups.
void buildPixelTables(PixelTableKind kind, const PixelMasks &masks, const ColorMapLookups *lookups, uint8_t *block,
                      PixelTables *tables);

#endif
