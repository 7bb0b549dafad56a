#include "../kernel/zelkorn.h"
#include "save_request.h"
#include "writers.h"

/* Fetches every row from the host and writes it, the top row of the
 * picture first. Any fetch result of 1 or more is a delivered row. */
FltStatus writeRows(void *request, uint32_t bytesPerLine, int32_t fileHandle, const uint8_t *paletteBlock,
                    void *preparedBitmap, uint32_t dataOffset, void *rowBuffer)
{
    setSavingFlag(request);
    krnSeek(fileHandle, (int32_t)dataOffset, 0);

    void *bitmap = saveRequestBitmap(request);
    int32_t height = bitmapField(bitmap, BITMAP_HEIGHT);
    int bottomUp = bitmapField(bitmap, BITMAP_ORIENTATION) == ORIENTATION_BOTTOM_UP;
    FetchRowsCallback fetch = (FetchRowsCallback)recGetPtr(request, SAVEREQ_FETCH_ROWS_CALLBACK);

    for (int32_t n = 0; n < height; n++) {
        uint32_t rowIndex = (uint32_t)(bottomUp ? height - 1 - n : n);
        int32_t got = fetch(bitmap, preparedBitmap, rowBuffer, rowIndex, 1u, recGetU32(request, SAVEREQ_SAVE_FLAGS),
                            recGetU32(request, SAVEREQ_CALLBACK_DATA1), recGetU32(request, SAVEREQ_CALLBACK_DATA2),
                            (void *)paletteBlock);
        if (got < 1)
            return got;
        if (krnWrite(fileHandle, rowBuffer, bytesPerLine) != (int32_t)bytesPerLine)
            return FLT_ERR_WRITE;
    }
    return FLT_SUCCESS;
}
