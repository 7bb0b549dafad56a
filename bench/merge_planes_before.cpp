// The plane merges as they were before they were vectorised (commit
// f53b4ab), kept beside the benchmarks so that one run measures the
// speed-up of today's merges against them. Not part of the module.
#include "merge_planes_before.h"

#include <string.h>

#include "module/reader/merge/plane_transpose.h"
#include "module/xwd/byte_order.h"

namespace before {

// The transposes are small and must stay inside the merge loops.
#if defined(__GNUC__)
#define MERGE_INLINE inline __attribute__((always_inline))
#else
#define MERGE_INLINE inline
#endif

namespace {

/* The four pixels of one transposed word (one byte each, pixel 0 in the
 * low byte), each `bits` wide, as one number: pixel 0 in the top bits. */
uint32_t packFour(uint32_t w, uint32_t bits)
{
    return ((w & 0xFFu) << (3u * bits)) | (((w >> 8) & 0xFFu) << (2u * bits)) | (((w >> 16) & 0xFFu) << bits) |
           (w >> 24);
}

/* Eight pixels of `bits` bits make exactly `bits` bytes. */
void packGroup(uint32_t lo, uint32_t hi, uint32_t bits, uint8_t *out)
{
    if ((bits & 1u) == 0u) {
        /* Four pixels fill bits / 2 whole bytes. */
        uint32_t half = bits >> 1, a = packFour(lo, bits), b = packFour(hi, bits);
        for (uint32_t i = 0; i < half; i++) {
            out[i] = (uint8_t)(a >> (8u * (half - 1u - i)));
            out[half + i] = (uint8_t)(b >> (8u * (half - 1u - i)));
        }
    } else {
        uint64_t v = ((uint64_t)packFour(lo, bits) << (4u * bits)) | packFour(hi, bits);
        for (uint32_t i = 0; i < bits; i++)
            out[i] = (uint8_t)(v >> (8u * (bits - 1u - i)));
    }
}

// Pixels of more than 8 bits, one bit at a time: for each pixel, from the
// plane of the last table entry down to entry 0, until the merged row is
// full or the plane rows end. The row is already zero.
FltStatus mergeBitByBit(uint32_t planes, uint8_t *mergedRow, uint32_t mergedLength, const uint8_t *const *planeRows,
                        uint32_t planeRowLength)
{
    uint64_t out = 0, end = (uint64_t)mergedLength * 8u;
    for (uint64_t x = 0; x < (uint64_t)planeRowLength * 8u; x++) {
        for (uint32_t k = planes; k-- > 0; out++) {
            if (out == end)
                return FLT_SUCCESS;
            uint32_t bit = (planeRows[k][x >> 3] >> (7u - (x & 7u))) & 1u;
            mergedRow[out >> 3] |= (uint8_t)(bit << (7u - (out & 7u)));
        }
    }
    return FLT_SUCCESS;
}

} // namespace

/* Eight pixels per step: byte i of every plane row holds one bit of pixels
 * 8i .. 8i + 7, and those eight pixels fill bytes planeCount * i ..
 * planeCount * (i + 1) - 1 of the merged row. The merge stops where the
 * bit-by-bit walk stops: after the last plane byte, or inside a group
 * when the merged row is full (its remaining bits are dropped). */
FltStatus mergePlanes(uint8_t planeCount, uint8_t *mergedRow, int32_t mergedLength,
                      const uint8_t *const *planeRows, int32_t planeRowLength)
{
    if (mergedRow == nullptr || planeRows == nullptr)
        return FLT_ERR_PARAMETER;
    if (mergedLength <= 0)
        return FLT_SUCCESS;
    memset(mergedRow, 0, (size_t)mergedLength);
    if (planeCount == 0 || planeRowLength <= 0)
        return FLT_SUCCESS;
    if (planeCount > 8u) // pixels wider than a byte: no decoder merges these here
        return mergeBitByBit(planeCount, mergedRow, (uint32_t)mergedLength, planeRows, (uint32_t)planeRowLength);

    uint32_t bits = planeCount;
    uint32_t groups = (uint32_t)planeRowLength;
    uint32_t whole = (uint32_t)mergedLength / bits;
    uint32_t full = groups < whole ? groups : whole;
    uint8_t *out = mergedRow;
    uint32_t lo, hi;

    if (bits == 1u) {
        memcpy(out, planeRows[0], full);
        out += full;
    } else if (bits == 8u) {
        for (uint32_t i = 0; i < full; i++, out += 8) {
            transposePlaneBytes(planeRows, 0, 8u, i, &lo, &hi);
            memcpy(out, &lo, 4); /* pixel 0 in the low byte: little-endian hosts */
            memcpy(out + 4, &hi, 4);
        }
    } else {
        for (uint32_t i = 0; i < full; i++, out += bits) {
            transposePlaneBytes(planeRows, 0, bits, i, &lo, &hi);
            packGroup(lo, hi, bits, out);
        }
    }

    /* The group the merged row ends in. */
    uint32_t rest = (uint32_t)mergedLength - full * bits;
    if (full < groups && rest > 0u) {
        uint8_t group[8];
        transposePlaneBytes(planeRows, 0, bits, full, &lo, &hi);
        packGroup(lo, hi, bits, group);
        memcpy(out, group, rest);
    }
    return FLT_SUCCESS;
}

namespace {

// Exchanges the bits that `Mask` selects in word K with those `Shift`
// places higher in word K + Distance: one step of a transpose.
template <uint32_t K, uint32_t Distance, uint32_t Shift, uint32_t Mask> MERGE_INLINE void swapBits(uint32_t *a)
{
    uint32_t t = (a[K] ^ (a[K + Distance] >> Shift)) & Mask;
    a[K] ^= t;
    a[K + Distance] ^= t << Shift;
}

/* Eight words seen as four 8 x 8 bit blocks side by side (block q in byte
 * q, counted from the most significant): each block is transposed in
 * place, so that byte q of word i becomes what bit 7 - i of byte q was,
 * across the eight words (word r at bit 7 - r). */
MERGE_INLINE void transposeByteBlocks(uint32_t r[8])
{
    swapBits<0, 4, 4, 0x0F0F0F0Fu>(r);
    swapBits<1, 4, 4, 0x0F0F0F0Fu>(r);
    swapBits<2, 4, 4, 0x0F0F0F0Fu>(r);
    swapBits<3, 4, 4, 0x0F0F0F0Fu>(r);
    swapBits<0, 2, 2, 0x33333333u>(r);
    swapBits<1, 2, 2, 0x33333333u>(r);
    swapBits<4, 2, 2, 0x33333333u>(r);
    swapBits<5, 2, 2, 0x33333333u>(r);
    swapBits<0, 1, 1, 0x55555555u>(r);
    swapBits<2, 1, 1, 0x55555555u>(r);
    swapBits<4, 1, 1, 0x55555555u>(r);
    swapBits<6, 1, 1, 0x55555555u>(r);
}

/* Transposes four words seen as a 4 x 4 matrix of bytes (byte 0 the most
 * significant): byte p of word q becomes what byte q of word p was. */
MERGE_INLINE void transposeBytes4(uint32_t m[4])
{
    swapBits<0, 2, 16, 0x0000FFFFu>(m);
    swapBits<1, 2, 16, 0x0000FFFFu>(m);
    swapBits<0, 1, 8, 0x00FF00FFu>(m);
    swapBits<2, 1, 8, 0x00FF00FFu>(m);
}

/* Four bytes of a plane row at `at`, pixel 0 in bit 31. */
uint32_t planeWord(const uint8_t *row, uint32_t at)
{
    return swapWord(loadU32(row + at));
}

/* The same where the row may end within the four bytes: bytes past its
 * end count as 0. */
uint32_t planeWordAtEnd(const uint8_t *row, uint32_t at, uint32_t rowLength)
{
    uint32_t w = 0;
    for (uint32_t i = 0; i < 4u; i++)
        w = (w << 8) | (at + i < rowLength ? row[at + i] : 0u);
    return w;
}

/* The same for a plane row stored LSBFirst, pixel 0 in bit 0 of byte 0:
 * four bytes in little-endian order put pixel x of them in bit x. */
uint32_t planeWordLsbFirst(const uint8_t *row, uint32_t at)
{
    return loadU32(row + at);
}

uint32_t planeWordLsbFirstAtEnd(const uint8_t *row, uint32_t at, uint32_t rowLength)
{
    uint32_t w = 0;
    for (uint32_t i = 0; i < 4u; i++)
        w |= (at + i < rowLength ? (uint32_t)row[at + i] : 0u) << (8u * i);
    return w;
}

/* Blocks of 32 pixels from `groups` groups of eight planes (see below). */
MERGE_INLINE void mergeBlocks(const uint8_t *const *planeRows, uint32_t planes, uint32_t groups, uint8_t *values,
                               uint32_t width, uint32_t blocks, uint32_t planeRowLength, bool lsbFirst)
{
    uint32_t w[4][8];
    memset(w, 0, sizeof w);
    for (uint32_t b = 0; b < blocks; b++) {
        uint32_t at = 4u * b;
        bool whole = at + 4u <= planeRowLength;
        for (uint32_t c = 0; c < groups; c++) {
            for (uint32_t i = 0; i < 8u; i++) {
                uint32_t k = 8u * c + 7u - i;
                if (k >= planes) {
                    w[c][i] = 0u;
                    continue;
                }
                const uint8_t *row = planeRows[k];
                if (lsbFirst)
                    w[c][i] = whole ? planeWordLsbFirst(row, at) : planeWordLsbFirstAtEnd(row, at, planeRowLength);
                else
                    w[c][i] = whole ? planeWord(row, at) : planeWordAtEnd(row, at, planeRowLength);
            }
            transposeByteBlocks(w[c]);
        }
        uint8_t *out = values + 128u * b;
        uint32_t n = width - 32u * b < 32u ? width - 32u * b : 32u;
        for (uint32_t i = 0; i < 8u; i++) {
            uint32_t m[4] = {groups > 3u ? w[3][i] : 0u, groups > 2u ? w[2][i] : 0u, w[1][i], w[0][i]};
            transposeBytes4(m);
            for (uint32_t q = 0; q < 4u; q++) {
                /* MSBFirst words hold pixel 8q + i in m[q]. In LSBFirst words
                 * the stored bytes and the bits within them come reversed. */
                uint32_t x = lsbFirst ? 31u - 8u * q - i : 8u * q + i;
                if (n == 32u || x < n)
                    storeU32(out + 4u * x, m[q]);
            }
        }
    }
}

/* Thirty-two pixels per step, eight planes at a time. For planes 8c ..
 * 8c + 7, one word of each plane row (plane 8c + 7 - i in word i) is
 * transposed block by block, which gives byte c of the 32 pixel values:
 * pixel 8q + i in byte q of word i. A byte transpose of the words i of
 * the (at most four) groups then makes whole values, pixels i, 8 + i, 16
 * + i and 24 + i. Planes beyond 32 cannot reach a 32-bit value. */
FltStatus mergeWide(uint32_t planeCount, uint8_t *values, uint32_t width, const uint8_t *const *planeRows,
                           uint32_t planeRowLength, bool lsbFirst)
{
    if (values == nullptr || planeRows == nullptr)
        return FLT_ERR_PARAMETER;
    uint32_t planes = planeCount < 32u ? planeCount : 32u;
    uint32_t groups = (planes + 7u) >> 3;
    uint32_t blocks = (width >> 5) + ((width & 31u) != 0u);
    uint32_t rowBlocks = (planeRowLength >> 2) + ((planeRowLength & 3u) != 0u);
    if (blocks > rowBlocks)
        blocks = rowBlocks;

    /* The common deep dumps, 24 and 16 planes, get loops of their own. */
    if (groups == 3u)
        mergeBlocks(planeRows, planes, 3u, values, width, blocks, planeRowLength, lsbFirst);
    else if (groups == 2u)
        mergeBlocks(planeRows, planes, 2u, values, width, blocks, planeRowLength, lsbFirst);
    else
        mergeBlocks(planeRows, planes, groups, values, width, blocks, planeRowLength, lsbFirst);
    /* Pixels beyond the plane rows. */
    if ((uint64_t)blocks * 32u < width)
        memset(values + 128u * blocks, 0, 4u * (width - 32u * blocks));
    return FLT_SUCCESS;
}

} // namespace

FltStatus mergePlanesWide(uint32_t planeCount, uint8_t *values, uint32_t width,
                          const uint8_t *const *planeRows, uint32_t planeRowLength)
{
    return mergeWide(planeCount, values, width, planeRows, planeRowLength, false);
}

FltStatus mergePlanesWideLsbFirst(uint32_t planeCount, uint8_t *values, uint32_t width,
                                  const uint8_t *const *planeRows, uint32_t planeRowLength)
{
    return mergeWide(planeCount, values, width, planeRows, planeRowLength, true);
}

} // namespace before
