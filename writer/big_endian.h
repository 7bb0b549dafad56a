#ifndef XWD_WRITER_BIG_ENDIAN_H
#define XWD_WRITER_BIG_ENDIAN_H

#include <stdint.h>

static inline void putBigEndian32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

static inline void putBigEndian16(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}

/* An 8-bit component as a 16-bit intensity: the value in both bytes, so
 * 0xFF is full intensity 0xFFFF and the top byte reads back unchanged. */
static inline uint32_t intensity16(uint8_t v)
{
    return (uint32_t)v * 257u;
}

#endif
