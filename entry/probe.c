#include "probe.h"

static uint32_t bigEndian32(const uint8_t *p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

/* The whole big-endian header_size is compared, so a long window name
 * (a header of 256 bytes or more) does not hide a valid file. */
XwdVariant probeHeader(const uint8_t first[8])
{
    uint32_t headerSize = bigEndian32(first);
    uint32_t version = bigEndian32(first + 4);
    if (headerSize >= 100u && version == 7u)
        return XWD_VARIANT_X11;
    if (headerSize >= 40u && version == 6u)
        return XWD_VARIANT_X10;
    return XWD_VARIANT_NONE;
}
