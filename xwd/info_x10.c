/*
 * Reads the fixed X10 header from the start of the file, converts it to host order and hands its
 * size and depth to the shared FileInfo writer. A failed read or conversion returns before
 * FileInfo is touched.
 */
#include "../entry/requests.h"
#include "../kernel/zelkorn.h"
#include "file_info.h"
#include "header_fields.h"
#include "swap_header.h"

FltStatus infoX10(void *request)
{
    int32_t fileHandle = infoRequestFileHandle(request);
    uint8_t header[X10_HEADER_BYTES];

    krnSeek(fileHandle, 0, 0);
    if (krnRead(fileHandle, header, X10_HEADER_BYTES) != (int32_t)X10_HEADER_BYTES)
        return FLT_ERR_READ;
    FltStatus status = swapX10Header(header, X10_HEADER_BYTES);
    if (status != FLT_SUCCESS)
        return status;

    /* The plane count is passed on unchanged as bits per pixel. */
    writeFileInfo(infoRequestInfo(request), FORMAT_XWD_X10, hdrGet32(header, X10_PIXMAP_WIDTH),
                  hdrGet32(header, X10_PIXMAP_HEIGHT), hdrGet32(header, X10_DISPLAY_PLANES));
    return FLT_SUCCESS;
}
