/*
 * Works out how a bitmap's rows are laid out and unpacks them into three-byte RGB or four-byte
 * blue-green-red-zero pixels. deliveredRowLayout gathers the depth and palette, and
 * expandDeliveredRow takes that layout with each row. deliveredRowBytes gives the length of a row,
 * padding included. Nothing is kept between calls, so rows can be expanded in any order.
 */
#include "delivered_row.h"

#include "kernel_palette.h"

namespace xwdtool {

DeliveredRowLayout deliveredRowLayout(int32_t bits, KrnPalette palette)
{
    DeliveredRowLayout layout;
    layout.bits = bits;
    if (palette != nullptr) {
        layout.palette = paletteEntries(palette);
        // A palette that yields no entries counts as no palette, so its indices come out as grey
        // levels.
        layout.paletteSize = layout.palette ? paletteSize(palette) : 0;
    }
    return layout;
}

uint64_t deliveredRowBytes(int32_t width, int32_t bits)
{
    if (width <= 0 || bits <= 0)
        return 0;
    // Rounds up to whole 32-bit words: 10 pixels of 4 bits are 40 bits, (40 + 31) >> 5 = 2 words,
    // 8 bytes. The product is widened first so that a large width cannot wrap.
    return (((uint64_t)(uint32_t)width * (uint32_t)bits + 31u) >> 5) * 4u;
}

namespace {

// Pixel `x` of a row of `bits`-bit fields packed from the most significant bit.
inline uint32_t packedField(const uint8_t *row, uint32_t x, uint32_t bits)
{
    uint64_t bit = (uint64_t)x * bits;
    uint32_t value = 0;
    // Goes bit by bit, so a field may straddle bytes. With 4 bits and x = 1, a first byte of 0xA3
    // gives 3.
    for (uint32_t i = 0; i < bits; i++, bit++)
        value = (value << 1) | ((row[bit >> 3] >> (7u - (bit & 7u))) & 1u);
    return value;
}

inline void put(uint8_t *out, uint32_t x, PixelOrder order, uint8_t r, uint8_t g, uint8_t b)
{
    if (order == PixelOrder::Rgb) {
        out[x * 3 + 0] = r;
        out[x * 3 + 1] = g;
        out[x * 3 + 2] = b;
    } else {
        out[x * 4 + 0] = b;
        out[x * 4 + 1] = g;
        out[x * 4 + 2] = r;
        out[x * 4 + 3] = 0;
    }
}

} // namespace

void expandDeliveredRow(const DeliveredRowLayout &layout, const uint8_t *row, uint32_t width, uint8_t *out,
                        PixelOrder order)
{
    const uint32_t bits = (uint32_t)layout.bits;
    // 32-bit pixels are stored blue first, so red is read from byte 2.
    if (bits == 32 && order == PixelOrder::Rgb) {
        for (uint32_t x = 0; x < width; x++, row += 4, out += 3) {
            out[0] = row[2];
            out[1] = row[1];
            out[2] = row[0];
        }
        return;
    }
    if (bits == 32) {
        for (uint32_t x = 0; x < width; x++)
            put(out, x, order, row[x * 4 + 2], row[x * 4 + 1], row[x * 4 + 0]);
        return;
    }
    if (bits >= 1 && bits <= 8) {
        const uint32_t maxIndex = (1u << bits) - 1u;
        for (uint32_t x = 0; x < width; x++) {
            uint32_t index = bits == 8 ? row[x] : packedField(row, x, bits);
            if (layout.palette != nullptr) {
                if ((int32_t)index < layout.paletteSize) {
                    const uint8_t *e = layout.palette + index * 4u;
                    put(out, x, order, e[2], e[1], e[0]);
                } else {
                    put(out, x, order, 0, 0, 0);
                }
            } else {
                // Scales the index to 0..255, rounding to nearest: at 4 bits, index 7 gives (1785
                // + 7) / 15 = 119, and the highest index always gives 255.
                uint8_t v = (uint8_t)((index * 255u + maxIndex / 2u) / maxIndex);
                put(out, x, order, v, v, v);
            }
        }
        return;
    }
    // Other widths (X10 dumps of more than 8 planes): the top 8 bits of
    // each pixel as a grey level.
    for (uint32_t x = 0; x < width; x++) {
        // A 12-bit value 0xABC becomes 0xAB. A width outside 9..31 gives black.
        uint32_t v = bits > 8 && bits < 32 ? packedField(row, x, bits) >> (bits - 8u) : 0u;
        put(out, x, order, (uint8_t)v, (uint8_t)v, (uint8_t)v);
    }
}

} // namespace xwdtool
