/*
 * Loads a file's colour map into the caller's array, converting each entry to host order as it
 * arrives. The entry size selects the variant, and the header must already be in host order. On
 * failure, entries read earlier stay converted in the array.
 */
#include "../kernel/zelkorn.h"
#include "color_entry.h"
#include "header_fields.h"

FltStatus readColorMap(uint8_t *entries, const uint8_t *header, int32_t fileHandle, uint32_t entrySize)
{
    int32_t count;
    FltStatus (*swapEntry)(uint8_t *);
    if (entrySize == X11_COLOR_ENTRY_BYTES) {
        count = (int32_t)hdrGet32(header, X11_NCOLORS);
        swapEntry = swapX11ColorEntry;
    } else if (entrySize == X10_COLOR_ENTRY_BYTES) {
        /* Sign-extended from 16 bits: 0xFFFF becomes -1, and the loop then reads nothing. */
        count = (int16_t)hdrGet16(header, X10_WINDOW_NCOLORS);
        swapEntry = swapX10ColorEntry;
    } else {
        return FLT_SUCCESS;
    }
    /* header_size is at offset 0 in both variants. The drivers have
     * checked that it is a reachable offset. */
    krnSeek(fileHandle, (int32_t)hdrGet32(header, X11_HEADER_SIZE), 0);
    /* The array needs room for count * entrySize bytes. */
    for (int32_t i = 0; i < count; i++) {
        uint8_t *entry = entries + (uint32_t)i * entrySize;
        if (krnRead(fileHandle, entry, entrySize) != (int32_t)entrySize)
            return FLT_ERR_READ;
        FltStatus status = swapEntry(entry);
        if (status != FLT_SUCCESS)
            return status;
    }
    return FLT_SUCCESS;
}
