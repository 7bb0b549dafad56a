#ifndef XWD_READER_PALETTE_BUILDER_H
#define XWD_READER_PALETTE_BUILDER_H

#include "../../records/status.h"
#include "../../kernel/zelkorn.h"

constexpr uint32_t HOST_COLOR_ENTRY_BYTES = 4u;
constexpr uint32_t PALETTE_TABLE_ENTRIES = 256u;

// Choose and build the bitmap's palette. `colorMap` is the converted
// colour map, or none when the file has none. `count` is written first, on
// every path.
FltStatus buildPaletteX11(const uint8_t *header, const uint8_t *colorMap, KrnPalette *palette, uint32_t *count);
FltStatus buildPaletteX10(const uint8_t *header, const uint8_t *colorMap, KrnPalette *palette, uint32_t *count);

#endif
