// The bit-reversal table: entry v is v with its eight bits in reverse order.
#ifndef XWD_READER_BIT_REVERSE_H
#define XWD_READER_BIT_REVERSE_H

#include <stdint.h>

#include "byte_table.h"

constexpr uint8_t reverseBits(uint32_t v)
{
    uint32_t r = 0;
    for (uint32_t b = 0; b < 8u; b++)
        r |= ((v >> b) & 1u) << (7u - b);
    return (uint8_t)r;
}

inline constexpr ByteTable<uint8_t> BIT_REVERSE = makeByteTable<uint8_t>(reverseBits);

static_assert(BIT_REVERSE[0x01] == 0x80 && BIT_REVERSE[0x03] == 0xC0 && BIT_REVERSE[0xF0] == 0x0F,
              "bit 0 and bit 7 exchanged, 1 and 6, 2 and 5, 3 and 4");
static_assert(BIT_REVERSE[0x00] == 0x00 && BIT_REVERSE[0xFF] == 0xFF && BIT_REVERSE[0xA5] == 0xA5,
              "palindromes stay");

#endif
