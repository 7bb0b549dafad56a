/* Rows handled a 32-bit word at a time: unaligned loads and stores in host
 * order, and the byte reversal of a word. */
#ifndef XWD_READER_ROW_WORDS_H
#define XWD_READER_ROW_WORDS_H

#include <stdint.h>
#include <string.h>

static inline uint32_t loadWord(const uint8_t *p)
{
    uint32_t w;
    memcpy(&w, p, 4);
    return w;
}

static inline void storeWord(uint8_t *p, uint32_t w)
{
    memcpy(p, &w, 4);
}

static inline uint32_t swapWord(uint32_t w)
{
    return (w << 24) | ((w & 0xFF00u) << 8) | ((w >> 8) & 0xFF00u) | (w >> 24);
}

#endif
