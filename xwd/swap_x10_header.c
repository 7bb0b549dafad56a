/*
 * Converts an X10 header in place through a temporary copy, for readers and writers alike. If the
 * allocation fails, the buffer is left unchanged.
 */
#include "../kernel/zelkorn.h"
#include "header_fields.h"
#include "swap_header.h"

/* Reverses seven 32-bit fields, then six 16-bit fields; its own inverse. */
FltStatus swapX10Header(uint8_t *buffer, uint32_t length)
{
    /* The length sizes only this copy; the steps below use X10_HEADER_BYTES, so it must not be
       smaller. */
    uint8_t *copy = (uint8_t *)krnAlloc(length);
    if (copy == NULL)
        return FLT_ERR_NO_MEMORY;
    memcpy(copy, buffer, X10_HEADER_BYTES);
    for (uint32_t off = 0; off < 28; off += 4) {
        buffer[off + 0] = copy[off + 3];
        buffer[off + 1] = copy[off + 2];
        buffer[off + 2] = copy[off + 1];
        buffer[off + 3] = copy[off + 0];
    }
    /* 28 is 7 * 4, where the 16-bit fields begin. */
    for (uint32_t off = 28; off < X10_HEADER_BYTES; off += 2) {
        buffer[off + 0] = copy[off + 1];
        buffer[off + 1] = copy[off + 0];
    }
    krnFree(copy);
    return FLT_SUCCESS;
}
