#include "normalize_row.h"

#include "../../xwd/byte_order.h"
#include "../../xwd/header_fields.h"
#include "bit_reverse.h"

namespace {

// Rows are converted a 32-bit word at a time; the bytes after the last
// whole word go through the same steps one by one.

constexpr uint32_t swapByteNibbles(uint32_t w)
{
    return ((w >> 4) & 0x0F0F0F0Fu) | ((w & 0x0F0F0F0Fu) << 4);
}

// Reverses the bits of each of the four bytes.
constexpr uint32_t reverseByteBits(uint32_t w)
{
    w = ((w >> 1) & 0x55555555u) | ((w & 0x55555555u) << 1);
    w = ((w >> 2) & 0x33333333u) | ((w & 0x33333333u) << 2);
    return swapByteNibbles(w);
}
static_assert(reverseByteBits(0x01800F03u) == ((uint32_t)BIT_REVERSE[0x01] << 24 | (uint32_t)BIT_REVERSE[0x80] << 16 |
                                               (uint32_t)BIT_REVERSE[0x0F] << 8 | BIT_REVERSE[0x03]),
              "the word form agrees with the table");

// One word of units of `Unit` bits (8: no swap), bits reversed or not.
template <uint32_t Unit, bool Reverse> constexpr uint32_t convertWord(uint32_t w)
{
    if (Unit == 16u)
        w = swapHalves(w);
    else if (Unit == 32u)
        w = swapWord(w);
    return Reverse ? reverseByteBits(w) : w;
}
static_assert(convertWord<32, false>(0x03020100u) == 0x00010203u && convertWord<16, false>(0x03020100u) == 0x02030001u,
              "units reversed within the word");

// Every whole unit of the row is reversed, the last included; the bytes
// of a trailing part-unit stay where they are. With Reverse, the bits of
// every byte of the row are reversed too. One pass over the row.
template <uint32_t Unit, bool Reverse> void swapAndReverse(uint8_t *row, uint32_t length)
{
    static_assert(Unit == 8u || Unit == 16u || Unit == 32u, "bitmap units are 8, 16 or 32 bits");
    uint32_t p = 0;
    for (; p + 8u <= length; p += 8u) {
        storeU32(row + p, convertWord<Unit, Reverse>(loadU32(row + p)));
        storeU32(row + p + 4u, convertWord<Unit, Reverse>(loadU32(row + p + 4u)));
    }
    for (; p + 4u <= length; p += 4u)
        storeU32(row + p, convertWord<Unit, Reverse>(loadU32(row + p)));
    if (Unit == 16u && p + 2u <= length) {
        uint8_t t = row[p];
        row[p] = row[p + 1u];
        row[p + 1u] = t;
    }
    if (Reverse) {
        for (; p < length; p++)
            row[p] = BIT_REVERSE[row[p]];
    }
}

void swapNibbles(uint8_t *row, uint32_t length)
{
    uint32_t p = 0;
    for (; p + 4u <= length; p += 4u)
        storeU32(row + p, swapByteNibbles(loadU32(row + p)));
    for (; p < length; p++)
        row[p] = (uint8_t)((row[p] << 4) | (row[p] >> 4));
}

void keepRow(uint8_t *, uint32_t) {}

// What bitmap data needs before its bits: units are reversed only when
// the byte order of a unit and the bit order disagree. A unit of another
// size cannot be reversed; before units were swapped by that rule, bytes
// were reordered only under MSBFirst byte_order, and a file that rule
// left as stored still loads so.
enum class UnitSwap { None, Unit16, Unit32, Impossible };

UnitSwap unitSwapOf(uint32_t byteOrder, uint32_t bitOrder, uint32_t unit)
{
    if (unit == 8u || byteOrder == bitOrder)
        return UnitSwap::None;
    if (unit == 16u)
        return UnitSwap::Unit16;
    if (unit == 32u)
        return UnitSwap::Unit32;
    return byteOrder == 1u ? UnitSwap::Impossible : UnitSwap::None;
}

} // namespace

bool bitmapRowIsOnlyBitReversed(uint32_t byteOrder, uint32_t bitOrder, uint32_t unit)
{
    return bitOrder == 0u && unitSwapOf(byteOrder, bitOrder, unit) == UnitSwap::None;
}

RowStep chooseBitmapRowStep(uint32_t byteOrder, uint32_t bitOrder, uint32_t unit)
{
    bool reverse = bitOrder == 0u;
    switch (unitSwapOf(byteOrder, bitOrder, unit)) {
    case UnitSwap::None:
        return reverse ? swapAndReverse<8, true> : keepRow;
    case UnitSwap::Unit16:
        return reverse ? swapAndReverse<16, true> : swapAndReverse<16, false>;
    case UnitSwap::Unit32:
        return reverse ? swapAndReverse<32, true> : swapAndReverse<32, false>;
    case UnitSwap::Impossible:
        break;
    }
    return nullptr;
}

RowStep chooseZRowStep(uint32_t format, uint32_t bitsPerPixel, uint32_t byteOrder, uint32_t bitOrder,
                       uint32_t unit)
{
    if (format == XY_BITMAP || bitsPerPixel == 1u)
        return chooseBitmapRowStep(byteOrder, bitOrder, unit);
    // With LSBFirst bit order the leftmost 4-bit pixel is the low nibble.
    if (bitsPerPixel == 4u && bitOrder == 0u)
        return swapNibbles;
    return keepRow;
}
