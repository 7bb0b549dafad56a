#ifndef XWD_READER_NORMALIZE_ROW_H
#define XWD_READER_NORMALIZE_ROW_H

#include "../entry/status.h"

/* Puts one stored X11 XYBitmap or ZPixmap row into the host's bit and
 * nibble order, in place: bitmap data (1-bit) is unit-swapped and
 * bit-reversed as its orders say, 4-bit pixels get the leftmost pixel in
 * the high nibble; wider pixels are left for the converters. */
FltStatus normalizeZRow(uint8_t *rowBuffer, uint32_t rowLength, const uint8_t *header);

/* Bitmap data: XYBitmap rows, 1-bit ZPixmap rows and XYPixmap plane rows.
 * Leaves the leftmost pixel in bit 7 of byte 0. */
FltStatus normalizeBitmapRow(uint8_t *row, uint32_t rowLength, const uint8_t *header);

/* True when normalizeBitmapRow would only reverse the bits of every byte
 * (LSBFirst bit order, no unit swap): rows that a reader may also take
 * as LSBFirst bitmap data, as stored. */
int bitmapRowIsOnlyBitReversed(const uint8_t *header);

#endif
