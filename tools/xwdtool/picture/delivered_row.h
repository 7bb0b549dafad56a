// Rows as the module delivers them and as the tool passes them on (1 to 8
// bits of palette indices, or 32 bits of blue, green, red, x) turned into
// colours.
#pragma once

#include <cstddef>
#include <cstdint>


namespace xwdtool {

// How to read one delivered row.
struct DeliveredRowLayout {
    int32_t bits = 0; // 1..8 indices packed from the top bit, 32 blue-green-red-x
    // Colour of every index (bits 1..8) as red, green, blue: the palette's
    // entry, black beyond the palette, a grey level without one.
    uint8_t rgb[256 * 3] = {};
};

// The layout of rows of `bits` per pixel with a palette of `size` entries
// of blue, green, red, x at `entries` (null: none, grey levels).
DeliveredRowLayout deliveredRowLayout(int32_t bits, const uint8_t *entries, uint32_t size);

// Index of pixel `x` of a row of `bits`-bit indices (1 to 8) packed from
// the most significant bit.
inline uint32_t deliveredIndex(const uint8_t *row, uint32_t x, uint32_t bits)
{
    const uint64_t bit = (uint64_t)x * bits;
    const uint32_t pair = ((uint32_t)row[bit >> 3] << 8) | ((bit & 7u) + bits > 8u ? row[(bit >> 3) + 1] : 0u);
    return (pair >> (16u - bits - (uint32_t)(bit & 7u))) & ((1u << bits) - 1u);
}

// Sets pixel `x` of a zeroed row of `bits`-bit indices (1 to 8) packed
// from the most significant bit to `index`.
inline void putDeliveredIndex(uint8_t *row, uint32_t x, uint32_t bits, uint32_t index)
{
    const uint64_t bit = (uint64_t)x * bits;
    const uint32_t shifted = index << (16u - bits - (uint32_t)(bit & 7u)); // spans two bytes at most
    row[bit >> 3] = (uint8_t)(row[bit >> 3] | (shifted >> 8));
    if ((bit & 7u) + bits > 8u)
        row[(bit >> 3) + 1] = (uint8_t)(row[(bit >> 3) + 1] | (shifted & 0xFFu));
}

// 0xRRGGBB of pixel `x` of a 32-bit row of blue, green, red, x.
inline uint32_t pixelColour(const uint8_t *row, uint32_t x)
{
    const uint8_t *p = row + (size_t)x * 4u;
    return ((uint32_t)p[2] << 16) | ((uint32_t)p[1] << 8) | p[0];
}

// Bytes of a delivered row that hold `width` pixels (whole 32-bit words).
uint64_t deliveredRowBytes(int32_t width, int32_t bits);

enum class PixelOrder { Rgb, Bgr, Bgr0 };

// Writes `width` pixels of `row` to `out` as 3 bytes red, green, blue, 3
// bytes blue, green, red, or 4 bytes blue, green, red, 0. A palette index
// the palette does not hold is black; indices without a palette are grey
// levels.
void expandDeliveredRow(const DeliveredRowLayout &layout, const uint8_t *row, uint32_t width, uint8_t *out,
                        PixelOrder order);

} // namespace xwdtool
