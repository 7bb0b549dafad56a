/*
 * Describes an X11 file from its fixed header alone: read, convert to host order, then report. A
 * short read or failed conversion returns before FileInfo is written.
 */
#include "../entry/requests.h"
#include "../kernel/zelkorn.h"
#include "file_info.h"
#include "header_fields.h"
#include "swap_header.h"

FltStatus infoX11(void *request)
{
    int32_t fileHandle = infoRequestFileHandle(request);
    uint8_t header[X11_HEADER_BYTES];

    krnSeek(fileHandle, 0, 0);
    if (krnRead(fileHandle, header, X11_HEADER_BYTES) != (int32_t)X11_HEADER_BYTES)
        return FLT_ERR_READ;
    FltStatus status = swapX11Header(header, X11_HEADER_BYTES);
    if (status != FLT_SUCCESS)
        return status;

    uint32_t depth = hdrGet32(header, X11_PIXMAP_DEPTH);
    /* Depths above 8 are reported as 32 bits, so 15, 16 and 24 all give 32. */
    writeFileInfo(infoRequestInfo(request), FORMAT_XWD_X11, hdrGet32(header, X11_PIXMAP_WIDTH),
                  hdrGet32(header, X11_PIXMAP_HEIGHT), depth <= 8u ? depth : 32u);
    return FLT_SUCCESS;
}
