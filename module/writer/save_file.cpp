// Writing a file: create, header, colour map, rows, one close.
#include "../kernel/owners.h"
#include "../xwd/color_entry.h"
#include "writers.h"

namespace {

uint32_t x11Entries(int32_t bits) { return x11ColorMapEntries(bits); }
uint32_t x10Entries(int32_t bits) { return x10ColorMapEntries(bits); }

// X11 stores deep pictures as 32-bit pixels, X10 as 8-bit ones.
constexpr SavePlan SAVE_PLANS[] = {
    {FORMAT_XWD_X11, writeX11Header, writeX11ColorMap, X11_WRITTEN_HEADER_BYTES, X11_COLOR_ENTRY_BYTES, 32, x11Entries},
    {FORMAT_XWD_X10, writeX10Header, writeX10ColorMap, X10_WRITTEN_HEADER_BYTES, X10_COLOR_ENTRY_BYTES, 8, x10Entries},
};

} // namespace

const SavePlan *savePlanFor(uint32_t format)
{
    for (const SavePlan &plan : SAVE_PLANS)
        if (plan.format == format)
            return &plan;
    return nullptr;
}

// Creates the request's file and writes header, colour map and rows, in
// that order; the file is closed exactly once after a successful create.
// After a save that wrote everything the close is examined: a kernel may
// report a write it deferred (a network file system, a quota) only there,
// and then the file is not whole.
FltStatus saveFile(const SavePlan &plan, SaveRequest request, uint32_t bytesPerLine, const uint8_t *paletteBlock,
                   void *preparedBitmap, void *rowBuffer)
{
    KernelFile file;
    if (!file.open(request.fileName(), KRN_OPEN_CREATE_FLAGS, KRN_PERM_WRITE))
        return FLT_ERR_CREATE;
    krnSeek(file.handle(), 0, 0);

    FltStatus status = plan.writeHeader(request, HostBitmap(preparedBitmap), file.handle());
    if (countsAsSuccess(status))
        status = plan.writeColorMap(request, file.handle(), paletteBlock);
    if (countsAsSuccess(status))
        status = writeRows(request, bytesPerLine, file.handle(), paletteBlock, preparedBitmap,
                           dataOffsetOf(plan, request.bitsPerPixel()), rowBuffer);
    if (!countsAsSuccess(status))
        return status; // the owner closes the file
    return file.close() < 0 ? FLT_ERR_WRITE : FLT_SUCCESS;
}

// Fetches every row from the host and writes it, the top row of the
// picture first. Any fetch result of 1 or more is a delivered row.
FltStatus writeRows(SaveRequest request, uint32_t bytesPerLine, int32_t fileHandle, const uint8_t *paletteBlock,
                    void *preparedBitmap, uint32_t dataOffset, void *rowBuffer)
{
    request.setSavingFlag();
    krnSeek(fileHandle, (KrnOffset)dataOffset, 0);

    HostBitmap bitmap = request.bitmap();
    int32_t height = bitmap.height();
    bool bottomUp = bitmap.orientation() == ORIENTATION_BOTTOM_UP;
    FetchRowsCallback fetch = request.fetchRowsCallback();

    for (int32_t n = 0; n < height; n++) {
        uint32_t rowIndex = (uint32_t)(bottomUp ? height - 1 - n : n);
        int32_t got = fetch(bitmap.address(), preparedBitmap, rowBuffer, rowIndex, 1u, request.saveFlags(),
                            request.callbackData1(), request.callbackData2(), const_cast<uint8_t *>(paletteBlock));
        if (!countsAsSuccess(got))
            return got;
        if (krnWrite(fileHandle, rowBuffer, bytesPerLine) != (int32_t)bytesPerLine)
            return FLT_ERR_WRITE;
    }
    return FLT_SUCCESS;
}
