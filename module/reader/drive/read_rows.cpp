// Data stored as whole rows: X11 XYBitmap and ZPixmap, X10 Z format.
#include "../../kernel/zelkorn.h"
#include "load_driver.h"

// Reads rows one after another from the current file position, which the caller must have set to
// the first row since nothing here seeks, and hands each one on before the next read overwrites
// the caller's buffer.
FltStatus readRowsX11(const X11Layout &l, int32_t fileHandle, LoadRequest request, uint8_t *rowBuffer,
                      uint8_t *hostRow)
{
    uint32_t rowLength = l.bytesPerLine;
    // Without a converter hostRow is never touched, and rows go out straight from rowBuffer.
    const uint8_t *row = l.convert != nullptr ? hostRow : rowBuffer;
    for (uint32_t rowIndex = 0; rowIndex < l.height; rowIndex++) {
        if (krnRead(fileHandle, rowBuffer, rowLength) != (int32_t)rowLength)
            return FLT_ERR_READ;
        // Must run before convert, which takes its input from the same rowBuffer.
        l.normalize(rowBuffer, rowLength);
        if (l.convert != nullptr)
            l.convert(rowBuffer, hostRow, l.width, l.pixels);
        FltStatus status = request.deliverRow(row, rowIndex, l.height);
        if (!succeeded(status))
            return status;
    }
    return FLT_SUCCESS;
}

// X10 Z-format rows reach the host as stored.
FltStatus readRowsX10(const X10Layout &l, int32_t fileHandle, LoadRequest request, uint8_t *rowBuffer)
{
    for (uint32_t rowIndex = 0; rowIndex < l.height; rowIndex++) {
        // A short count fails like a read error, so a partial row is never delivered.
        if (krnRead(fileHandle, rowBuffer, l.rowLength) != (int32_t)l.rowLength)
            return FLT_ERR_READ;
        FltStatus status = request.deliverRow(rowBuffer, rowIndex, l.height);
        if (!succeeded(status))
            return status;
    }
    return FLT_SUCCESS;
}
