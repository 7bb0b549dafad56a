#include <string.h>

#include "../kernel/zelkorn.h"
#include "color_entry.h"

/* pixel reversed as 32 bits, red, green and blue as 16; flags and pad stay. */
FltStatus swapX11ColorEntry(uint8_t *entry)
{
    uint8_t *copy = (uint8_t *)krnAlloc(X11_COLOR_ENTRY_BYTES);
    if (copy == NULL)
        return FLT_ERR_NO_MEMORY;
    memcpy(copy, entry, X11_COLOR_ENTRY_BYTES);
    entry[0] = copy[3];
    entry[1] = copy[2];
    entry[2] = copy[1];
    entry[3] = copy[0];
    for (uint32_t off = 4; off < 10; off += 2) {
        entry[off] = copy[off + 1];
        entry[off + 1] = copy[off];
    }
    krnFree(copy);
    return FLT_SUCCESS;
}
