#include "merge_planes.h"

#include <string.h>

#include "../../xwd/byte_order.h"
#include "../convert/bit_reverse.h"
#include "plane_transpose.h"

// The transposes are small and must stay inside the merge loops.
#if defined(__GNUC__)
#define MERGE_INLINE inline __attribute__((always_inline))
#else
#define MERGE_INLINE inline
#endif

// The scalar merges need no target of their own.
#define MERGE_ROWS
#include "merge_rows.h"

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

// Pixel x of a plane row: bit 7 - x mod 8 of byte x / 8, or bit x mod 8
// for rows stored LSBFirst.
inline uint32_t planeBit(const uint8_t *row, uint64_t x, bool lsbFirst)
{
    uint32_t shift = lsbFirst ? (uint32_t)(x & 7u) : 7u - (uint32_t)(x & 7u);
    return (row[x >> 3] >> shift) & 1u;
}

// One bit at a time: for each pixel, from the plane of the last table
// entry down to entry 0, until the merged row is full or the plane rows
// end. The row is already zero.
FltStatus mergeBitByBit(uint32_t planes, uint8_t *mergedRow, uint32_t mergedLength, const uint8_t *const *planeRows,
                        uint32_t planeRowLength, bool lsbFirst)
{
    uint64_t out = 0, end = (uint64_t)mergedLength * 8u;
    for (uint64_t x = 0; x < (uint64_t)planeRowLength * 8u; x++) {
        for (uint32_t k = planes; k-- > 0; out++) {
            if (out == end)
                return FLT_SUCCESS;
            mergedRow[out >> 3] |= (uint8_t)(planeBit(planeRows[k], x, lsbFirst) << (7u - (out & 7u)));
        }
    }
    return FLT_SUCCESS;
}

// ---- 8 x 8 bit transposes, four side by side in 32-bit words -------------

// Exchanges the bits that `Mask` selects in `lo` with those `Shift` places
// higher in `hi`: one step of a transpose.
template <uint32_t Shift, uint32_t Mask> MERGE_INLINE void exchange(uint32_t &lo, uint32_t &hi)
{
    uint32_t t = (lo ^ (hi >> Shift)) & Mask;
    lo ^= t;
    hi ^= t << Shift;
}

/* Eight words seen as four 8 x 8 bit blocks side by side (block q in byte
 * q, counted from the most significant): each block is transposed in
 * place, so that byte q of word i becomes what bit 7 - i of byte q was,
 * across the eight words (word r at bit 7 - r). The steps on words 0..3
 * and 4..7 after the first are independent, which keeps few words live. */
struct EightWords {
    uint32_t w0, w1, w2, w3, w4, w5, w6, w7;
};

MERGE_INLINE void transposeBlocks(EightWords &r)
{
    exchange<4, 0x0F0F0F0Fu>(r.w0, r.w4);
    exchange<4, 0x0F0F0F0Fu>(r.w1, r.w5);
    exchange<4, 0x0F0F0F0Fu>(r.w2, r.w6);
    exchange<4, 0x0F0F0F0Fu>(r.w3, r.w7);
    exchange<2, 0x33333333u>(r.w0, r.w2);
    exchange<2, 0x33333333u>(r.w1, r.w3);
    exchange<1, 0x55555555u>(r.w0, r.w1);
    exchange<1, 0x55555555u>(r.w2, r.w3);
    exchange<2, 0x33333333u>(r.w4, r.w6);
    exchange<2, 0x33333333u>(r.w5, r.w7);
    exchange<1, 0x55555555u>(r.w4, r.w5);
    exchange<1, 0x55555555u>(r.w6, r.w7);
}

/* Transposes four words seen as a 4 x 4 matrix of bytes (byte 0 the most
 * significant): byte p of word q becomes what byte q of word p was. */
MERGE_INLINE void transposeBytes4(uint32_t &m0, uint32_t &m1, uint32_t &m2, uint32_t &m3)
{
    exchange<16, 0x0000FFFFu>(m0, m2);
    exchange<16, 0x0000FFFFu>(m1, m3);
    exchange<8, 0x00FF00FFu>(m0, m1);
    exchange<8, 0x00FF00FFu>(m2, m3);
}

/* Four bytes of a plane row at `at` as one word with pixel 0 of them in
 * bit 31 (MSBFirst rows), or in bit 0 (LSBFirst rows, a little-endian
 * load): either way pixel x of the four bytes sits at a fixed place. */
template <bool Lsb> MERGE_INLINE uint32_t planeWord(const uint8_t *row, uint32_t at)
{
    uint32_t w = loadU32(row + at);
    return Lsb ? w : swapWord(w);
}

/* Planes 8g .. 8g + 7 at `at` (word i from table entry 8g + 7 - i; an
 * entry at or beyond `planes` counts as a row of zeros), transposed: byte
 * q of word i is then that group's byte of pixel 8q + i of the 32
 * (MSBFirst), or of pixel 31 - 8q - i (LSBFirst). */
template <bool Lsb>
MERGE_INLINE EightWords groupOfEight(const uint8_t *const *rows, uint32_t planes, uint32_t g, uint32_t at)
{
    uint32_t k = 8u * g;
    EightWords r;
    r.w7 = k < planes ? planeWord<Lsb>(rows[k], at) : 0u;
    r.w6 = k + 1u < planes ? planeWord<Lsb>(rows[k + 1u], at) : 0u;
    r.w5 = k + 2u < planes ? planeWord<Lsb>(rows[k + 2u], at) : 0u;
    r.w4 = k + 3u < planes ? planeWord<Lsb>(rows[k + 3u], at) : 0u;
    r.w3 = k + 4u < planes ? planeWord<Lsb>(rows[k + 4u], at) : 0u;
    r.w2 = k + 5u < planes ? planeWord<Lsb>(rows[k + 5u], at) : 0u;
    r.w1 = k + 6u < planes ? planeWord<Lsb>(rows[k + 6u], at) : 0u;
    r.w0 = k + 7u < planes ? planeWord<Lsb>(rows[k + 7u], at) : 0u;
    transposeBlocks(r);
    return r;
}

// ---- the wide merge: 32-bit values ---------------------------------------

/* Word i of each of the G groups gives pixels i, 8 + i, 16 + i and 24 + i
 * (MSBFirst; 31 - i, 23 - i, 15 - i and 7 - i LSBFirst): a byte transpose
 * puts each pixel's group bytes together into its value. */
template <uint32_t G, bool Lsb>
MERGE_INLINE void storeValues(uint32_t i, uint32_t g0, uint32_t g1, uint32_t g2, uint32_t g3, uint8_t *out)
{
    uint32_t m0 = G > 3u ? g3 : 0u, m1 = G > 2u ? g2 : 0u, m2 = G > 1u ? g1 : 0u, m3 = g0;
    transposeBytes4(m0, m1, m2, m3);
    const uint32_t x0 = Lsb ? 31u - i : i, step = Lsb ? 0u - 8u : 8u;
    storeU32(out + 4u * x0, m0);
    storeU32(out + 4u * (x0 + step), m1);
    storeU32(out + 4u * (x0 + 2u * step), m2);
    storeU32(out + 4u * (x0 + 3u * step), m3);
}

/* Thirty-two pixels from four bytes of every plane row at `at`: G groups
 * of eight planes transposed block by block, then byte-transposed into
 * the 32 values at `out`. Planes beyond 32 cannot reach a 32-bit value. */
template <uint32_t G, bool Lsb>
MERGE_INLINE void wideBlock(const uint8_t *const *rows, uint32_t planes, uint32_t at, uint8_t *out)
{
    EightWords a = groupOfEight<Lsb>(rows, planes, 0u, at);
    EightWords b = G > 1u ? groupOfEight<Lsb>(rows, planes, 1u, at) : EightWords{};
    EightWords c = G > 2u ? groupOfEight<Lsb>(rows, planes, 2u, at) : EightWords{};
    EightWords d = G > 3u ? groupOfEight<Lsb>(rows, planes, 3u, at) : EightWords{};
    storeValues<G, Lsb>(0u, a.w0, b.w0, c.w0, d.w0, out);
    storeValues<G, Lsb>(1u, a.w1, b.w1, c.w1, d.w1, out);
    storeValues<G, Lsb>(2u, a.w2, b.w2, c.w2, d.w2, out);
    storeValues<G, Lsb>(3u, a.w3, b.w3, c.w3, d.w3, out);
    storeValues<G, Lsb>(4u, a.w4, b.w4, c.w4, d.w4, out);
    storeValues<G, Lsb>(5u, a.w5, b.w5, c.w5, d.w5, out);
    storeValues<G, Lsb>(6u, a.w6, b.w6, c.w6, d.w6, out);
    storeValues<G, Lsb>(7u, a.w7, b.w7, c.w7, d.w7, out);
}

/* The row loop's view of wideBlock: there is no faster form for a full
 * set of planes. */
template <uint32_t G, bool Lsb> struct WideBlock {
    template <bool Full>
    static MERGE_INLINE void merge(const uint8_t *const *rows, uint32_t planes, uint32_t at, uint8_t *out)
    {
        wideBlock<G, Lsb>(rows, planes, at, out);
    }
};

template <bool Lsb>
FltStatus mergeWide(uint32_t planeCount, uint8_t *values, uint32_t width, const uint8_t *const *planeRows,
                    uint32_t planeRowLength)
{
    if (values == nullptr || planeRows == nullptr)
        return FLT_ERR_PARAMETER;
    uint32_t planes = planeCount < 32u ? planeCount : 32u;
    mergeRowsInGroups<32u, WideBlock, Lsb>(planeRows, planes, values, width, planeRowLength);
    return FLT_SUCCESS;
}

// ---- eight planes: one byte per pixel ------------------------------------

/* Thirty-two pixel bytes from four bytes of the eight plane rows at `at`:
 * word i of the transposed group holds pixels i, 8 + i, 16 + i and 24 + i
 * (MSBFirst), so the words taken four at a time and byte-transposed give
 * four pixels each, in the order they are stored. */
template <bool Lsb> MERGE_INLINE void eightBlock(const uint8_t *const *rows, uint32_t at, uint8_t *out)
{
    EightWords r = groupOfEight<Lsb>(rows, 8u, 0u, at);
    uint32_t a0 = r.w0, a1 = r.w1, a2 = r.w2, a3 = r.w3, b0 = r.w4, b1 = r.w5, b2 = r.w6, b3 = r.w7;
    transposeBytes4(a0, a1, a2, a3);
    transposeBytes4(b0, b1, b2, b3);
    if (Lsb) {
        // Word q of a holds pixels 8 (3 - q) + 7 .. + 4 from its top byte
        // down, word q of b pixels 8 (3 - q) + 3 .. + 0: little-endian words.
        storeU32(out + 0, b3), storeU32(out + 4, a3), storeU32(out + 8, b2), storeU32(out + 12, a2);
        storeU32(out + 16, b1), storeU32(out + 20, a1), storeU32(out + 24, b0), storeU32(out + 28, a0);
    } else {
        // Word q of a holds pixels 8q .. 8q + 3 from its top byte down, of b
        // pixels 8q + 4 .. 8q + 7: big-endian words.
        storeU32(out + 0, swapWord(a0)), storeU32(out + 4, swapWord(b0));
        storeU32(out + 8, swapWord(a1)), storeU32(out + 12, swapWord(b1));
        storeU32(out + 16, swapWord(a2)), storeU32(out + 20, swapWord(b2));
        storeU32(out + 24, swapWord(a3)), storeU32(out + 28, swapWord(b3));
    }
}

template <bool Lsb> struct EightBlock {
    template <bool Full>
    static MERGE_INLINE void merge(const uint8_t *const *rows, uint32_t, uint32_t at, uint8_t *out)
    {
        eightBlock<Lsb>(rows, at, out);
    }
};

/* Eight planes into `count` pixel bytes (count <= 8 x planeRowLength), in
 * blocks of 32 as the wide merge does. */
template <bool Lsb>
void mergeEightRows(const uint8_t *const *rows, uint8_t *out, uint32_t count, uint32_t rowLength)
{
    mergeRows<32u, 1u, 8u, EightBlock<Lsb>>(rows, 8u, out, count, rowLength);
}

// The checks and the zeroed row every narrow merge starts with; false
// when there is nothing more to do (status says what to return).
bool startNarrowMerge(uint8_t planeCount, uint8_t *mergedRow, int32_t mergedLength, const uint8_t *const *planeRows,
                      int32_t planeRowLength, FltStatus *status)
{
    *status = FLT_SUCCESS;
    if (mergedRow == nullptr || planeRows == nullptr) {
        *status = FLT_ERR_PARAMETER;
        return false;
    }
    if (mergedLength <= 0)
        return false;
    memset(mergedRow, 0, (size_t)mergedLength);
    return planeCount != 0 && planeRowLength > 0;
}

// Bytes of an eight-plane merge: a pixel per byte while both rows last.
uint32_t eightPlaneBytes(int32_t mergedLength, int32_t planeRowLength)
{
    uint64_t pixels = 8u * (uint64_t)planeRowLength;
    return pixels < (uint64_t)mergedLength ? (uint32_t)pixels : (uint32_t)mergedLength;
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
    FltStatus status;
    if (!startNarrowMerge(planeCount, mergedRow, mergedLength, planeRows, planeRowLength, &status))
        return status;
    if (planeCount > 8u) // pixels wider than a byte: no decoder merges these here
        return mergeBitByBit(planeCount, mergedRow, (uint32_t)mergedLength, planeRows, (uint32_t)planeRowLength,
                             false);

    uint32_t bits = planeCount;
    uint32_t groups = (uint32_t)planeRowLength;
    uint32_t whole = (uint32_t)mergedLength / bits;
    uint32_t full = groups < whole ? groups : whole;
    uint8_t *out = mergedRow;
    uint32_t lo, hi;

    if (bits == 1u) {
        memcpy(out, planeRows[0], full);
        return FLT_SUCCESS;
    }
    if (bits == 8u) {
        mergeEightRows<false>(planeRows, out, eightPlaneBytes(mergedLength, planeRowLength), (uint32_t)planeRowLength);
        return FLT_SUCCESS;
    }
    for (uint32_t i = 0; i < full; i++, out += bits) {
        transposePlaneBytes(planeRows, 0, bits, i, &lo, &hi);
        packGroup(lo, hi, bits, out);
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

/* Eight planes, the depth of LSBFirst dumps merged as stored, by blocks;
 * other counts bit by bit (a single plane by the bit-reversal table). */
FltStatus mergePlanesLsbFirst(uint8_t planeCount, uint8_t *mergedRow, int32_t mergedLength,
                              const uint8_t *const *planeRows, int32_t planeRowLength)
{
    FltStatus status;
    if (!startNarrowMerge(planeCount, mergedRow, mergedLength, planeRows, planeRowLength, &status))
        return status;
    if (planeCount == 8u) {
        mergeEightRows<true>(planeRows, mergedRow, eightPlaneBytes(mergedLength, planeRowLength),
                             (uint32_t)planeRowLength);
        return FLT_SUCCESS;
    }
    if (planeCount == 1u) {
        uint32_t n = mergedLength < planeRowLength ? (uint32_t)mergedLength : (uint32_t)planeRowLength;
        for (uint32_t i = 0; i < n; i++)
            mergedRow[i] = BIT_REVERSE[planeRows[0][i]];
        return FLT_SUCCESS;
    }
    return mergeBitByBit(planeCount, mergedRow, (uint32_t)mergedLength, planeRows, (uint32_t)planeRowLength, true);
}

FltStatus mergePlanesWide(uint32_t planeCount, uint8_t *values, uint32_t width, const uint8_t *const *planeRows,
                          uint32_t planeRowLength)
{
    return mergeWide<false>(planeCount, values, width, planeRows, planeRowLength);
}

FltStatus mergePlanesWideLsbFirst(uint32_t planeCount, uint8_t *values, uint32_t width,
                                  const uint8_t *const *planeRows, uint32_t planeRowLength)
{
    return mergeWide<true>(planeCount, values, width, planeRows, planeRowLength);
}

PlaneMerger choosePlaneMerger(bool lsbFirst, VectorUnit unit)
{
#if XWD_HAS_SSE2_CODE
    if (unit >= VECTOR_AVX2_GFNI)
        return lsbFirst ? mergePlanesLsbFirstGfni : mergePlanesGfni;
    if (unit == VECTOR_AVX2)
        return lsbFirst ? mergePlanesLsbFirstAvx2 : mergePlanesAvx2;
    if (unit == VECTOR_SSE2)
        return lsbFirst ? mergePlanesLsbFirstSse2 : mergePlanesSse2;
#else
    (void)unit;
#endif
    return lsbFirst ? mergePlanesLsbFirst : mergePlanes;
}

WidePlaneMerger chooseWidePlaneMerger(bool lsbFirst, VectorUnit unit)
{
#if XWD_HAS_SSE2_CODE
    if (unit >= VECTOR_AVX2_GFNI)
        return lsbFirst ? mergePlanesWideLsbFirstGfni : mergePlanesWideGfni;
    if (unit == VECTOR_AVX2)
        return lsbFirst ? mergePlanesWideLsbFirstAvx2 : mergePlanesWideAvx2;
    if (unit == VECTOR_SSE2)
        return lsbFirst ? mergePlanesWideLsbFirstSse2 : mergePlanesWideSse2;
#else
    (void)unit;
#endif
    return lsbFirst ? mergePlanesWideLsbFirst : mergePlanesWide;
}

WidePlaneMerger chooseShortPlaneMerger(bool lsbFirst, VectorUnit unit)
{
#if XWD_HAS_SSE2_CODE
    if (unit >= VECTOR_AVX2_GFNI)
        return lsbFirst ? mergePlanesShortLsbFirstGfni : mergePlanesShortGfni;
    if (unit == VECTOR_AVX2)
        return lsbFirst ? mergePlanesShortLsbFirstAvx2 : mergePlanesShortAvx2;
    if (unit == VECTOR_SSE2)
        return lsbFirst ? mergePlanesShortLsbFirstSse2 : mergePlanesShortSse2;
#else
    (void)lsbFirst;
    (void)unit;
#endif
    return nullptr;
}
