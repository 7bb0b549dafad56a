/* Size arithmetic on values taken from file fields: every helper says
 * whether the exact result fits, and gives it only then. */
#ifndef XWD_XWD_CHECKED_MATH_H
#define XWD_XWD_CHECKED_MATH_H

#include <stdbool.h>
#include <stdint.h>

static inline bool checkedMulU32(uint32_t a, uint32_t b, uint32_t *out)
{
    uint64_t r = (uint64_t)a * b;
    if (r > UINT32_MAX)
        return false;
    *out = (uint32_t)r;
    return true;
}

static inline bool checkedAddU32(uint32_t a, uint32_t b, uint32_t *out)
{
    if (a > UINT32_MAX - b)
        return false;
    *out = a + b;
    return true;
}

/* Bytes of a row of `width` pixels of `bits` each, padded to whole
 * 32-bit words: ((width * bits + 31) >> 5) * 4. */
static inline bool checkedPaddedRowBytes(uint32_t width, uint32_t bits, uint32_t *out)
{
    uint64_t rowBits = (uint64_t)width * bits; /* exact: both below 2^32 */
    uint64_t bytes = ((rowBits + 31u) >> 5) * 4u;
    if (bytes > UINT32_MAX)
        return false;
    *out = (uint32_t)bytes;
    return true;
}

/* Largest file offset the kernel's 32-bit signed seek can reach. */
#define XWD_MAX_FILE_OFFSET 0x7FFFFFFFu

#endif
