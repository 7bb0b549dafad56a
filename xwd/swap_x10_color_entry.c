/*
 * Converts one X10 colour entry between file and host order in place; applying it twice restores
 * the entry.
 */
#include <string.h>

#include "../kernel/zelkorn.h"
#include "color_entry.h"

/* Four 16-bit fields: pixel, red, green, blue. */
FltStatus swapX10ColorEntry(uint8_t *entry)
{
    uint8_t *copy = (uint8_t *)krnAlloc(X10_COLOR_ENTRY_BYTES);
    if (copy == NULL)
        return FLT_ERR_NO_MEMORY;
    /* The copy keeps both bytes of a field readable while the entry is overwritten. */
    memcpy(copy, entry, X10_COLOR_ENTRY_BYTES);
    for (uint32_t off = 0; off < X10_COLOR_ENTRY_BYTES; off += 2) {
        entry[off] = copy[off + 1];
        entry[off + 1] = copy[off];
    }
    krnFree(copy);
    return FLT_SUCCESS;
}
