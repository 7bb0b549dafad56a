/*
 * Chooses and builds the palette of an X11 file from its host-order header and optional colour
 * map. Files of up to 8 bits get 2^depth entries, computed in a local table from DirectColor
 * lookups, channel masks or the colour map, or else a standard palette that fits the visual class.
 * The first case that applies wins, so the order of the tests matters.
 */
#include <string.h>

#include "../xwd/color_entry.h"
#include "../xwd/header_fields.h"
#include "channel_scale.h"
#include "direct_color.h"
#include "palette_builder.h"

/* Entry p is the colour the masks give pixel p. */
static void fillTableFromMasks(uint8_t *table, uint32_t count, const uint8_t *header)
{
    PixelMasks m = makePixelMasks(hdrGet32(header, X11_RED_MASK), hdrGet32(header, X11_GREEN_MASK),
                                  hdrGet32(header, X11_BLUE_MASK));
    for (uint32_t p = 0; p < count; p++) {
        table[p * 4 + 0] = scaleChannel(p, &m.blue);
        table[p * 4 + 1] = scaleChannel(p, &m.green);
        table[p * 4 + 2] = scaleChannel(p, &m.red);
        table[p * 4 + 3] = 0;
    }
}

/* DirectColor: entry p from the colour-map entries its subfields index. */
static void fillTableFromDirectColorMap(uint8_t *table, uint32_t count, const uint8_t *header,
                                        const uint8_t *colorMap)
{
    for (uint32_t p = 0; p < count; p++) {
        uint32_t bgr0 = directColorFromMap(p, header, colorMap);
        /* The packed colour holds blue in its low byte, green in the next and red in bits 16 to
           23, so it unpacks straight into table order. */
        table[p * 4 + 0] = (uint8_t)bgr0;
        table[p * 4 + 1] = (uint8_t)(bgr0 >> 8);
        table[p * 4 + 2] = (uint8_t)(bgr0 >> 16);
        table[p * 4 + 3] = 0;
    }
}

/* The upper byte of each 16-bit intensity; entries past a short colour
 * map stay black. */
static void fillTableFromColorMap(uint8_t *table, uint32_t count, const uint8_t *colorMap, uint32_t ncolors)
{
    /* Clearing first also sets the fourth byte of every entry, which the loop below does not
       write. */
    memset(table, 0, count * HOST_COLOR_ENTRY_BYTES);
    /* The smaller count bounds both arrays: at depth 4 a map of 10 colours leaves entries 10 to 15
       black, and one of 256 has only its first 16 read. */
    uint32_t n = ncolors < count ? ncolors : count;
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t *e = colorMap + i * X11_COLOR_ENTRY_BYTES;
        table[i * 4 + 0] = (uint8_t)(hdrGet16(e, X11_ENTRY_BLUE) >> 8);
        table[i * 4 + 1] = (uint8_t)(hdrGet16(e, X11_ENTRY_GREEN) >> 8);
        table[i * 4 + 2] = (uint8_t)(hdrGet16(e, X11_ENTRY_RED) >> 8);
    }
}

/* Success does not promise a palette: deeper files return a null one with a count of 0, so callers
   must test the pointer as well as the status. */
FltStatus buildPaletteX11(const uint8_t *header, const uint8_t *colorMap, KrnPalette *palette, uint32_t *count)
{
    uint32_t depth = hdrGet32(header, X11_PIXMAP_DEPTH);
    uint32_t visual = hdrGet32(header, X11_VISUAL_CLASS);
    uint8_t table[PALETTE_TABLE_ENTRIES * HOST_COLOR_ENTRY_BYTES];

    *count = (depth >= 1u && depth <= 8u) ? (1u << depth) : 0u;
    *palette = NULL;

    if (hdrGet32(header, X11_PIXMAP_FORMAT) == XY_BITMAP) {
        *palette = krnGreyPalette(1);
    } else if (depth > 8u) {
        /* Pixels reach the host as colours; a colour map is not needed. */
        return FLT_SUCCESS;
    } else if (colorMap != NULL && usesDirectColorLookup(header)) {
        /* Tested before the masks, because here the subfields of a pixel are indexes into the map
           and not intensities. */
        fillTableFromDirectColorMap(table, *count, header, colorMap);
        *palette = krnPaletteFromTable(table, (int32_t)*count);
    } else if ((visual == TRUE_COLOR || visual == DIRECT_COLOR) &&
               (hdrGet32(header, X11_RED_MASK) | hdrGet32(header, X11_GREEN_MASK) | hdrGet32(header, X11_BLUE_MASK))) {
        /* Needs at least one nonzero mask; with all three zero, these visuals fall through to the
           colour map. */
        fillTableFromMasks(table, *count, header);
        *palette = krnPaletteFromTable(table, (int32_t)*count);
    } else if (colorMap != NULL) {
        fillTableFromColorMap(table, *count, colorMap, hdrGet32(header, X11_NCOLORS));
        *palette = krnPaletteFromTable(table, (int32_t)*count);
    } else if (visual == STATIC_GRAY || visual == GRAY_SCALE) {
        *palette = krnGreyPalette((int32_t)depth);
    } else if (visual == STATIC_COLOR || visual == PSEUDO_COLOR) {
        *palette = krnColorPalette((int32_t)depth);
    } else {
        /* Reached without a colour map when a TrueColor or DirectColor header has no masks, or
           when the visual class is above 5; the palette stays null. */
        return FLT_SUCCESS;
    }
    /* A kernel call that yields no palette is reported as a format error. */
    return *palette != NULL ? FLT_SUCCESS : FLT_ERR_FORMAT;
}
