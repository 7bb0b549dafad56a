/*
 * Builds the host palette of an X10 file from its host-order header: from the file's colour map
 * when there is one, otherwise a standard grey or colour palette chosen by the display type. The
 * caller gets the palette and its entry count, and a null palette always comes with an error.
 */
#include "../xwd/color_entry.h"
#include "../xwd/header_fields.h"
#include "palette_builder.h"

FltStatus buildPaletteX10(const uint8_t *header, const uint8_t *colorMap, KrnPalette *palette, uint32_t *count)
{
    uint32_t ncolors = hdrGet16(header, X10_WINDOW_NCOLORS);
    uint32_t displayType = hdrGet32(header, X10_DISPLAY_TYPE);
    int32_t planes = (int32_t)hdrGet32(header, X10_DISPLAY_PLANES);
    uint8_t table[PALETTE_TABLE_ENTRIES * HOST_COLOR_ENTRY_BYTES];

    *count = ncolors;
    *palette = NULL;
    if (ncolors > PALETTE_TABLE_ENTRIES)
        return FLT_ERR_FORMAT; /* the driver keeps such counts away */

    if (colorMap != NULL) {
        for (uint32_t i = 0; i < ncolors; i++) {
            const uint8_t *e = colorMap + i * X10_COLOR_ENTRY_BYTES;
            /* Keeps the high byte of each intensity, 0xAB00 giving 0xAB, in the order blue, green,
               red, zero. */
            table[i * 4 + 0] = (uint8_t)(hdrGet16(e, X10_ENTRY_BLUE) >> 8);
            table[i * 4 + 1] = (uint8_t)(hdrGet16(e, X10_ENTRY_GREEN) >> 8);
            table[i * 4 + 2] = (uint8_t)(hdrGet16(e, X10_ENTRY_RED) >> 8);
            table[i * 4 + 3] = 0;
        }
        *palette = krnPaletteFromTable(table, (int32_t)ncolors);
    } else if (displayType <= 3u) {
        /* A standard palette announces the entries it has. */
        *palette = displayType <= 1u ? krnGreyPalette(planes) : krnColorPalette(planes);
        /* Replaces the header's count: 4 planes give 16 whatever ncolors says. */
        if (planes >= 1 && planes <= 8)
            *count = 1u << planes;
    } else {
        return FLT_ERR_FORMAT;
    }
    return *palette != NULL ? FLT_SUCCESS : FLT_ERR_FORMAT;
}
