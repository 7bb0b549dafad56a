// Sizes and offsets from file fields, one way everywhere: computed
// exactly in 64 bits (a product of two operands below 2^32 cannot
// overflow; a longer one goes through checkedProduct), then checked
// against the limit that applies before the value is narrowed to 32 bits.
#ifndef XWD_XWD_CHECKED_MATH_H
#define XWD_XWD_CHECKED_MATH_H

#include <stdint.h>

#include "../kernel/abi.h"

// Largest file offset the kernel's signed seek can reach: 2^31 - 1 in the
// host ABI, 2^63 - 1 in the library (KrnOffset, kernel/abi.h).
constexpr uint64_t XWD_MAX_FILE_OFFSET = (uint64_t)KRN_OFFSET_MAX;

// A file offset the module computes: unsigned, as wide as the kernel's.
#if defined(XWD_LIBRARY_HOST)
typedef uint64_t FileOffset;
#else
typedef uint32_t FileOffset;
#endif

// Largest row or block the module asks for: a 32-bit host holds no object
// of 2^31 bytes, and no pointer is formed past such a block.
constexpr uint64_t XWD_MAX_BLOCK_BYTES = 0x7FFFFFFFu;

// Bytes of a row of `width` pixels of `bits` each, padded to whole 32-bit
// words: ((width * bits + 31) >> 5) * 4, exact.
constexpr uint64_t paddedRowBytes(uint32_t width, uint32_t bits)
{
    return (((uint64_t)width * bits + 31u) >> 5) * 4u;
}

// a * b, exact, when it fits in 64 bits: spans of many rows, whose
// operands may each be beyond 2^32.
inline bool checkedProduct(uint64_t a, uint64_t b, uint64_t *out)
{
    return !__builtin_mul_overflow(a, b, out);
}

// Sums and products that stop at 2^64 - 1 instead of wrapping: sizes a
// host announces (which no file reaches) compared with a file's length.
inline uint64_t saturatingSum(uint64_t a, uint64_t b)
{
    uint64_t r;
    return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}

inline uint64_t saturatingProduct(uint64_t a, uint64_t b)
{
    uint64_t r;
    return checkedProduct(a, b, &r) ? r : UINT64_MAX;
}

// Narrows `value` to 32 bits when it is at most `limit`.
inline bool narrowWithin(uint64_t value, uint64_t limit, uint32_t *out)
{
    if (value > limit)
        return false;
    *out = (uint32_t)value;
    return true;
}

inline bool blockBytes(uint64_t bytes, uint32_t *out)
{
    return narrowWithin(bytes, XWD_MAX_BLOCK_BYTES, out);
}

inline bool fileOffset(uint64_t offset, FileOffset *out)
{
    if (offset > XWD_MAX_FILE_OFFSET)
        return false;
    *out = (FileOffset)offset;
    return true;
}

static_assert(paddedRowBytes(0xFFFFFFFFu, 32u) == 0x3FFFFFFFCull, "exact beyond 32 bits");
static_assert(paddedRowBytes(33u, 1u) == 8u && paddedRowBytes(1u, 1u) == 4u, "rows padded to 32 bits");

#endif
