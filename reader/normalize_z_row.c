#include "normalize_row.h"

#include <string.h>

#include "../xwd/header_fields.h"
#include "bit_reverse.h"
#include "row_words.h"

/* Rows are converted a 32-bit word at a time; the bytes after the last
 * whole word go through the same steps one by one. */

/* Exchanges the two bytes of each 16-bit half. */
static inline uint32_t swapHalves(uint32_t w)
{
    return ((w & 0x00FF00FFu) << 8) | ((w >> 8) & 0x00FF00FFu);
}

static inline uint32_t swapByteNibbles(uint32_t w)
{
    return ((w >> 4) & 0x0F0F0F0Fu) | ((w & 0x0F0F0F0Fu) << 4);
}

/* Reverses the bits of each of the four bytes. */
static inline uint32_t reverseByteBits(uint32_t w)
{
    w = ((w >> 1) & 0x55555555u) | ((w & 0x55555555u) << 1);
    w = ((w >> 2) & 0x33333333u) | ((w & 0x33333333u) << 2);
    return swapByteNibbles(w);
}

/* Every whole unit of the row is reversed, the last included; the bytes
 * of a trailing part-unit stay where they are. `unit` is 8 (no swap), 16
 * or 32. With `reverse`, the bits of every byte of the row are reversed
 * too. One pass over the row; called with constant arguments, so each
 * combination gets a loop of its own. */
static inline void swapAndReverse(uint8_t *row, uint32_t length, uint32_t unit, int reverse)
{
    uint32_t p = 0;
    for (; p + 8u <= length; p += 8u) {
        uint32_t a = loadWord(row + p), b = loadWord(row + p + 4u);
        if (unit == 16u) {
            a = swapHalves(a);
            b = swapHalves(b);
        } else if (unit == 32u) {
            a = swapWord(a);
            b = swapWord(b);
        }
        if (reverse) {
            a = reverseByteBits(a);
            b = reverseByteBits(b);
        }
        storeWord(row + p, a);
        storeWord(row + p + 4u, b);
    }
    for (; p + 4u <= length; p += 4u) {
        uint32_t w = loadWord(row + p);
        if (unit == 16u)
            w = swapHalves(w);
        else if (unit == 32u)
            w = swapWord(w);
        if (reverse)
            w = reverseByteBits(w);
        storeWord(row + p, w);
    }
    if (unit == 16u && p + 2u <= length) {
        uint8_t t = row[p];
        row[p] = row[p + 1u];
        row[p + 1u] = t;
    }
    if (reverse) {
        for (; p < length; p++)
            row[p] = BIT_REVERSE[row[p]];
    }
}

static void swapNibbles(uint8_t *row, uint32_t length)
{
    uint32_t p = 0;
    for (; p + 4u <= length; p += 4u)
        storeWord(row + p, swapByteNibbles(loadWord(row + p)));
    for (; p < length; p++)
        row[p] = (uint8_t)((row[p] << 4) | (row[p] >> 4));
}

int bitmapRowIsOnlyBitReversed(const uint8_t *header)
{
    uint32_t unit = hdrGet32(header, X11_BITMAP_UNIT);
    uint32_t bitOrder = hdrGet32(header, X11_BITMAP_BIT_ORDER);
    return bitOrder == 0u && (unit == 8u || hdrGet32(header, X11_BYTE_ORDER) == bitOrder);
}

FltStatus normalizeBitmapRow(uint8_t *row, uint32_t rowLength, const uint8_t *header)
{
    uint32_t byteOrder = hdrGet32(header, X11_BYTE_ORDER);
    uint32_t bitOrder = hdrGet32(header, X11_BITMAP_BIT_ORDER);
    uint32_t unit = hdrGet32(header, X11_BITMAP_UNIT);

    /* Units are reversed only when the byte order of a unit and the bit
     * order disagree. */
    uint32_t swapUnit = 8u;
    if (unit != 8u && byteOrder != bitOrder) {
        if (unit != 16u && unit != 32u)
            return FLT_ERR_FORMAT;
        swapUnit = unit;
    }
    int reverse = bitOrder == 0u;
    if (swapUnit == 16u)
        reverse ? swapAndReverse(row, rowLength, 16u, 1) : swapAndReverse(row, rowLength, 16u, 0);
    else if (swapUnit == 32u)
        reverse ? swapAndReverse(row, rowLength, 32u, 1) : swapAndReverse(row, rowLength, 32u, 0);
    else if (reverse)
        swapAndReverse(row, rowLength, 8u, 1);
    return FLT_SUCCESS;
}

FltStatus normalizeZRow(uint8_t *rowBuffer, uint32_t rowLength, const uint8_t *header)
{
    uint32_t format = hdrGet32(header, X11_PIXMAP_FORMAT);
    uint32_t bitsPerPixel = hdrGet32(header, X11_BITS_PER_PIXEL);

    if (format == XY_BITMAP || bitsPerPixel == 1u)
        return normalizeBitmapRow(rowBuffer, rowLength, header);
    /* With LSBFirst bit order the leftmost 4-bit pixel is the low nibble. */
    if (bitsPerPixel == 4u && hdrGet32(header, X11_BITMAP_BIT_ORDER) == 0u)
        swapNibbles(rowBuffer, rowLength);
    return FLT_SUCCESS;
}
