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

/* Bytes of a row of `width` pixels of `bits` each, padded to whole
 * 32-bit words: ((width * bits + 31) >> 5) * 4, exact in 64 bits. */
static inline uint64_t paddedRowBytes(uint32_t width, uint32_t bits)
{
    uint64_t rowBits = (uint64_t)width * bits; /* exact: both below 2^32 */
    return ((rowBits + 31u) >> 5) * 4u;
}

/* Largest file offset the kernel's 32-bit signed seek can reach. */
#define XWD_MAX_FILE_OFFSET 0x7FFFFFFFu

/* Largest row or block the module asks for: a 32-bit host holds no
 * object of 2^31 bytes, and no pointer is formed past such a block. */
#define XWD_MAX_BLOCK_BYTES 0x7FFFFFFFu

/* A padded row of a size a block may have. */
static inline bool checkedBlockRowBytes(uint32_t width, uint32_t bits, uint32_t *out)
{
    uint64_t bytes = paddedRowBytes(width, bits);
    if (bytes > XWD_MAX_BLOCK_BYTES)
        return false;
    *out = (uint32_t)bytes;
    return true;
}

#endif
