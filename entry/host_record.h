/* Typed access to host records: little-endian, byte-packed, at fixed
 * offsets, any alignment. Nothing is ever cast over host memory. */
#ifndef XWD_ENTRY_HOST_RECORD_H
#define XWD_ENTRY_HOST_RECORD_H

#include <stdint.h>

static inline uint32_t recGetU32(const void *record, uint32_t offset)
{
    const uint8_t *p = (const uint8_t *)record + offset;
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static inline int32_t recGetI32(const void *record, uint32_t offset)
{
    return (int32_t)recGetU32(record, offset);
}

static inline void *recGetPtr(const void *record, uint32_t offset)
{
    return (void *)(uintptr_t)recGetU32(record, offset);
}

static inline void recSetU32(void *record, uint32_t offset, uint32_t value)
{
    uint8_t *p = (uint8_t *)record + offset;
    p[0] = (uint8_t)value;
    p[1] = (uint8_t)(value >> 8);
    p[2] = (uint8_t)(value >> 16);
    p[3] = (uint8_t)(value >> 24);
}

#endif
