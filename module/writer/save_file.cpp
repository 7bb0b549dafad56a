// Writing a file: create, header, colour map, rows, one close.
#include "../kernel/owners.h"
#include "../xwd/color_entry.h"
#include "writers.h"

namespace {

using HeaderWriter = FltStatus (*)(SaveRequest request, HostBitmap preparedBitmap, int32_t fileHandle);
using ColorMapWriter = FltStatus (*)(SaveRequest request, int32_t fileHandle, const uint8_t *paletteBlock);

// Creates the request's file and writes header, colour map and rows, in
// that order; the file is closed exactly once after a successful create.
// After a save that wrote everything the close is examined: a kernel may
// report a write it deferred (a network file system, a quota) only there,
// and then the file is not whole.
FltStatus saveFile(SaveRequest request, uint32_t bytesPerLine, const uint8_t *paletteBlock, void *preparedBitmap,
                   void *rowBuffer, HeaderWriter writeHeader, ColorMapWriter writeColorMap, uint32_t dataOffset)
{
    KernelFile file;
    if (!file.open(request.fileName(), KRN_OPEN_CREATE_FLAGS, KRN_PERM_WRITE))
        return FLT_ERR_CREATE;
    krnSeek(file.handle(), 0, 0);

    FltStatus status = writeHeader(request, HostBitmap(preparedBitmap), file.handle());
    if (status >= 1)
        status = writeColorMap(request, file.handle(), paletteBlock);
    if (status >= 1)
        status = writeRows(request, bytesPerLine, file.handle(), paletteBlock, preparedBitmap, dataOffset, rowBuffer);
    if (status < 1)
        return status; // the owner closes the file
    return file.close() < 0 ? FLT_ERR_WRITE : FLT_SUCCESS;
}

} // namespace

FltStatus saveX11(SaveRequest request, uint32_t bytesPerLine, const uint8_t *paletteBlock, void *preparedBitmap,
                  void *rowBuffer)
{
    uint32_t n = x11ColorMapEntries(request.bitsPerPixel());
    return saveFile(request, bytesPerLine, paletteBlock, preparedBitmap, rowBuffer, writeX11Header, writeX11ColorMap,
                    X11_WRITTEN_HEADER_BYTES + n * X11_COLOR_ENTRY_BYTES);
}

FltStatus saveX10(SaveRequest request, uint32_t bytesPerLine, const uint8_t *paletteBlock, void *preparedBitmap,
                  void *rowBuffer)
{
    uint32_t n = x10ColorMapEntries(request.bitsPerPixel());
    return saveFile(request, bytesPerLine, paletteBlock, preparedBitmap, rowBuffer, writeX10Header, writeX10ColorMap,
                    X10_WRITTEN_HEADER_BYTES + n * X10_COLOR_ENTRY_BYTES);
}

// Fetches every row from the host and writes it, the top row of the
// picture first. Any fetch result of 1 or more is a delivered row.
FltStatus writeRows(SaveRequest request, uint32_t bytesPerLine, int32_t fileHandle, const uint8_t *paletteBlock,
                    void *preparedBitmap, uint32_t dataOffset, void *rowBuffer)
{
    request.setSavingFlag();
    krnSeek(fileHandle, (int32_t)dataOffset, 0);

    HostBitmap bitmap = request.bitmap();
    int32_t height = bitmap.height();
    bool bottomUp = bitmap.orientation() == ORIENTATION_BOTTOM_UP;
    FetchRowsCallback fetch = request.fetchRowsCallback();

    for (int32_t n = 0; n < height; n++) {
        uint32_t rowIndex = (uint32_t)(bottomUp ? height - 1 - n : n);
        int32_t got = fetch(bitmap.address(), preparedBitmap, rowBuffer, rowIndex, 1u, request.saveFlags(),
                            request.callbackData1(), request.callbackData2(), const_cast<uint8_t *>(paletteBlock));
        if (got < 1)
            return got;
        if (krnWrite(fileHandle, rowBuffer, bytesPerLine) != (int32_t)bytesPerLine)
            return FLT_ERR_WRITE;
    }
    return FLT_SUCCESS;
}
