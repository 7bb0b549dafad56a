/*
 * Reads the first eight bytes through the handle in the request, tells the variant from them and
 * passes the request to that variant's info function.
 */
#include "filter_api.h"
#include "read_probe.h"
#include "requests.h"
#include "../xwd/file_info.h"

FltStatus XWDCALL fltInfo(void *request)
{
    uint8_t first[8];
    FltStatus status = readProbeWords(infoRequestFileHandle(request), first);
    if (status != FLT_SUCCESS)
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
