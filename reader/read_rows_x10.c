/*
 * Reads each row into the caller's single buffer and delivers it before the next read overwrites
 * it; nothing here seeks, so the file must already stand at the first row when it is called.
 */
#include "../entry/requests.h"
#include "../kernel/zelkorn.h"
#include "../xwd/header_fields.h"
#include "load_driver.h"

/* X10 Z-format rows reach the host as stored. */
FltStatus readRowsX10(const uint8_t *header, uint32_t rowLength, int32_t fileHandle, void *request,
                      uint8_t *rowBuffer)
{
    uint32_t height = hdrGet32(header, X10_PIXMAP_HEIGHT);
    for (uint32_t rowIndex = 0; rowIndex < height; rowIndex++) {
        if (krnRead(fileHandle, rowBuffer, rowLength) != (int32_t)rowLength)
            return FLT_ERR_READ;
        FltStatus status = deliverRow(request, rowBuffer, rowIndex, height);
        if (status != FLT_SUCCESS)
            return status;
    }
    return FLT_SUCCESS;
}
