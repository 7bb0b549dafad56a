/*
 * Reads the first eight bytes through the handle already in the request, tells X11 from X10 by
 * them, and lets the matching info routine answer.
 */
#include "filter_api.h"
#include "../xwd/probe.h"
#include "../records/requests.h"
#include "../xwd/file_info.h"

extern "C" FltStatus XWDCALL fltInfo(void *record)
{
    InfoRequest request(record);
    uint8_t first[8];
    FltStatus status = readProbeWords(request.fileHandle(), first);
    if (!succeeded(status))
        return status;
    switch (probeHeader(first)) {
    case XWD_VARIANT_X11:
        return infoX11(request);
    case XWD_VARIANT_X10:
        return infoX10(request);
    default:
        return FLT_ERR_FORMAT;
    }
}
