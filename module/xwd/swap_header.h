#ifndef XWD_XWD_SWAP_HEADER_H
#define XWD_XWD_SWAP_HEADER_H

#include <string.h>

#include "../records/status.h"
#include "../kernel/owners.h"

// The conversion of a file record (header or colour-map entry) in place:
// the record is copied into a temporary kernel block of `blockBytes` and
// each field written back with its bytes reversed by `Reverse`. Its own
// inverse, so it serves reading and writing.
template <void (*Reverse)(uint8_t *, const uint8_t *), uint32_t RecordBytes>
FltStatus reverseRecordFromCopy(uint8_t *record, uint32_t blockBytes)
{
    KernelBlock copy;
    if (!copy.obtain(blockBytes))
        return FLT_ERR_NO_MEMORY;
    memcpy(copy.bytes(), record, RecordBytes);
    Reverse(record, copy.bytes());
    return FLT_SUCCESS;
}

// Convert a whole header (`length` is 100 or 40) between file and host
// order, in place.
FltStatus swapX11Header(uint8_t *buffer, uint32_t length);
FltStatus swapX10Header(uint8_t *buffer, uint32_t length);

#endif
