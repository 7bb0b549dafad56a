// The tool's byte-level helpers, in one place for every wing below the
// XWD host: big- and little-endian fields of file headers (PNG, BMP), rows padded to whole
// 32-bit words (delivered rows, BMP rows, prepared bitmaps), and sizes that
// stop at 2^64 - 1 instead of wrapping (what a header announces, which no
// file reaches, compared with a file's length).
#pragma once

#include <cstdint>

namespace xwdtool {

inline uint32_t loadBigU32(const uint8_t *p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

inline uint32_t loadLittleU32(const uint8_t *p)
{
    return ((uint32_t)p[3] << 24) | ((uint32_t)p[2] << 16) | ((uint32_t)p[1] << 8) | (uint32_t)p[0];
}

inline uint16_t loadLittleU16(const uint8_t *p) { return (uint16_t)(((uint32_t)p[1] << 8) | (uint32_t)p[0]); }

inline void storeLittleU32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// Bytes of a row of `width` pixels of `bits` each, padded to whole 32-bit
// words, exact.
constexpr uint64_t paddedRowBytes(uint32_t width, uint32_t bits)
{
    return (((uint64_t)width * bits + 31u) >> 5) * 4u;
}

inline uint64_t saturatingSum(uint64_t a, uint64_t b)
{
    uint64_t r;
    return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}

inline uint64_t saturatingProduct(uint64_t a, uint64_t b)
{
    uint64_t r;
    return __builtin_mul_overflow(a, b, &r) ? UINT64_MAX : r;
}

static_assert(paddedRowBytes(0xFFFFFFFFu, 32u) == 0x3FFFFFFFCull, "exact beyond 32 bits");
static_assert(paddedRowBytes(33u, 1u) == 8u && paddedRowBytes(1u, 1u) == 4u, "rows padded to 32 bits");

} // namespace xwdtool
