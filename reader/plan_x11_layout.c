#include "x11_layout.h"

#include <stdbool.h>

#include "../xwd/checked_math.h"
#include "../xwd/header_fields.h"
#include "direct_color.h"
#include "pixel_converters.h"

static bool isPixelWidth(uint32_t bpp)
{
    return bpp == 1u || bpp == 4u || bpp == 8u || bpp == 16u || bpp == 24u || bpp == 32u;
}

static X11RowKind zPixmapRowKind(const X11Layout *l)
{
    if (l->bitsPerPixel == 1u)
        return X11_ROW_BITMAP;
    if (l->depth > 8u) {
        if (l->directColor)
            return X11_ROW_DIRECTCOLOR;
        if (l->bitsPerPixel == 32u && l->byteOrder == 0u && pixelMasksAre888(&l->masks))
            return X11_ROW_PASSTHROUGH;
        return X11_ROW_TRUECOLOR;
    }
    if (l->bitsPerPixel == 4u && l->depth == 4u)
        return X11_ROW_NIBBLES;
    if (l->bitsPerPixel == 8u && l->depth == 8u)
        return X11_ROW_BYTES;
    return X11_ROW_REPACK;
}

FltStatus planX11Layout(const uint8_t *header, X11Layout *l)
{
    l->format = hdrGet32(header, X11_PIXMAP_FORMAT);
    l->width = hdrGet32(header, X11_PIXMAP_WIDTH);
    l->height = hdrGet32(header, X11_PIXMAP_HEIGHT);
    l->depth = hdrGet32(header, X11_PIXMAP_DEPTH);
    l->bitsPerPixel = hdrGet32(header, X11_BITS_PER_PIXEL);
    l->bytesPerLine = hdrGet32(header, X11_BYTES_PER_LINE);
    l->byteOrder = hdrGet32(header, X11_BYTE_ORDER);
    l->masks = makePixelMasks(hdrGet32(header, X11_RED_MASK), hdrGet32(header, X11_GREEN_MASK),
                              hdrGet32(header, X11_BLUE_MASK));
    l->announcedBits = l->depth <= 8u ? l->depth : 32u;
    /* Up to 8 bits the palette carries the colour-map lookups. */
    l->directColor = l->depth > 8u && usesDirectColorLookup(header);
    l->lookupBytes = l->directColor ? directColorTableBytes(header) : 0u;

    if (l->depth == 0u || l->depth > 32u)
        return FLT_ERR_FORMAT;
    if (l->format == XY_BITMAP && l->depth != 1u)
        return FLT_ERR_FORMAT;

    /* The image data, and for XYPixmap the last plane row, must lie at
     * offsets a 32-bit signed seek reaches. ncolors <= 65536 here. */
    uint64_t dataOffset = (uint64_t)hdrGet32(header, X11_HEADER_SIZE) + 12u * (uint64_t)hdrGet32(header, X11_NCOLORS);
    if (dataOffset > XWD_MAX_FILE_OFFSET)
        return FLT_ERR_FORMAT;
    l->dataOffset = (uint32_t)dataOffset;

    /* Stored pixels of one row must fit in bytes_per_line. */
    uint32_t storedBits = l->format == Z_PIXMAP ? l->bitsPerPixel : 1u;
    if (l->format == Z_PIXMAP && (!isPixelWidth(l->bitsPerPixel) || l->bitsPerPixel < l->depth))
        return FLT_ERR_FORMAT;
    if (((uint64_t)l->width * storedBits + 7u) / 8u > l->bytesPerLine)
        return FLT_ERR_FORMAT;
    if (l->bytesPerLine > XWD_MAX_BLOCK_BYTES)
        return FLT_ERR_FORMAT;
    if (!checkedBlockRowBytes(l->width, l->announcedBits, &l->hostRowBytes))
        return FLT_ERR_FORMAT;

    if (l->format == XY_PIXMAP) {
        /* Row j of plane k starts at dataOffset + (k * height + j) *
         * bytes_per_line; the last row of the last plane starts furthest. */
        uint64_t lastPlaneRow = (uint64_t)l->depth * l->height - 1u; /* below 2^37 */
        if (lastPlaneRow != 0u && l->bytesPerLine > (XWD_MAX_FILE_OFFSET - dataOffset) / lastPlaneRow)
            return FLT_ERR_FORMAT;
    } else {
        l->rowKind = l->format == XY_BITMAP ? X11_ROW_BITMAP : zPixmapRowKind(l);
    }

    /* The first row the decoder reads: row 0, or for XYPixmap row 0 of
     * the last plane (no further than the row checked above). */
    uint64_t firstRowStart = dataOffset;
    if (l->format == XY_PIXMAP)
        firstRowStart += (uint64_t)(l->depth - 1u) * l->height * l->bytesPerLine;
    uint64_t firstRowEnd = firstRowStart + l->bytesPerLine - 1u;
    if (firstRowEnd > XWD_MAX_FILE_OFFSET)
        return FLT_ERR_FORMAT;
    l->firstRowEnd = (uint32_t)firstRowEnd;
    return FLT_SUCCESS;
}
