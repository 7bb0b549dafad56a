// Bit transpose of plane bytes: one byte of a plane row holds one bit of
// eight neighbouring pixels; spreading it gives each of those pixels its
// bit in a byte of its own.
#ifndef XWD_READER_PLANE_TRANSPOSE_H
#define XWD_READER_PLANE_TRANSPOSE_H

#include <stdint.h>

#include "../convert/byte_table.h"

// Entry n: byte x (x = 0..3, byte 0 the least significant) holds bit
// 3 - x of the nibble n in its bit 0. The high nibble of a plane byte
// gives pixels 0..3, the low nibble pixels 4..7.
constexpr uint32_t spreadNibble(uint32_t n)
{
    return ((n >> 3) & 1u) | (((n >> 2) & 1u) << 8) | (((n >> 1) & 1u) << 16) | ((n & 1u) << 24);
}

inline constexpr ByteTable<uint32_t, 16> NIBBLE_SPREAD = makeByteTable<uint32_t, 16>(spreadNibble);
static_assert(NIBBLE_SPREAD[0x8] == 0x00000001u && NIBBLE_SPREAD[0x1] == 0x01000000u &&
                  NIBBLE_SPREAD[0xF] == 0x01010101u,
              "the nibble's top bit goes to pixel 0, in the low byte");

// Pixels 0..3 (lo) and 4..7 (hi) of a group of eight, one byte each, from
// `count` planes (at most 8) whose bytes are planes[k][index]; plane
// `first + k` gives bit k of each byte. Table entry first + count - 1 is
// the most significant.
inline void transposePlaneBytes(const uint8_t *const *planes, uint32_t first, uint32_t count,
                                       uint32_t index, uint32_t *lo, uint32_t *hi)
{
    uint32_t l = 0, h = 0;
    for (uint32_t k = 0; k < count; k++) {
        uint32_t b = planes[first + k][index];
        l |= NIBBLE_SPREAD[b >> 4] << k;
        h |= NIBBLE_SPREAD[b & 0x0Fu] << k;
    }
    *lo = l;
    *hi = h;
}

#endif
