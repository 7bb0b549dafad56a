/*
 * Runs the format's own header and colour map writers, passed in as function pointers, and then
 * the shared row writer on one file handle. A step runs only while the status is 1 or more, so the
 * first failure skips the rest and its code is returned after the close.
 */
#include "save_file.h"

#include "../kernel/zelkorn.h"
#include "save_request.h"
#include "writers.h"

FltStatus saveFile(void *request, uint32_t bytesPerLine, const uint8_t *paletteBlock, void *preparedBitmap,
                   void *rowBuffer, HeaderWriter writeHeader, ColorMapWriter writeColorMap, uint32_t dataOffset)
{
    int32_t fileHandle =
        krnOpen((const char *)recGetPtr(request, SAVEREQ_FILE_NAME), KRN_OPEN_CREATE_FLAGS, KRN_PERM_WRITE);
    if (fileHandle < 0)
        return FLT_ERR_CREATE;
    krnSeek(fileHandle, 0, 0);

    FltStatus status = writeHeader(request, preparedBitmap, fileHandle);
    if (status >= 1)
        status = writeColorMap(request, fileHandle, paletteBlock);
    if (status >= 1)
        status = writeRows(request, bytesPerLine, fileHandle, paletteBlock, preparedBitmap, dataOffset, rowBuffer);
    krnClose(fileHandle);
    return status >= 1 ? FLT_SUCCESS : status;
}
