// Byte order, in one place: the host's records (little-endian, byte-packed,
// any alignment), headers held in module memory after conversion (host
// order), rows handled a 32-bit word at a time, and the big-endian fields
// of XWD files.
#ifndef XWD_XWD_BYTE_ORDER_H
#define XWD_XWD_BYTE_ORDER_H

#include <stdint.h>
#include <string.h>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the hosts are little-endian: records and merged rows are stored as little-endian words"
#endif

// Host records: read and written byte by byte at their fixed offsets.
inline uint32_t recGetU32(const void *record, uint32_t offset)
{
    const uint8_t *p = static_cast<const uint8_t *>(record) + offset;
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

inline int32_t recGetI32(const void *record, uint32_t offset)
{
    return (int32_t)recGetU32(record, offset);
}

inline void *recGetPtr(const void *record, uint32_t offset)
{
    return reinterpret_cast<void *>((uintptr_t)recGetU32(record, offset));
}

inline void recSetU32(void *record, uint32_t offset, uint32_t value)
{
    uint8_t *p = static_cast<uint8_t *>(record) + offset;
    p[0] = (uint8_t)value;
    p[1] = (uint8_t)(value >> 8);
    p[2] = (uint8_t)(value >> 16);
    p[3] = (uint8_t)(value >> 24);
}

// Header fields in module memory, in host order.
inline uint32_t hdrGet32(const uint8_t *header, uint32_t offset)
{
    uint32_t v;
    memcpy(&v, header + offset, 4);
    return v;
}

inline void hdrSet32(uint8_t *header, uint32_t offset, uint32_t value)
{
    memcpy(header + offset, &value, 4);
}

inline uint16_t hdrGet16(const uint8_t *header, uint32_t offset)
{
    uint16_t v;
    memcpy(&v, header + offset, 2);
    return v;
}

inline void hdrSet16(uint8_t *header, uint32_t offset, uint16_t value)
{
    memcpy(header + offset, &value, 2);
}

// Rows a word at a time: unaligned loads and stores in host order.
inline uint32_t loadWord(const uint8_t *p)
{
    uint32_t w;
    memcpy(&w, p, 4);
    return w;
}

inline void storeWord(uint8_t *p, uint32_t w)
{
    memcpy(p, &w, 4);
}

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
inline uint32_t loadBigEndian32(const uint8_t *p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

inline void storeBigEndian32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

inline void storeBigEndian16(uint8_t *p, uint32_t v)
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
