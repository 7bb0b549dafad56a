#include "normalize_row.h"

#include "../xwd/header_fields.h"
#include "bit_reverse.h"

static void swapUnits16(uint8_t *row, uint32_t length)
{
    for (uint32_t p = 0; p + 2u <= length; p += 2u) {
        uint8_t t = row[p];
        row[p] = row[p + 1u];
        row[p + 1u] = t;
    }
}

static void swapUnits32(uint8_t *row, uint32_t length)
{
    for (uint32_t p = 0; p + 4u <= length; p += 4u) {
        uint8_t t0 = row[p], t1 = row[p + 1u];
        row[p] = row[p + 3u];
        row[p + 1u] = row[p + 2u];
        row[p + 2u] = t1;
        row[p + 3u] = t0;
    }
}

static void reverseBits(uint8_t *row, uint32_t length)
{
    for (uint32_t i = 0; i < length; i++)
        row[i] = BIT_REVERSE[row[i]];
}

static void swapNibbles(uint8_t *row, uint32_t length)
{
    for (uint32_t i = 0; i < length; i++)
        row[i] = (uint8_t)((row[i] << 4) | (row[i] >> 4));
}

FltStatus normalizeBitmapRow(uint8_t *row, uint32_t rowLength, const uint8_t *header)
{
    uint32_t byteOrder = hdrGet32(header, X11_BYTE_ORDER);
    uint32_t bitOrder = hdrGet32(header, X11_BITMAP_BIT_ORDER);
    uint32_t unit = hdrGet32(header, X11_BITMAP_UNIT);

    /* Units are reversed only when the byte order of a unit and the bit
     * order disagree. Every whole unit of the row is reversed, the last
     * included; the bytes of a trailing part-unit stay where they are. */
    if (unit != 8u && byteOrder != bitOrder) {
        if (unit == 16u)
            swapUnits16(row, rowLength);
        else if (unit == 32u)
            swapUnits32(row, rowLength);
        else
            return FLT_ERR_FORMAT;
    }
    if (bitOrder == 0u)
        reverseBits(row, rowLength);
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
