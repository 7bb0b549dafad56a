#ifndef XWD_XWD_PROBE_H
#define XWD_XWD_PROBE_H

#include <stdint.h>

#include "byte_order.h"
#include "header_fields.h"
#include "../records/status.h"

typedef enum { XWD_VARIANT_NONE = 0, XWD_VARIANT_X10 = 10, XWD_VARIANT_X11 = 11 } XwdVariant;

// Tells the variant from the first eight bytes of a file, as stored. The
// whole big-endian header_size is compared, so a long window name (a
// header of 256 bytes or more) does not hide a valid file. (Inline: the
// reference host tells XWD files by the same rule.)
inline XwdVariant probeHeader(const uint8_t first[8])
{
    const uint32_t headerSize = loadBigU32(first);
    const uint32_t version = loadBigU32(first + 4);
    if (headerSize >= X11_HEADER_BYTES && version == 7u)
        return XWD_VARIANT_X11;
    if (headerSize >= X10_HEADER_BYTES && version == 6u)
        return XWD_VARIANT_X10;
    return XWD_VARIANT_NONE;
}

// Seeks to 0 and reads the first two words, 4 bytes each; FLT_ERR_READ
// when either is short.
FltStatus readProbeWords(int32_t fileHandle, uint8_t first[8]);

#endif
