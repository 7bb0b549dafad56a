// 16-bit pixels (5-6-5 and 5-5-5) to blue, green, red, 0 by table: each
// colour field, widened by replicating its top bits, takes its bits from
// one byte of the pixel or from both in disjoint parts, so the host word
// is LOW[low byte] | HIGH[high byte]. Each entry is that byte's share of
// the little-endian host word (blue in bits 0..7, green 8..15, red
// 16..23).
#ifndef XWD_READER_RGB16_TABLES_H
#define XWD_READER_RGB16_TABLES_H

#include <stdint.h>

#include "byte_table.h"

// A 5-bit field widened to 8 bits: 0x1F becomes 0xFF.
constexpr uint32_t widen5(uint32_t v) { return v << 3 | v >> 2; }
constexpr uint32_t widen6(uint32_t v) { return v << 2 | v >> 4; }

// 5-6-5: blue is bits 0..4 of the low byte; green is bits 5..7 of the low
// byte and 0..2 of the high byte; red is bits 3..7 of the high byte. The
// green bits of one byte are widened as if the other byte's were 0, which
// splits the widened value into disjoint parts.
constexpr uint32_t rgb565Low(uint32_t n) { return widen5(n & 0x1Fu) | (((n >> 5) << 2) << 8); }
constexpr uint32_t rgb565High(uint32_t n)
{
    return ((((n & 7u) << 5) | ((n & 7u) >> 1)) << 8) | (widen5(n >> 3) << 16);
}

// 5-5-5: green is bits 5..7 of the low byte and 0..1 of the high byte;
// red is bits 2..6 of the high byte; bit 7 is unused.
constexpr uint32_t rgb555Low(uint32_t n) { return widen5(n & 0x1Fu) | ((((n >> 5) << 3) | ((n >> 5) >> 2)) << 8); }
constexpr uint32_t rgb555High(uint32_t n)
{
    return ((((n & 3u) << 6) | ((n & 3u) << 1)) << 8) | (widen5((n >> 2) & 0x1Fu) << 16);
}

inline constexpr ByteTable<uint32_t> RGB565_LOW = makeByteTable<uint32_t>(rgb565Low);
inline constexpr ByteTable<uint32_t> RGB565_HIGH = makeByteTable<uint32_t>(rgb565High);
inline constexpr ByteTable<uint32_t> RGB555_LOW = makeByteTable<uint32_t>(rgb555Low);
inline constexpr ByteTable<uint32_t> RGB555_HIGH = makeByteTable<uint32_t>(rgb555High);

// Pixels against their fields widened one by one: every low byte with
// some high bytes, and every high byte with some low bytes (each table
// entry's share is independent of the other byte).
constexpr bool rgb16PixelAgrees(uint32_t p)
{
    uint32_t lo = p & 0xFFu, hi = p >> 8;
    uint32_t want565 = widen5(p & 0x1Fu) | (widen6((p >> 5) & 0x3Fu) << 8) | (widen5(p >> 11) << 16);
    uint32_t want555 = widen5(p & 0x1Fu) | (widen5((p >> 5) & 0x1Fu) << 8) | (widen5((p >> 10) & 0x1Fu) << 16);
    return (RGB565_LOW[lo] | RGB565_HIGH[hi]) == want565 && (RGB555_LOW[lo] | RGB555_HIGH[hi] | 0u) == want555;
}

constexpr bool rgb16TablesAgree()
{
    constexpr uint32_t others[] = {0x00u, 0xFFu, 0xA5u, 0x5Au, 0x81u};
    for (uint32_t v = 0; v < 256u; v++)
        for (uint32_t o : others)
            if (!rgb16PixelAgrees(v | o << 8) || !rgb16PixelAgrees(o | v << 8))
                return false;
    return true;
}
static_assert(rgb16TablesAgree(), "each table pair gives 5-6-5 and 5-5-5 pixels their widened colours");

#endif
