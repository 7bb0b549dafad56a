/*
 * Fills an X10 header in host order, converts it to file order in place and writes it at offset 0.
 * The depth is checked before anything is built, and a failed conversion returns before any byte
 * is written.
 */
#include <string.h>

#include "../kernel/zelkorn.h"
#include "../xwd/header_fields.h"
#include "../xwd/swap_header.h"
#include "save_request.h"
#include "writers.h"

FltStatus writeX10Header(const void *request, const void *preparedBitmap, int32_t fileHandle)
{
    int32_t bits = saveRequestBitsPerPixel(request);
    if (!isWritableDepth(bits))
        return FLT_ERR_BITS_PER_PIXEL;

    int32_t width = bitmapField(preparedBitmap, BITMAP_WIDTH);
    int32_t height = bitmapField(preparedBitmap, BITMAP_HEIGHT);
    /* Planes stop at 8: a 4-bit request gives 4, any depth above 8 gives 8. */
    uint32_t planes = bits <= 8 ? (uint32_t)bits : 8u;

    uint8_t record[X10_WRITTEN_HEADER_BYTES];
    /* Clears the fields not set below and the extra last byte, which is the empty window name. */
    memset(record, 0, sizeof record);
    hdrSet32(record, X10_HEADER_SIZE, X10_WRITTEN_HEADER_BYTES);
    hdrSet32(record, X10_FILE_VERSION, 6u);
    hdrSet32(record, X10_DISPLAY_TYPE, bits == 1 ? GRAY_SCALE : PSEUDO_COLOR);
    hdrSet32(record, X10_DISPLAY_PLANES, planes);
    hdrSet32(record, X10_PIXMAP_FORMAT, X10_Z_FORMAT);
    hdrSet32(record, X10_PIXMAP_WIDTH, (uint32_t)width);
    hdrSet32(record, X10_PIXMAP_HEIGHT, (uint32_t)height);
    hdrSet16(record, X10_WINDOW_WIDTH, (uint16_t)width);
    hdrSet16(record, X10_WINDOW_HEIGHT, (uint16_t)height);
    hdrSet16(record, X10_WINDOW_NCOLORS, (uint16_t)x10ColorMapEntries(bits));

    krnSeek(fileHandle, 0, 0);
    /* Converts the fixed 40 bytes only. Fields must all be set before this, since hdrSet32 and
       hdrSet16 store host order. */
    FltStatus status = swapX10Header(record, X10_HEADER_BYTES);
    if (status != FLT_SUCCESS)
        return status;
    return krnWrite(fileHandle, record, X10_WRITTEN_HEADER_BYTES) == (int32_t)X10_WRITTEN_HEADER_BYTES ? FLT_SUCCESS
                                                                                                        : FLT_ERR_WRITE;
}
