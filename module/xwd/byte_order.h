// The byte order of XWD files: their big-endian fields, the reversal that
// converts a file record to host order and back, and the swaps of row
// words. Values in host order (records, converted headers, row words) are
// loaded and stored with the host-order family of ../records/host_record.h.
#ifndef XWD_XWD_BYTE_ORDER_H
#define XWD_XWD_BYTE_ORDER_H

#include <stdint.h>

#include "../records/host_record.h"

constexpr uint32_t swapWord(uint32_t w)
{
    return (w << 24) | ((w & 0xFF00u) << 8) | ((w >> 8) & 0xFF00u) | (w >> 24);
}

// Exchanges the two bytes of each 16-bit half.
constexpr uint32_t swapHalves(uint32_t w)
{
    return ((w & 0x00FF00FFu) << 8) | ((w >> 8) & 0x00FF00FFu);
}

// Big-endian fields of XWD files.
inline uint32_t loadBigU32(const uint8_t *p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

inline uint32_t loadBigU16(const uint8_t *p) { return ((uint32_t)p[0] << 8) | (uint32_t)p[1]; }

inline void storeBigU32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

inline void storeBigU16(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}

// Reverses the bytes of `Count` fields of `Width` bytes each, reading from
// `copy` and writing to `record`: the conversion of file records, its own
// inverse.
template <uint32_t Width, uint32_t Count> inline void reverseFieldBytes(uint8_t *record, const uint8_t *copy)
{
    static_assert(Width == 2u || Width == 4u, "file fields are 16 or 32 bits");
    for (uint32_t f = 0; f < Count; f++, record += Width, copy += Width)
        for (uint32_t i = 0; i < Width; i++)
            record[i] = copy[Width - 1u - i];
}

#endif
