/*
 * Turns one row into a call of the host's row callback and hands the callback's result back
 * unchanged as the status.
 */
#include "requests.h"

FltStatus deliverRow(const void *request, const uint8_t *rowData, uint32_t rowIndex, uint32_t height)
{
    RowCallback callback = (RowCallback)(uintptr_t)recGetU32(request, LOADREQ_ROW_CALLBACK);
    uint32_t flags = ROWFLAG_BASE;
    /* In an image of one row, row 0 gets both flags. */
    if (rowIndex == 0)
        flags |= ROWFLAG_FIRST;
    if (rowIndex == height - 1u)
        flags |= ROWFLAG_LAST;
    return callback(recGetU32(request, LOADREQ_CALLBACK_CONTEXT), loadRequestBitmap(request), rowData, flags,
                    rowIndex, 1u, recGetU32(request, LOADREQ_USER_DATA));
}
