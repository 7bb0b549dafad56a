// The plane merges in SSE2 code, for processors that have it. Eight plane
// rows, two to a register, are transposed as 8 x 8 bit matrices (byte j of
// each row) in three shift, xor and mask steps between registers, their
// bytes interleaved by unpack instructions into one byte per pixel, and
// for deep pixels the groups of eight planes are interleaved into 32-bit
// values. Every load and store is unaligned; the entries realign
// their stack (XWD_SSE2_ENTRY) for what the compiler spills.
#include "merge_planes.h"

#if XWD_HAS_SSE2_CODE

#include <emmintrin.h>
#include <string.h>

#define SSE2_INLINE inline __attribute__((always_inline, target("sse2")))
#define MERGE_ROWS XWD_SSE2
#include "merge_rows.h"

namespace {

// ---- the two 8 x 8 transposes of a 64-bit lane -----------------------------
// The steps by which the AVX2 merge (merge_planes_avx2_body.h) transposes
// each 64-bit lane, checked here. A lane's byte r is row r of the matrix
// and its bit c column c (bit 8r + c of the little-endian lane).

// Flip about the main diagonal: (r, c) to (c, r).
constexpr uint64_t flipDiagonal(uint64_t x)
{
    uint64_t t = 0x0F0F0F0F00000000ull & (x ^ (x << 28));
    x ^= t ^ (t >> 28);
    t = 0x3333000033330000ull & (x ^ (x << 14));
    x ^= t ^ (t >> 14);
    t = 0x5500550055005500ull & (x ^ (x << 7));
    x ^= t ^ (t >> 7);
    return x;
}

// Flip about the other diagonal: (r, c) to (7 - c, 7 - r).
constexpr uint64_t flipAntiDiagonal(uint64_t x)
{
    uint64_t t = x ^ (x << 36);
    x ^= 0xF0F0F0F00F0F0F0Full & (t ^ (x >> 36));
    t = 0xCCCC0000CCCC0000ull & (x ^ (x << 18));
    x ^= t ^ (t >> 18);
    t = 0xAA00AA00AA00AA00ull & (x ^ (x << 9));
    x ^= t ^ (t >> 9);
    return x;
}

constexpr bool flipsEveryBit()
{
    for (uint32_t r = 0; r < 8u; r++) {
        for (uint32_t c = 0; c < 8u; c++) {
            uint64_t bit = 1ull << (8u * r + c);
            if (flipDiagonal(bit) != 1ull << (8u * c + r) || flipAntiDiagonal(bit) != 1ull << (8u * (7u - c) + 7u - r))
                return false;
        }
    }
    return true;
}
static_assert(flipsEveryBit(), "the lane transposes move every bit where they say");

// ---- the 8 x 8 bit transpose of a group's rows ------------------------------
/* Byte j of the eight rows of a group is an 8 x 8 bit matrix: row i bit b.
 * Three steps transpose every such matrix of the group at once, each
 * exchanging between rows k and k + d (k without the d bit; d 4, 1, 2) the
 * bits of row k d places above a position that mask(d) selects with those
 * of row k + d at that position. The steps act on different bits of the
 * row and column numbers, so their order is free; each works across two
 * registers, rows held two a register, in seven instructions. */
constexpr uint8_t exchangeMask(uint32_t d)
{
    return d == 1u ? 0x55u : d == 2u ? 0x33u : 0x0Fu;
}

// The same step on 64-bit rows, byte j the matrix of byte j.
constexpr void exchangeRows(uint64_t &low, uint64_t &high, uint32_t d)
{
    uint64_t t = ((low >> d) ^ high) & (0x0101010101010101ull * exchangeMask(d));
    high ^= t;
    low ^= t << d;
}

constexpr bool transposesEveryBit()
{
    const uint32_t steps[3] = {4u, 1u, 2u}; // as groupOfEight takes them
    for (uint32_t j = 0; j < 8u; j++) {
        for (uint32_t r = 0; r < 8u; r++) {
            for (uint32_t c = 0; c < 8u; c++) {
                uint64_t q[8] = {};
                q[r] = 1ull << (8u * j + c);
                for (uint32_t d : steps) {
                    for (uint32_t k = 0; k < 8u; k++) {
                        if ((k & d) == 0u)
                            exchangeRows(q[k], q[k + d], d);
                    }
                }
                for (uint32_t i = 0; i < 8u; i++) {
                    if (q[i] != (i == c ? 1ull << (8u * j + r) : 0u))
                        return false;
                }
            }
        }
    }
    return true;
}
static_assert(transposesEveryBit(), "the three exchanges transpose the matrix of every byte");

template <uint32_t D> SSE2_INLINE void exchangeRows(__m128i &low, __m128i &high)
{
    __m128i t = _mm_and_si128(_mm_xor_si128(_mm_srli_epi16(low, D), high), _mm_set1_epi8((char)exchangeMask(D)));
    high = _mm_xor_si128(high, t);
    low = _mm_xor_si128(low, _mm_slli_epi16(t, D));
}

// Eight bytes of a plane row, or zeros for an entry beyond the planes
// (none is when every group is full).
template <bool Full>
SSE2_INLINE __m128i planeBytes(const uint8_t *const *rows, uint32_t k, uint32_t planes, uint32_t at)
{
    return Full || k < planes ? _mm_loadl_epi64(reinterpret_cast<const __m128i *>(rows[k] + at)) : _mm_setzero_si128();
}

// Rows k and k + 2 of the group in one register.
template <bool Full>
SSE2_INLINE __m128i twoRows(const uint8_t *const *rows, uint32_t k, uint32_t planes, uint32_t at)
{
    return _mm_unpacklo_epi64(planeBytes<Full>(rows, k, planes, at), planeBytes<Full>(rows, k + 2u, planes, at));
}

/* Sixty-four pixels of planes 8g .. 8g + 7 from eight bytes of each row at
 * `at`: c[j] is that group's byte of pixels 16j .. 16j + 15. Row i is
 * plane 8g + i; transposed, its byte j holds pixel 8j + i (LSBFirst, whose
 * bit b is pixel b) or 8j + 7 - i (MSBFirst, bit b pixel 7 - b), plane
 * 8g + b in bit b. */
template <bool Lsb, bool Full>
SSE2_INLINE void groupOfEight(const uint8_t *const *rows, uint32_t planes, uint32_t g, uint32_t at, __m128i c[4])
{
    uint32_t k = 8u * g;
    __m128i x = twoRows<Full>(rows, k, planes, at), y = twoRows<Full>(rows, k + 1u, planes, at);
    __m128i z = twoRows<Full>(rows, k + 4u, planes, at), w = twoRows<Full>(rows, k + 5u, planes, at);
    // x holds rows 0 and 2, y 1 and 3, z 4 and 6, w 5 and 7.
    exchangeRows<4>(x, z);
    exchangeRows<4>(y, w);
    exchangeRows<1>(x, y);
    exchangeRows<1>(z, w);
    // Two rows byte by byte, in pixel order: 0 and 1, 2 and 3, ... or 7
    // and 6, 5 and 4, ...; then the exchange between rows two apart.
    __m128i a0, a1, a2, a3;
    if (Lsb) {
        a0 = _mm_unpacklo_epi8(x, y), a1 = _mm_unpackhi_epi8(x, y);
        a2 = _mm_unpacklo_epi8(z, w), a3 = _mm_unpackhi_epi8(z, w);
        exchangeRows<2>(a0, a1);
        exchangeRows<2>(a2, a3);
    } else {
        a0 = _mm_unpackhi_epi8(w, z), a1 = _mm_unpacklo_epi8(w, z);
        a2 = _mm_unpackhi_epi8(y, x), a3 = _mm_unpacklo_epi8(y, x);
        exchangeRows<2>(a1, a0);
        exchangeRows<2>(a3, a2);
    }
    // Four rows for bytes 0..3 and 4..7, the other four likewise.
    __m128i b0 = _mm_unpacklo_epi16(a0, a1), b1 = _mm_unpackhi_epi16(a0, a1);
    __m128i b2 = _mm_unpacklo_epi16(a2, a3), b3 = _mm_unpackhi_epi16(a2, a3);
    // All eight rows for bytes 0 and 1, 2 and 3, 4 and 5, 6 and 7.
    c[0] = _mm_unpacklo_epi32(b0, b2);
    c[1] = _mm_unpackhi_epi32(b0, b2);
    c[2] = _mm_unpacklo_epi32(b1, b3);
    c[3] = _mm_unpackhi_epi32(b1, b3);
}

/* Sixty-four 32-bit values from G groups: for each sixteen pixels the
 * group bytes are interleaved, blue with green, red with the fourth group
 * (or zeros), then the two pairs. */
template <uint32_t G, bool Lsb, bool Full>
SSE2_INLINE void wideBlock(const uint8_t *const *rows, uint32_t planes, uint32_t at, uint8_t *out)
{
    __m128i c0[4], c1[4], c2[4], c3[4];
    groupOfEight<Lsb, Full>(rows, planes, 0u, at, c0);
    for (uint32_t j = 0; j < 4u; j++)
        c1[j] = c2[j] = c3[j] = _mm_setzero_si128();
    if (G > 1u)
        groupOfEight<Lsb, Full>(rows, planes, 1u, at, c1);
    if (G > 2u)
        groupOfEight<Lsb, Full>(rows, planes, 2u, at, c2);
    if (G > 3u)
        groupOfEight<Lsb, Full>(rows, planes, 3u, at, c3);
    for (uint32_t j = 0; j < 4u; j++, out += 64) {
        __m128i lo = _mm_unpacklo_epi8(c0[j], c1[j]), hi = _mm_unpackhi_epi8(c0[j], c1[j]);
        __m128i topLo = _mm_unpacklo_epi8(c2[j], c3[j]), topHi = _mm_unpackhi_epi8(c2[j], c3[j]);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi16(lo, topLo));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), _mm_unpackhi_epi16(lo, topLo));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 32), _mm_unpacklo_epi16(hi, topHi));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 48), _mm_unpackhi_epi16(hi, topHi));
    }
}

template <uint32_t G, bool Lsb> struct WideBlock {
    template <bool Full>
    static SSE2_INLINE void merge(const uint8_t *const *rows, uint32_t planes, uint32_t at, uint8_t *out)
    {
        wideBlock<G, Lsb, Full>(rows, planes, at, out);
    }
};

template <bool Lsb>
XWD_SSE2_ENTRY FltStatus mergeWide(uint32_t planeCount, uint8_t *values, uint32_t width,
                                   const uint8_t *const *planeRows, uint32_t planeRowLength)
{
    if (values == nullptr || planeRows == nullptr)
        return FLT_ERR_PARAMETER;
    uint32_t planes = planeCount < 32u ? planeCount : 32u;
    mergeRowsInGroups<64u, WideBlock, Lsb>(planeRows, planes, values, width, planeRowLength);
    return FLT_SUCCESS;
}

// ---- 9 to 16 planes: 16-bit values ----------------------------------------

/* Sixty-four 16-bit values from the two groups: for each sixteen pixels
 * the low group's bytes interleaved with the high group's. */
template <bool Lsb, bool Full>
SSE2_INLINE void shortBlock(const uint8_t *const *rows, uint32_t planes, uint32_t at, uint8_t *out)
{
    __m128i c0[4], c1[4];
    groupOfEight<Lsb, true>(rows, planes, 0u, at, c0);
    groupOfEight<Lsb, Full>(rows, planes, 1u, at, c1);
    for (uint32_t j = 0; j < 4u; j++, out += 32) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(c0[j], c1[j]));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), _mm_unpackhi_epi8(c0[j], c1[j]));
    }
}

template <bool Lsb> struct ShortBlock {
    template <bool Full>
    static SSE2_INLINE void merge(const uint8_t *const *rows, uint32_t planes, uint32_t at, uint8_t *out)
    {
        shortBlock<Lsb, Full>(rows, planes, at, out);
    }
};

/* Blocks of 64 pixels as the wide merge takes them, two bytes a pixel. */
template <bool Lsb>
XWD_SSE2_ENTRY void mergeShortRows(const uint8_t *const *rows, uint32_t planes, uint8_t *values, uint32_t width,
                                   uint32_t rowLength)
{
    mergeRows<64u, 2u, 16u, ShortBlock<Lsb>>(rows, planes, values, width, rowLength);
}

// ---- eight planes: one byte per pixel ----------------------------------------

template <bool Lsb> SSE2_INLINE void eightBlock(const uint8_t *const *rows, uint32_t at, uint8_t *out)
{
    __m128i c[4];
    groupOfEight<Lsb, true>(rows, 8u, 0u, at, c);
    for (uint32_t j = 0; j < 4u; j++)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16u * j), c[j]);
}

template <bool Lsb> struct EightBlock {
    template <bool Full>
    static SSE2_INLINE void merge(const uint8_t *const *rows, uint32_t, uint32_t at, uint8_t *out)
    {
        eightBlock<Lsb>(rows, at, out);
    }
};

/* Eight planes into `count` pixel bytes (count <= 8 x rowLength). */
template <bool Lsb>
XWD_SSE2_ENTRY void mergeEightRows(const uint8_t *const *rows, uint8_t *out, uint32_t count, uint32_t rowLength)
{
    mergeRows<64u, 1u, 8u, EightBlock<Lsb>>(rows, 8u, out, count, rowLength);
}

} // namespace

FltStatus mergePlanesSse2(uint8_t planeCount, uint8_t *mergedRow, int32_t mergedLength,
                          const uint8_t *const *planeRows, int32_t planeRowLength)
{
    return mergeNarrow<false, mergeEightRows<false>>(planeCount, mergedRow, mergedLength, planeRows, planeRowLength);
}

FltStatus mergePlanesLsbFirstSse2(uint8_t planeCount, uint8_t *mergedRow, int32_t mergedLength,
                                  const uint8_t *const *planeRows, int32_t planeRowLength)
{
    return mergeNarrow<true, mergeEightRows<true>>(planeCount, mergedRow, mergedLength, planeRows, planeRowLength);
}

FltStatus mergePlanesWideSse2(uint32_t planeCount, uint8_t *values, uint32_t width,
                              const uint8_t *const *planeRows, uint32_t planeRowLength)
{
    return mergeWide<false>(planeCount, values, width, planeRows, planeRowLength);
}

FltStatus mergePlanesWideLsbFirstSse2(uint32_t planeCount, uint8_t *values, uint32_t width,
                                      const uint8_t *const *planeRows, uint32_t planeRowLength)
{
    return mergeWide<true>(planeCount, values, width, planeRows, planeRowLength);
}

FltStatus mergePlanesShortSse2(uint32_t planeCount, uint8_t *values, uint32_t width,
                               const uint8_t *const *planeRows, uint32_t planeRowLength)
{
    return mergeShort<mergeShortRows<false>>(planeCount, values, width, planeRows, planeRowLength);
}

FltStatus mergePlanesShortLsbFirstSse2(uint32_t planeCount, uint8_t *values, uint32_t width,
                                       const uint8_t *const *planeRows, uint32_t planeRowLength)
{
    return mergeShort<mergeShortRows<true>>(planeCount, values, width, planeRows, planeRowLength);
}

#endif
