/*
 * Saves a host bitmap as an X10 or X11 dump. Format and depth are checked first; then the host's
 * prepare callback fills a PreparedCopy with the bitmap, row buffer and palette block that the
 * format's writer works from. From the format check on, every return passes through the release
 * callback exactly once.
 */
#include "../entry/filter_api.h"
#include "save_request.h"
#include "writers.h"

typedef struct PreparedCopy {
    void *bitmap;
    void *rowBuffer;
    void *paletteBlock;
} PreparedCopy;

/* The host gets the addresses of the three pointers; after a refusal that comes before prepare
   they are still NULL. */
static void releasePrepared(void *request, PreparedCopy *copy)
{
    ReleaseCallback release = (ReleaseCallback)recGetPtr(request, SAVEREQ_RELEASE_CALLBACK);
    release(saveRequestBitmap(request), &copy->bitmap, (uint32_t *)((uint8_t *)request + SAVEREQ_SAVE_FLAGS),
            &copy->rowBuffer, &copy->paletteBlock);
}

FltStatus XWDCALL fltSave(void *request)
{
    void *bitmap = saveRequestBitmap(request);
    if (!isWritableDepth(bitmapField(bitmap, BITMAP_BITS_PER_PIXEL)))
        return FLT_ERR_BITS_PER_PIXEL;
    setSavingFlag(request);

    PreparedCopy copy = {NULL, NULL, NULL};
    uint32_t format = recGetU32(request, SAVEREQ_FORMAT);
    if (format != FORMAT_XWD_X10 && format != FORMAT_XWD_X11) {
        releasePrepared(request, &copy);
        return FLT_ERR_FORMAT;
    }
    /* Refused before anything is created, so an existing file survives. */
    int32_t bits = saveRequestBitsPerPixel(request);
    if (!isWritableDepth(bits)) {
        releasePrepared(request, &copy);
        return FLT_ERR_BITS_PER_PIXEL;
    }
    /* Depths up to 8 are kept; deeper ones become 32 bits for X11 and 8 for X10, so a 24-bit
       request is prepared as 32 or 8. */
    int32_t targetBits = bits <= 8 ? bits : (format == FORMAT_XWD_X11 ? 32 : 8);

    PrepareCallback prepare = (PrepareCallback)recGetPtr(request, SAVEREQ_PREPARE_CALLBACK);
    int32_t prepared = prepare(bitmap, &copy.bitmap, targetBits, (uint32_t *)((uint8_t *)request + SAVEREQ_SAVE_FLAGS),
                               &copy.rowBuffer, 1u, recGetU32(request, SAVEREQ_CALLBACK_DATA1),
                               recGetU32(request, SAVEREQ_CALLBACK_DATA2), &copy.paletteBlock);
    if (prepared < 1) {
        releasePrepared(request, &copy);
        return prepared;
    }

    /* Taken from the prepared copy, since its depth, and so its row length, can differ from the
       source bitmap's. */
    uint32_t bytesPerLine = (uint32_t)bitmapField(copy.bitmap, BITMAP_BYTES_PER_LINE);
    FltStatus status = format == FORMAT_XWD_X11
                           ? saveX11(request, bytesPerLine, (const uint8_t *)copy.paletteBlock, copy.bitmap, copy.rowBuffer)
                           : saveX10(request, bytesPerLine, (const uint8_t *)copy.paletteBlock, copy.bitmap, copy.rowBuffer);
    releasePrepared(request, &copy);
    return status >= 1 ? FLT_SUCCESS : status;
}
