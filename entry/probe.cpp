#include "probe.h"

#include "../kernel/zelkorn.h"
#include "../xwd/byte_order.h"
#include "../xwd/header_fields.h"

// The whole big-endian header_size is compared, so a long window name
// (a header of 256 bytes or more) does not hide a valid file.
XwdVariant probeHeader(const uint8_t first[8])
{
    uint32_t headerSize = loadBigEndian32(first);
    uint32_t version = loadBigEndian32(first + 4);
    if (headerSize >= X11_HEADER_BYTES && version == 7u)
        return XWD_VARIANT_X11;
    if (headerSize >= X10_HEADER_BYTES && version == 6u)
        return XWD_VARIANT_X10;
    return XWD_VARIANT_NONE;
}

FltStatus readProbeWords(int32_t fileHandle, uint8_t first[8])
{
    krnSeek(fileHandle, 0, 0);
    if (krnRead(fileHandle, first, 4) != 4)
        return FLT_ERR_READ;
    if (krnRead(fileHandle, first + 4, 4) != 4)
        return FLT_ERR_READ;
    return FLT_SUCCESS;
}
