#include <string.h>

#include "../kernel/zelkorn.h"
#include "../xwd/header_fields.h"
#include "../xwd/swap_header.h"
#include "save_request.h"
#include "writers.h"

/* 32 - 8 * (width mod 4, signed), with 24 stored as 8. */
static uint32_t bitmapPadForWidth(int32_t width)
{
    int32_t r = width - 4 * (width / 4);
    int32_t pad = 32 - 8 * r;
    return pad == 24 ? 8u : (uint32_t)pad;
}

FltStatus writeX11Header(const void *request, const void *preparedBitmap, int32_t fileHandle)
{
    int32_t bits = saveRequestBitsPerPixel(request);
    if (!isWritableDepth(bits))
        return FLT_ERR_BITS_PER_PIXEL;

    int32_t width = bitmapField(preparedBitmap, BITMAP_WIDTH);
    int32_t height = bitmapField(preparedBitmap, BITMAP_HEIGHT);
    uint32_t depth = bits <= 8 ? (uint32_t)bits : 32u;
    uint32_t ncolors = x11ColorMapEntries(bits);

    uint8_t record[X11_WRITTEN_HEADER_BYTES];
    memset(record, 0, sizeof record);
    hdrSet32(record, X11_HEADER_SIZE, X11_WRITTEN_HEADER_BYTES);
    hdrSet32(record, X11_FILE_VERSION, 7u);
    hdrSet32(record, X11_PIXMAP_FORMAT, Z_PIXMAP);
    hdrSet32(record, X11_PIXMAP_DEPTH, depth);
    hdrSet32(record, X11_PIXMAP_WIDTH, (uint32_t)width);
    hdrSet32(record, X11_PIXMAP_HEIGHT, (uint32_t)height);
    /* Both orders MSBFirst below 32 bits, so every reader agrees on the
     * nibble order of 4-bit pixels; 32-bit pixels are stored B, G, R, x.
     * 32-bit files announce a 32-bit unit, as X servers' dumps do: netpbm
     * reads pixels in units of bitmap_unit, and with 8-bit units it takes
     * the four bytes most significant first (every colour wrong). */
    hdrSet32(record, X11_BYTE_ORDER, depth <= 8u ? 1u : 0u);
    hdrSet32(record, X11_BITMAP_UNIT, depth <= 8u ? 8u : 32u);
    hdrSet32(record, X11_BITMAP_BIT_ORDER, 1u);
    hdrSet32(record, X11_BITMAP_PAD, bitmapPadForWidth(width));
    hdrSet32(record, X11_BITS_PER_PIXEL, depth);
    hdrSet32(record, X11_BYTES_PER_LINE, (uint32_t)bitmapField(preparedBitmap, BITMAP_BYTES_PER_LINE));
    hdrSet32(record, X11_VISUAL_CLASS, bits == 1 ? GRAY_SCALE : depth <= 8u ? PSEUDO_COLOR : TRUE_COLOR);
    if (depth == 32u) {
        hdrSet32(record, X11_RED_MASK, 0xFF0000u);
        hdrSet32(record, X11_GREEN_MASK, 0xFF00u);
        hdrSet32(record, X11_BLUE_MASK, 0xFFu);
        hdrSet32(record, X11_BITS_PER_RGB, 8u);
    }
    hdrSet32(record, X11_COLORMAP_ENTRIES, depth <= 8u ? ncolors : 256u);
    hdrSet32(record, X11_NCOLORS, ncolors);
    hdrSet32(record, X11_WINDOW_WIDTH, (uint32_t)width);
    hdrSet32(record, X11_WINDOW_HEIGHT, (uint32_t)height);

    krnSeek(fileHandle, 0, 0);
    FltStatus status = swapX11Header(record, X11_HEADER_BYTES);
    if (status != FLT_SUCCESS)
        return status;
    /* record[100] is the window name's terminating zero. */
    return krnWrite(fileHandle, record, X11_WRITTEN_HEADER_BYTES) == (int32_t)X11_WRITTEN_HEADER_BYTES ? FLT_SUCCESS
                                                                                                        : FLT_ERR_WRITE;
}
