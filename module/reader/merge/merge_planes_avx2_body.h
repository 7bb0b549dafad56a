// The plane merges in AVX2 code, for processors and systems that have it:
// the SSE2 merge (merge_planes_sse2.cpp) twice over in 256-bit registers,
// whose two 128-bit lanes each take eight bytes of every plane row, 128
// pixels per step, with the three-operand forms that need no copies. The
// unpack instructions work within each lane, so every lane goes through
// the SSE2 merge's steps on its own 64 pixels; the lanes are put together
// again only when stored. Loads and stores are unaligned; the entries
// realign their stack for what the compiler spills.
//
// Compiled twice: by merge_planes_avx2.cpp for AVX2 alone, and by
// merge_planes_gfni.cpp for processors that have GFNI as well, whose
// affine byte transform flips each 8 x 8 block of bits in one
// instruction in place of the three exchange steps. The including file
// defines MERGE_TARGET (the target attribute's string), MERGE_GFNI (0 or
// 1) and MERGE_NAME(name), the name of each entry.
#include "merge_planes.h"

#if XWD_HAS_SSE2_CODE

#include <immintrin.h>
#include <string.h>

#define AVX2_INLINE inline __attribute__((always_inline, target(MERGE_TARGET)))
#define MERGE_ROWS __attribute__((target(MERGE_TARGET)))
#define MERGE_ENTRY __attribute__((target(MERGE_TARGET), force_align_arg_pointer, noinline))
#include "merge_rows.h"

namespace {

template <int Shift> AVX2_INLINE __m256i exchangeDown(__m256i x, __m256i mask)
{
    __m256i t = _mm256_and_si256(_mm256_xor_si256(x, _mm256_slli_epi64(x, Shift)), mask);
    return _mm256_xor_si256(_mm256_xor_si256(x, t), _mm256_srli_epi64(t, Shift));
}

// The lane transposes of merge_planes_sse2.cpp (flipDiagonal and
// flipAntiDiagonal, checked there), on the four 64-bit lanes. With GFNI
// the lanes are the matrices of an affine transform applied to the bytes
// 1 << p (LSBFirst) or 1 << (7 - p) (MSBFirst): byte p of the result
// takes bit i from lane byte 7 - i, which holds plane i (the planes are
// loaded top first for both orders), at pixel p's place in it.
template <bool Lsb> AVX2_INLINE __m256i flipLanes(__m256i x)
{
#if MERGE_GFNI
    const __m256i pixelBits = Lsb ? _mm256_set1_epi64x(0x8040201008040201ll)
                                  : _mm256_set1_epi64x(0x0102040810204080ll);
    return _mm256_gf2p8affine_epi64_epi8(pixelBits, x, 0);
#else
    if (Lsb) {
        x = exchangeDown<28>(x, _mm256_set_epi32(0x0F0F0F0F, 0, 0x0F0F0F0F, 0, 0x0F0F0F0F, 0, 0x0F0F0F0F, 0));
        x = exchangeDown<14>(x, _mm256_set1_epi32(0x33330000));
        return exchangeDown<7>(x, _mm256_set1_epi32(0x55005500));
    }
    __m256i t = _mm256_xor_si256(x, _mm256_slli_epi64(x, 36));
    const int hi = (int)0xF0F0F0F0u, lo = 0x0F0F0F0F;
    x = _mm256_xor_si256(x, _mm256_and_si256(_mm256_set_epi32(hi, lo, hi, lo, hi, lo, hi, lo),
                                             _mm256_xor_si256(t, _mm256_srli_epi64(x, 36))));
    x = exchangeDown<18>(x, _mm256_set1_epi32((int)0xCCCC0000u));
    return exchangeDown<9>(x, _mm256_set1_epi32((int)0xAA00AA00u));
#endif
}

// Sixteen bytes of a plane row: the first eight in the low half of lane 0,
// the next eight in the low half of lane 1; zeros for an entry beyond the
// planes (none is when every group is full).
template <bool Full>
AVX2_INLINE __m256i planeBytes(const uint8_t *const *rows, uint32_t k, uint32_t planes, uint32_t at)
{
    if (!Full && k >= planes)
        return _mm256_setzero_si256();
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[k] + at));
    return _mm256_permute4x64_epi64(_mm256_castsi128_si256(v), _MM_SHUFFLE(1, 1, 0, 0));
}

/* 128 pixels of planes 8g .. 8g + 7 from sixteen bytes of each row at
 * `at`: lane 0 of c[j] is that group's byte of pixels 16j .. 16j + 15,
 * lane 1 of pixels 64 + 16j .. 64 + 16j + 15. */
template <bool Lsb, bool Full>
AVX2_INLINE void groupOfEight(const uint8_t *const *rows, uint32_t planes, uint32_t g, uint32_t at, __m256i c[4])
{
    uint32_t k = 8u * g;
    // Lane byte q holds plane 8g + q (LSBFirst, exchange steps) or
    // 8g + 7 - q.
    constexpr bool upward = Lsb && !MERGE_GFNI;
    __m256i r0 = planeBytes<Full>(rows, upward ? k : k + 7u, planes, at);
    __m256i r1 = planeBytes<Full>(rows, upward ? k + 1u : k + 6u, planes, at);
    __m256i r2 = planeBytes<Full>(rows, upward ? k + 2u : k + 5u, planes, at);
    __m256i r3 = planeBytes<Full>(rows, upward ? k + 3u : k + 4u, planes, at);
    __m256i r4 = planeBytes<Full>(rows, upward ? k + 4u : k + 3u, planes, at);
    __m256i r5 = planeBytes<Full>(rows, upward ? k + 5u : k + 2u, planes, at);
    __m256i r6 = planeBytes<Full>(rows, upward ? k + 6u : k + 1u, planes, at);
    __m256i r7 = planeBytes<Full>(rows, upward ? k + 7u : k, planes, at);
    __m256i a0 = _mm256_unpacklo_epi8(r0, r1), a1 = _mm256_unpacklo_epi8(r2, r3);
    __m256i a2 = _mm256_unpacklo_epi8(r4, r5), a3 = _mm256_unpacklo_epi8(r6, r7);
    __m256i b0 = _mm256_unpacklo_epi16(a0, a1), b1 = _mm256_unpackhi_epi16(a0, a1);
    __m256i b2 = _mm256_unpacklo_epi16(a2, a3), b3 = _mm256_unpackhi_epi16(a2, a3);
    c[0] = flipLanes<Lsb>(_mm256_unpacklo_epi32(b0, b2));
    c[1] = flipLanes<Lsb>(_mm256_unpackhi_epi32(b0, b2));
    c[2] = flipLanes<Lsb>(_mm256_unpacklo_epi32(b1, b3));
    c[3] = flipLanes<Lsb>(_mm256_unpackhi_epi32(b1, b3));
}

// Two registers of four pixels each per lane: the pixels of lane 0 of both
// stored at `first`, those of lane 1 at `second`.
AVX2_INLINE void storeLanes(__m256i a, __m256i b, uint8_t *first, uint8_t *second)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(first), _mm256_permute2x128_si256(a, b, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(second), _mm256_permute2x128_si256(a, b, 0x31));
}

/* 128 32-bit values from G groups, written to out (pixels 0 .. 63 from
 * lane 0) and out + 256 (pixels 64 .. 127 from lane 1). */
template <uint32_t G, bool Lsb, bool Full>
AVX2_INLINE void wideBlock(const uint8_t *const *rows, uint32_t planes, uint32_t at, uint8_t *out)
{
    __m256i c0[4], c1[4], c2[4], c3[4];
    groupOfEight<Lsb, Full>(rows, planes, 0u, at, c0);
    for (uint32_t j = 0; j < 4u; j++)
        c1[j] = c2[j] = c3[j] = _mm256_setzero_si256();
    if (G > 1u)
        groupOfEight<Lsb, Full>(rows, planes, 1u, at, c1);
    if (G > 2u)
        groupOfEight<Lsb, Full>(rows, planes, 2u, at, c2);
    if (G > 3u)
        groupOfEight<Lsb, Full>(rows, planes, 3u, at, c3);
    for (uint32_t j = 0; j < 4u; j++) {
        __m256i lo = _mm256_unpacklo_epi8(c0[j], c1[j]), hi = _mm256_unpackhi_epi8(c0[j], c1[j]);
        __m256i topLo = _mm256_unpacklo_epi8(c2[j], c3[j]), topHi = _mm256_unpackhi_epi8(c2[j], c3[j]);
        uint8_t *at0 = out + 64u * j;
        storeLanes(_mm256_unpacklo_epi16(lo, topLo), _mm256_unpackhi_epi16(lo, topLo), at0, at0 + 256);
        storeLanes(_mm256_unpacklo_epi16(hi, topHi), _mm256_unpackhi_epi16(hi, topHi), at0 + 32, at0 + 288);
    }
}

template <uint32_t G, bool Lsb> struct WideBlock {
    template <bool Full>
    static AVX2_INLINE void merge(const uint8_t *const *rows, uint32_t planes, uint32_t at, uint8_t *out)
    {
        wideBlock<G, Lsb, Full>(rows, planes, at, out);
    }
};

template <bool Lsb>
MERGE_ENTRY FltStatus mergeWide(uint32_t planeCount, uint8_t *values, uint32_t width,
                                   const uint8_t *const *planeRows, uint32_t planeRowLength)
{
    if (values == nullptr || planeRows == nullptr)
        return FLT_ERR_PARAMETER;
    uint32_t planes = planeCount < 32u ? planeCount : 32u;
    mergeRowsInGroups<128u, WideBlock, Lsb>(planeRows, planes, values, width, planeRowLength);
    return FLT_SUCCESS;
}

// ---- 9 to 16 planes: 16-bit values ------------------------------------------

/* 128 16-bit values from the two groups, written to out (pixels 0 .. 63
 * from lane 0) and out + 128 (pixels 64 .. 127 from lane 1). */
template <bool Lsb, bool Full>
AVX2_INLINE void shortBlock(const uint8_t *const *rows, uint32_t planes, uint32_t at, uint8_t *out)
{
    __m256i c0[4], c1[4];
    groupOfEight<Lsb, true>(rows, planes, 0u, at, c0);
    groupOfEight<Lsb, Full>(rows, planes, 1u, at, c1);
    for (uint32_t j = 0; j < 4u; j++)
        storeLanes(_mm256_unpacklo_epi8(c0[j], c1[j]), _mm256_unpackhi_epi8(c0[j], c1[j]), out + 32u * j,
                   out + 128u + 32u * j);
}

template <bool Lsb> struct ShortBlock {
    template <bool Full>
    static AVX2_INLINE void merge(const uint8_t *const *rows, uint32_t planes, uint32_t at, uint8_t *out)
    {
        shortBlock<Lsb, Full>(rows, planes, at, out);
    }
};

template <bool Lsb>
MERGE_ENTRY void mergeShortRows(const uint8_t *const *rows, uint32_t planes, uint8_t *values, uint32_t width,
                                uint32_t rowLength)
{
    mergeRows<128u, 2u, 16u, ShortBlock<Lsb>>(rows, planes, values, width, rowLength);
}

// ---- eight planes: one byte per pixel ------------------------------------------

template <bool Lsb> AVX2_INLINE void eightBlock(const uint8_t *const *rows, uint32_t at, uint8_t *out)
{
    __m256i c[4];
    groupOfEight<Lsb, true>(rows, 8u, 0u, at, c);
    storeLanes(c[0], c[1], out, out + 64);
    storeLanes(c[2], c[3], out + 32, out + 96);
}

template <bool Lsb> struct EightBlock {
    template <bool Full>
    static AVX2_INLINE void merge(const uint8_t *const *rows, uint32_t, uint32_t at, uint8_t *out)
    {
        eightBlock<Lsb>(rows, at, out);
    }
};

/* Eight planes into `count` pixel bytes (count <= 8 x rowLength). */
template <bool Lsb>
MERGE_ENTRY void mergeEightRows(const uint8_t *const *rows, uint8_t *out, uint32_t count, uint32_t rowLength)
{
    mergeRows<128u, 1u, 8u, EightBlock<Lsb>>(rows, 8u, out, count, rowLength);
}

} // namespace

FltStatus MERGE_NAME(mergePlanes)(uint8_t planeCount, uint8_t *mergedRow, int32_t mergedLength,
                          const uint8_t *const *planeRows, int32_t planeRowLength)
{
    return mergeNarrow<false, mergeEightRows<false>>(planeCount, mergedRow, mergedLength, planeRows, planeRowLength);
}

FltStatus MERGE_NAME(mergePlanesLsbFirst)(uint8_t planeCount, uint8_t *mergedRow, int32_t mergedLength,
                                  const uint8_t *const *planeRows, int32_t planeRowLength)
{
    return mergeNarrow<true, mergeEightRows<true>>(planeCount, mergedRow, mergedLength, planeRows, planeRowLength);
}

FltStatus MERGE_NAME(mergePlanesWide)(uint32_t planeCount, uint8_t *values, uint32_t width,
                              const uint8_t *const *planeRows, uint32_t planeRowLength)
{
    return mergeWide<false>(planeCount, values, width, planeRows, planeRowLength);
}

FltStatus MERGE_NAME(mergePlanesWideLsbFirst)(uint32_t planeCount, uint8_t *values, uint32_t width,
                                      const uint8_t *const *planeRows, uint32_t planeRowLength)
{
    return mergeWide<true>(planeCount, values, width, planeRows, planeRowLength);
}

FltStatus MERGE_NAME(mergePlanesShort)(uint32_t planeCount, uint8_t *values, uint32_t width,
                               const uint8_t *const *planeRows, uint32_t planeRowLength)
{
    return mergeShort<mergeShortRows<false>>(planeCount, values, width, planeRows, planeRowLength);
}

FltStatus MERGE_NAME(mergePlanesShortLsbFirst)(uint32_t planeCount, uint8_t *values, uint32_t width,
                                       const uint8_t *const *planeRows, uint32_t planeRowLength)
{
    return mergeShort<mergeShortRows<true>>(planeCount, values, width, planeRows, planeRowLength);
}

#undef MERGE_ENTRY
#undef MERGE_ROWS
#undef AVX2_INLINE

#endif
