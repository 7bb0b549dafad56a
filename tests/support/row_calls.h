// The module's row routines called on one row the way a load calls them,
// from a header or a format given in a few words: for the tests and the
// benchmarks, which reach the routines without planning a whole load.
#pragma once

#include <stdint.h>

#include <vector>

#include "module/records/status.h"
#include "module/reader/convert/pixel_converters.h"

// The converters of one format applied to one row, as a load of it would
// apply them (the processor's vector unit, the tables built for the call).
void pixelsRowToBgr0(const uint8_t *stored, uint8_t *host, uint32_t width, uint32_t bitsPerPixel,
                     uint32_t byteOrder, const PixelMasks *masks);
void pixelsRowRepack(const uint8_t *stored, uint8_t *host, uint32_t width, uint32_t bitsPerPixel,
                     uint32_t byteOrder, uint32_t depth);
void pixelValuesToBgr0(const uint8_t *values, uint8_t *host, uint32_t width, const PixelMasks *masks);

// bitmapRowIsOnlyBitReversed for a converted header.
bool bitmapRowIsOnlyBitReversed(const uint8_t *header);

// The steps of a converted header, applied to one row; FLT_ERR_FORMAT, the
// row untouched, when the header's bitmap unit cannot be put in order.
FltStatus normalizeZRow(uint8_t *rowBuffer, uint32_t rowLength, const uint8_t *header);
FltStatus normalizeBitmapRow(uint8_t *row, uint32_t rowLength, const uint8_t *header);

// A converted X11 header of one row layout (bitmap_pad 32, every other
// field 0), as the two above take it.
std::vector<uint8_t> rowLayoutHeader(uint32_t format, uint32_t bitsPerPixel, uint32_t byteOrder, uint32_t unit,
                                     uint32_t bitOrder);
