// Putting stored X11 rows into the host's bit and nibble order, in place.
// The step for a file is chosen once, from its header, and applied to
// every row.
#ifndef XWD_READER_NORMALIZE_ROW_H
#define XWD_READER_NORMALIZE_ROW_H

#include <stdint.h>

// Converts one row of `length` bytes in place.
using RowStep = void (*)(uint8_t *row, uint32_t length);

// Bitmap data (XYBitmap rows, 1-bit ZPixmap rows and XYPixmap plane rows):
// units are reversed when their byte order and the bit order disagree,
// then the bits of every byte for LSBFirst bit order, leaving the leftmost
// pixel in bit 7 of byte 0. A unit other than 8, 16 or 32 cannot be
// reversed: where byte_order is not MSBFirst its bytes are taken in the
// order stored (no reordering is needed there),
// else there is no step (null), and the layout is refused.
RowStep chooseBitmapRowStep(uint32_t byteOrder, uint32_t bitOrder, uint32_t unit);

// ZPixmap and XYBitmap rows: bitmap data as above (null when refused);
// 4-bit pixels get the leftmost pixel in the high nibble; wider pixels are
// left for the converters.
RowStep chooseZRowStep(uint32_t format, uint32_t bitsPerPixel, uint32_t byteOrder, uint32_t bitOrder,
                       uint32_t unit);

// True when the bitmap step only reverses the bits of every byte (LSBFirst
// bit order, no unit swap): rows a reader may also take as LSBFirst bitmap
// data, as stored.
bool bitmapRowIsOnlyBitReversed(uint32_t byteOrder, uint32_t bitOrder, uint32_t unit);

#endif
