// Colour-map entries between file and host order, and the reading of a
// whole colour map.
#include "swap_header.h"
#include "color_entry.h"
#include "header_fields.h"

namespace {

// pixel reversed as 32 bits, red, green and blue as 16; flags and pad stay.
void reverseX11Entry(uint8_t *entry, const uint8_t *copy)
{
    reverseFieldBytes<4, 1>(entry, copy);
    reverseFieldBytes<2, 3>(entry + 4, copy + 4);
}

// pixel, red, green and blue, 16 bits each.
void reverseX10Entry(uint8_t *entry, const uint8_t *copy)
{
    reverseFieldBytes<2, 4>(entry, copy);
}

} // namespace

FltStatus swapX11ColorEntry(uint8_t *entry)
{
    return reverseRecordFromCopy<reverseX11Entry, X11_COLOR_ENTRY_BYTES>(entry, X11_COLOR_ENTRY_BYTES);
}

FltStatus swapX10ColorEntry(uint8_t *entry)
{
    return reverseRecordFromCopy<reverseX10Entry, X10_COLOR_ENTRY_BYTES>(entry, X10_COLOR_ENTRY_BYTES);
}

FltStatus readColorMap(uint8_t *entries, const uint8_t *header, int32_t fileHandle, uint32_t entrySize)
{
    int32_t count;
    FltStatus (*swap)(uint8_t *);
    if (entrySize == X11_COLOR_ENTRY_BYTES) {
        count = (int32_t)recGetU32(header, X11_NCOLORS);
        swap = swapX11ColorEntry;
    } else if (entrySize == X10_COLOR_ENTRY_BYTES) {
        count = (int16_t)recGetU16(header, X10_WINDOW_NCOLORS);
        swap = swapX10ColorEntry;
    } else {
        return FLT_SUCCESS;
    }
    // header_size is at offset 0 in both variants. The drivers have
    // checked that it is a reachable offset.
    krnSeek(fileHandle, (KrnOffset)recGetU32(header, X11_HEADER_SIZE), 0);
    for (int32_t i = 0; i < count; i++) {
        uint8_t *entry = entries + (uint32_t)i * entrySize;
        if (krnRead(fileHandle, entry, entrySize) != (int32_t)entrySize)
            return FLT_ERR_READ;
        FltStatus status = swap(entry);
        if (!succeeded(status))
            return status;
    }
    return FLT_SUCCESS;
}
