#include "../kernel/zelkorn.h"
#include "../xwd/color_entry.h"
#include "save_request.h"
#include "writers.h"

FltStatus saveX10(void *request, uint32_t bytesPerLine, const uint8_t *paletteBlock, void *preparedBitmap,
                  void *rowBuffer)
{
    int32_t fileHandle =
        krnOpen((const char *)recGetPtr(request, SAVEREQ_FILE_NAME), KRN_OPEN_CREATE_FLAGS, KRN_PERM_WRITE);
    if (fileHandle < 0)
        return FLT_ERR_CREATE;
    krnSeek(fileHandle, 0, 0);

    FltStatus status = writeX10Header(request, preparedBitmap, fileHandle);
    if (status >= 1)
        status = writeX10ColorMap(request, fileHandle, paletteBlock);
    if (status >= 1) {
        uint32_t n = x10ColorMapEntries(saveRequestBitsPerPixel(request));
        status = writeRows(request, bytesPerLine, fileHandle, paletteBlock, preparedBitmap,
                           X10_WRITTEN_HEADER_BYTES + n * X10_COLOR_ENTRY_BYTES, rowBuffer);
    }
    krnClose(fileHandle);
    return status >= 1 ? FLT_SUCCESS : status;
}
