/*
 * Fetches a file's first eight bytes unswapped, the form probeHeader expects.
 */
#include "probe.h"

#include "../kernel/zelkorn.h"

FltStatus readProbeWords(int32_t fileHandle, uint8_t first[8])
{
    krnSeek(fileHandle, 0, 0);
    if (krnRead(fileHandle, first, 4) != 4)
        return FLT_ERR_READ;
    // A failure here leaves the first four bytes already overwritten.
    if (krnRead(fileHandle, first + 4, 4) != 4)
        return FLT_ERR_READ;
    return FLT_SUCCESS;
}
