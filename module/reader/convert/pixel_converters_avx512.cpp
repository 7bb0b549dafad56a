// DirectColor pixels through the colour map in AVX-512 code, for
// processors with VBMI's byte permutes. A multishift puts each channel's
// field into that channel's byte of the pixel (blue in byte 0, green in 1,
// red in 2): its bits 0..7 in one register, its bits 7..14 in another.
// Each channel's lane table is looked up 128 entries at a time by a
// two-register permute (which reads bits 0..6 of each byte), the field's
// upper bits choosing the block. Sixty-four pixels a step: each channel's
// bytes of four registers of pixels are gathered into one first, so that
// a block is looked up once for 64 pixels, and the three results spread
// back into blue, green, red, 0; sixteen a step, on the pixels' own bytes,
// for the rest of a row. Loads and stores are unaligned; the entries
// realign their stack (XWD_AVX512_ENTRY) for what the compiler spills.
#include "pixel_converters.h"

#if XWD_HAS_SSE2_CODE

#include <immintrin.h>

#define AVX512_INLINE inline __attribute__((always_inline, target(XWD_AVX512_TARGET)))

namespace {

// The permute that widens sixteen stored pixels of `Bytes` bytes to 32-bit
// lanes in LSBFirst order, and the bytes of each lane that hold stored
// bytes (the others are cleared).
struct WidenIndex {
    uint8_t index[64];
    uint64_t keep;
};

constexpr WidenIndex makeWidenIndex(uint32_t bytes, bool msbFirst)
{
    WidenIndex w{};
    for (uint32_t i = 0; i < 64u; i++) {
        uint32_t pixel = i / 4u, byte = i % 4u;
        w.index[i] = (uint8_t)(bytes * pixel + (byte < bytes ? (msbFirst ? bytes - 1u - byte : byte) : 0u));
        if (byte < bytes)
            w.keep |= 1ull << i;
    }
    return w;
}

template <uint32_t Bytes, bool MsbFirst> alignas(64) constexpr WidenIndex WIDEN_INDEX = makeWidenIndex(Bytes, MsbFirst);

// Where each channel's field lies in a pixel, as the row's registers need
// it: multishift controls that bring bits 0..7 and 7..14 of the field into
// the channel's byte of each 32-bit lane, the field's bits in those bytes,
// and the widening permute (unused for LSBFirst 32-bit pixels).
struct LaneFields {
    __m512i lowControl, highControl, lowBits, highBits, widen;
    __mmask64 widenKeep;
};

template <uint32_t Bytes, bool MsbFirst> AVX512_INLINE LaneFields laneFields(const PixelMasks &m)
{
    uint64_t low = 0, high = 0, lowBits = 0, highBits = 0;
    for (uint32_t c = 0; c < 3u; c++) {
        const ChannelScale &s = c == 0 ? m.blue : c == 1 ? m.green : m.red;
        uint32_t field = s.mask >> s.shift;
        for (uint32_t half = 0; half < 2u; half++) {
            uint32_t at = 8u * (4u * half + c), bit = 32u * half + s.shift;
            low |= (uint64_t)(bit & 63u) << at;
            high |= (uint64_t)((bit + 7u) & 63u) << at;
            lowBits |= (uint64_t)(field & 0xFFu) << at;
            highBits |= (uint64_t)((field >> 7) & 0x7u) << at;
        }
    }
    LaneFields l;
    l.lowControl = _mm512_set1_epi64((long long)low);
    l.highControl = _mm512_set1_epi64((long long)high);
    l.lowBits = _mm512_set1_epi64((long long)lowBits);
    l.highBits = _mm512_set1_epi64((long long)highBits);
    l.widen = _mm512_load_si512(WIDEN_INDEX<Bytes, MsbFirst>.index);
    l.widenKeep = (__mmask64)WIDEN_INDEX<Bytes, MsbFirst>.keep;
    return l;
}

// A multishift whose every byte is kept (the unmasked form's intrinsic
// starts from an undefined register, which GCC 12 warns of).
AVX512_INLINE __m512i multishift(__m512i control, __m512i p)
{
    return _mm512_maskz_multishift_epi64_epi8(~(__mmask64)0, control, p);
}

// The bits above a field's low seven, one mask per bit: bit j of the
// field's block number.
struct BlockBits {
    __mmask64 bit[3];
};

// One channel's byte tables looked up for every byte of `index` (its low
// seven bits), `Blocks` blocks from `table`, the block chosen by `above`:
// halves looked up and then chosen between, so that few results are live.
template <uint32_t Blocks>
AVX512_INLINE __m512i lookUpLanes(const uint8_t *table, __m512i index, const BlockBits &above)
{
    if (Blocks == 1u)
        return _mm512_permutex2var_epi8(_mm512_loadu_si512(table), index, _mm512_loadu_si512(table + 64u));
    constexpr uint32_t half = Blocks > 1u ? Blocks / 2u : 1u, bit = half >= 4u ? 2u : half >= 2u ? 1u : 0u;
    __m512i low = lookUpLanes<half>(table, index, above);
    __m512i high = lookUpLanes<half>(table + PIXEL_LANE_BLOCK * half, index, above);
    return _mm512_mask_blend_epi8(above.bit[bit], low, high);
}

// Sixteen pixels in 32-bit LSBFirst lanes to blue, green, red, 0.
template <uint32_t Blocks>
AVX512_INLINE __m512i colorsOf(__m512i p, const LaneFields &l, const uint8_t *lanes)
{
    __m512i index = _mm512_and_si512(multishift(l.lowControl, p), l.lowBits);
    // The field's bit 7 is kept in the index (the permutes look at bits
    // 0..6 only) and picks between blocks 2j and 2j + 1; bits 8 and 9 come
    // from the second multishift.
    BlockBits above = {{_mm512_movepi8_mask(index), 0, 0}};
    if (Blocks >= 4u) {
        __m512i bits = _mm512_and_si512(multishift(l.highControl, p), l.highBits);
        above.bit[1] = _mm512_test_epi8_mask(bits, _mm512_set1_epi8(2));
        if (Blocks >= 8u)
            above.bit[2] = _mm512_test_epi8_mask(bits, _mm512_set1_epi8(4));
    }
    const uint32_t entries = PIXEL_LANE_BLOCK * Blocks;
    __m512i b = lookUpLanes<Blocks>(lanes, index, above);
    __m512i g = lookUpLanes<Blocks>(lanes + entries, index, above);
    __m512i r = lookUpLanes<Blocks>(lanes + 2u * entries, index, above);
    // (byte 0 of b) | (byte 1 of g) | (byte 2 of r): 0xEA is a & b | c.
    __m512i bg = _mm512_ternarylogic_epi32(_mm512_set1_epi32(0xFF00), g,
                                           _mm512_and_si512(_mm512_set1_epi32(0xFF), b), 0xEA);
    return _mm512_ternarylogic_epi32(_mm512_set1_epi32(0xFF0000), r, bg, 0xEA);
}

// Sixty-four pixels a step. The permutes' index vectors:
struct PackIndices {
    uint8_t firstTwo[64];    // from 32 pixels: blue bytes, then green ones
    uint8_t third[64];       // from 32 pixels: red bytes (twice)
    uint8_t spreadTwo[64];   // 16 blue and 16 green bytes to bytes 0 and 1 of 16 pixels
    uint8_t spreadThird[64]; // 16 red bytes to byte 2
};

constexpr PackIndices makePackIndices()
{
    PackIndices p{};
    for (uint32_t i = 0; i < 64u; i++) {
        p.firstTwo[i] = (uint8_t)(4u * (i % 32u) + i / 32u);
        p.third[i] = (uint8_t)(4u * (i % 32u) + 2u);
        p.spreadTwo[i] = (uint8_t)(i % 4u == 1u ? 64u + i / 4u : i / 4u);
        p.spreadThird[i] = (uint8_t)(i / 4u);
    }
    return p;
}

alignas(64) constexpr PackIndices PACK_INDICES = makePackIndices();

// Bytes 0 and 1, and byte 2, of every 32-bit lane.
constexpr uint64_t FIRST_TWO_BYTES = 0x3333333333333333ull, THIRD_BYTE = 0x4444444444444444ull;

// One channel's bytes from each of four registers of 16 pixels: blue, green
// and red, each 64 pixels in order.
AVX512_INLINE void packChannels(const __m512i v[4], __m512i channel[3])
{
    const __m512i firstTwo = _mm512_load_si512(PACK_INDICES.firstTwo), third = _mm512_load_si512(PACK_INDICES.third);
    __m512i a = _mm512_permutex2var_epi8(v[0], firstTwo, v[1]), b = _mm512_permutex2var_epi8(v[2], firstTwo, v[3]);
    __m512i c = _mm512_permutex2var_epi8(v[0], third, v[1]), d = _mm512_permutex2var_epi8(v[2], third, v[3]);
    // The low halves (blue, and red), the high halves (green); masked
    // forms for the reason of multishift's.
    channel[0] = _mm512_maskz_shuffle_i64x2((__mmask8)0xFF, a, b, 0x44);
    channel[1] = _mm512_maskz_shuffle_i64x2((__mmask8)0xFF, a, b, 0xEE);
    channel[2] = _mm512_maskz_shuffle_i64x2((__mmask8)0xFF, c, d, 0x44);
}

template <uint32_t Blocks>
AVX512_INLINE void sixtyFourColors(const __m512i p[4], const LaneFields &l, const uint8_t *lanes, uint8_t *out)
{
    __m512i v[4], index[3], bits[3];
    _Pragma("GCC unroll 4") for (uint32_t i = 0; i < 4u; i++)
        v[i] = _mm512_and_si512(multishift(l.lowControl, p[i]), l.lowBits);
    packChannels(v, index);
    if (Blocks >= 4u) {
        _Pragma("GCC unroll 4") for (uint32_t i = 0; i < 4u; i++)
            v[i] = _mm512_and_si512(multishift(l.highControl, p[i]), l.highBits);
        packChannels(v, bits);
    }
    const uint32_t entries = PIXEL_LANE_BLOCK * Blocks;
    __m512i colour[3];
    _Pragma("GCC unroll 3") for (uint32_t c = 0; c < 3u; c++) {
        BlockBits above = {{_mm512_movepi8_mask(index[c]), 0, 0}};
        if (Blocks >= 4u)
            above.bit[1] = _mm512_test_epi8_mask(bits[c], _mm512_set1_epi8(2));
        if (Blocks >= 8u)
            above.bit[2] = _mm512_test_epi8_mask(bits[c], _mm512_set1_epi8(4));
        colour[c] = lookUpLanes<Blocks>(lanes + entries * c, index[c], above);
    }
    const __m512i spreadTwo = _mm512_load_si512(PACK_INDICES.spreadTwo);
    const __m512i spreadThird = _mm512_load_si512(PACK_INDICES.spreadThird);
    _Pragma("GCC unroll 4") for (uint32_t i = 0; i < 4u; i++) {
        const __m512i step = _mm512_set1_epi8((char)(16u * i));
        __m512i o = _mm512_maskz_permutex2var_epi8((__mmask64)FIRST_TWO_BYTES, colour[0],
                                                   _mm512_add_epi8(spreadTwo, step), colour[1]);
        o = _mm512_mask_permutexvar_epi8(o, (__mmask64)THIRD_BYTE, _mm512_add_epi8(spreadThird, step), colour[2]);
        _mm512_storeu_si512(out + 64u * i, o);
    }
}

template <uint32_t Bytes, bool MsbFirst>
AVX512_INLINE __m512i pixelsAt(const uint8_t *in, __mmask64 load, const LaneFields &l)
{
    __m512i p = Bytes == 4u && load == ~(__mmask64)0 ? _mm512_loadu_si512(in) : _mm512_maskz_loadu_epi8(load, in);
    if (Bytes != 4u || MsbFirst)
        p = _mm512_maskz_permutexvar_epi8(l.widenKeep, l.widen, p);
    return p;
}

template <uint32_t Blocks, uint32_t Bytes, bool MsbFirst>
XWD_AVX512_ENTRY void laneTablesRowToBgr0(const uint8_t *in, uint8_t *out, uint32_t width, const PixelFormat &f)
{
    const uint8_t *lanes = f.tables->lanes;
    const LaneFields l = laneFields<Bytes, MsbFirst>(f.masks);
    const __mmask64 whole = Bytes == 4u ? ~(__mmask64)0 : (__mmask64)((1ull << (16u * Bytes)) - 1u);
    uint32_t x = 0;
    for (; x + 64u <= width; x += 64u, in += 64u * Bytes, out += 256) {
        const __m512i p[4] = {pixelsAt<Bytes, MsbFirst>(in, whole, l), pixelsAt<Bytes, MsbFirst>(in + 16u * Bytes, whole, l),
                              pixelsAt<Bytes, MsbFirst>(in + 32u * Bytes, whole, l),
                              pixelsAt<Bytes, MsbFirst>(in + 48u * Bytes, whole, l)};
        sixtyFourColors<Blocks>(p, l, lanes, out);
    }
    for (; x + 16u <= width; x += 16u, in += 16u * Bytes, out += 64)
        _mm512_storeu_si512(out, colorsOf<Blocks>(pixelsAt<Bytes, MsbFirst>(in, whole, l), l, lanes));
    if (x < width) {
        uint32_t n = width - x;
        __mmask64 load = (__mmask64)((1ull << (n * Bytes)) - 1u);
        _mm512_mask_storeu_epi32(out, (__mmask16)((1u << n) - 1u),
                                 colorsOf<Blocks>(pixelsAt<Bytes, MsbFirst>(in, load, l), l, lanes));
    }
}

template <uint32_t Bytes, bool MsbFirst> RowConverter laneConverterOfBlocks(uint32_t blocks)
{
    switch (blocks) {
    case 1:
        return laneTablesRowToBgr0<1, Bytes, MsbFirst>;
    case 2:
        return laneTablesRowToBgr0<2, Bytes, MsbFirst>;
    case 4:
        return laneTablesRowToBgr0<4, Bytes, MsbFirst>;
    case 8:
        return laneTablesRowToBgr0<8, Bytes, MsbFirst>;
    default:
        return nullptr;
    }
}

template <bool MsbFirst> RowConverter laneConverterInOrder(uint32_t bytes, uint32_t blocks)
{
    switch (bytes) {
    case 2:
        return laneConverterOfBlocks<2, MsbFirst>(blocks);
    case 3:
        return laneConverterOfBlocks<3, MsbFirst>(blocks);
    case 4:
        return laneConverterOfBlocks<4, MsbFirst>(blocks);
    default:
        return nullptr;
    }
}

} // namespace

RowConverter chooseAvx512Bgr0Converter(const PixelFormat &f, uint32_t bytes, bool msbFirst)
{
    if (!f.colorMapLookups || !channelsFitTables(f.masks))
        return nullptr;
    uint32_t blocks = pixelLaneBlocks(f.masks);
    return msbFirst ? laneConverterInOrder<true>(bytes, blocks) : laneConverterInOrder<false>(bytes, blocks);
}

#endif
