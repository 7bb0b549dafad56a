// TrueColor pixels of 16 or 32 bits to blue, green, red, 0 in SSE2 code,
// four pixels at a time, for masks whose fields are contiguous and either
// absent or at least 4 bits wide (8-8-8 in any order, 10-10-10, 5-6-5,
// 5-5-5 and the like): each channel is shifts and a mask. A field of 8
// bits or more keeps its top 8 bits; a narrower one is widened by bit
// replication, which for 4 to 7 bits is two copies, the field moved to the
// top of its byte and its top bits again below it (scaleChannel).
#include "pixel_converters.h"

#if XWD_HAS_SSE2_CODE

#include <emmintrin.h>

#include "../../xwd/byte_order.h"

#define SSE2_INLINE inline __attribute__((always_inline, target("sse2")))

namespace {

// One copy of a field moved into its place in the colour: the pixel
// shifted right by `right`, then left by `left`, then masked.
struct Term {
    uint32_t right, left, mask;
};

// The terms of one load's masks: one per channel of 8 bits or more, two
// per narrower one.
struct Terms {
    Term term[6];
    uint32_t count;
};

// A term that moves bit `from` of the pixel to bit `to` of the colour and
// keeps `bits` bits there (from its top down).
constexpr Term termMoving(uint32_t from, uint32_t to, uint32_t bits)
{
    Term t{0u, 0u, 0u};
    t.right = from > to ? from - to : 0u;
    t.left = to > from ? to - from : 0u;
    t.mask = ((1u << bits) - 1u) << to;
    return t;
}

constexpr bool fieldIsContiguous(const ChannelScale &c)
{
    return c.width == 0u || (c.width < 32u && c.mask == ((1u << c.width) - 1u) << c.shift);
}

constexpr bool makeTerms(const PixelMasks &m, Terms *out)
{
    const ChannelScale *channels[3] = {&m.blue, &m.green, &m.red};
    out->count = 0;
    for (Term &t : out->term)
        t = Term{0u, 0u, 0u};
    for (uint32_t c = 0; c < 3u; c++) {
        const ChannelScale &s = *channels[c];
        if (!fieldIsContiguous(s) || (s.width != 0u && s.width < 4u))
            return false;
        if (s.width == 0u)
            continue;
        uint32_t top = s.shift + s.width - 1u; // the field's top bit
        if (s.width >= 8u) {
            // Its top 8 bits: pixel bit top - 7 to colour bit 8c.
            out->term[out->count++] = termMoving(top - 7u, 8u * c, 8u);
        } else {
            // The whole field at the top of the byte, then its top 8 - w
            // bits below it.
            out->term[out->count++] = termMoving(s.shift, 8u * c + 8u - s.width, s.width);
            out->term[out->count++] = termMoving(top - (7u - s.width), 8u * c, 8u - s.width);
        }
    }
    return true;
}

// The terms in registers: shift counts and masks; those beyond the
// load's count keep nothing (a mask of 0).
struct VectorTerms {
    __m128i right[6], left[6], mask[6];
};

SSE2_INLINE void loadTerms(const Terms &t, VectorTerms *v)
{
    for (uint32_t i = 0; i < 6u; i++) {
        Term term = i < t.count ? t.term[i] : Term{0u, 0u, 0u};
        v->right[i] = _mm_cvtsi32_si128((int)term.right);
        v->left[i] = _mm_cvtsi32_si128((int)term.left);
        v->mask[i] = _mm_set1_epi32((int)term.mask);
    }
}

template <uint32_t Count> SSE2_INLINE __m128i colours(__m128i p, const VectorTerms &v)
{
    __m128i out = _mm_setzero_si128();
    for (uint32_t i = 0; i < Count; i++)
        out = _mm_or_si128(out, _mm_and_si128(_mm_sll_epi32(_mm_srl_epi32(p, v.right[i]), v.left[i]), v.mask[i]));
    return out;
}

// The bytes of each 16-bit lane exchanged.
SSE2_INLINE __m128i swapBytes16(__m128i x)
{
    return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
}

// The bytes of each 32-bit lane reversed.
SSE2_INLINE __m128i swapBytes32(__m128i x)
{
    x = swapBytes16(x);
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xB1), 0xB1);
}

uint32_t colorOf(uint32_t pixel, const PixelMasks &m)
{
    return (uint32_t)scaleChannel(pixel, &m.blue) | ((uint32_t)scaleChannel(pixel, &m.green) << 8) |
           ((uint32_t)scaleChannel(pixel, &m.red) << 16);
}

// The channel count is one of two shapes in practice (three terms, or six
// for fields narrower than 8 bits): a loop of each, unrolled.
template <uint32_t Bytes, bool MsbFirst, uint32_t Count>
SSE2_INLINE void convertRow(const uint8_t *in, uint8_t *out, uint32_t width, const VectorTerms &t)
{
    uint32_t x = 0;
    if (Bytes == 4u) {
        for (; x + 4u <= width; x += 4u, in += 16, out += 16) {
            __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
            if (MsbFirst)
                p = swapBytes32(p);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), colours<Count>(p, t));
        }
    } else {
        const __m128i zero = _mm_setzero_si128();
        for (; x + 8u <= width; x += 8u, in += 16, out += 32) {
            __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
            if (MsbFirst)
                p = swapBytes16(p);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), colours<Count>(_mm_unpacklo_epi16(p, zero), t));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), colours<Count>(_mm_unpackhi_epi16(p, zero), t));
        }
    }
}

template <uint32_t Bytes, bool MsbFirst>
XWD_SSE2_ENTRY void shiftRowToBgr0(const uint8_t *in, uint8_t *out, uint32_t width, const PixelFormat &f)
{
    Terms terms;
    makeTerms(f.masks, &terms); // the plan took this converter because it can
    VectorTerms v;
    loadTerms(terms, &v);
    uint32_t step = Bytes == 4u ? 4u : 8u, whole = width / step * step;
    if (terms.count <= 3u)
        convertRow<Bytes, MsbFirst, 3>(in, out, whole, v);
    else
        convertRow<Bytes, MsbFirst, 6>(in, out, whole, v);
    // The last pixels one by one.
    for (uint32_t x = whole; x < width; x++)
        storeU32(out + 4u * x, colorOf(readStoredPixel(in + Bytes * x, Bytes, MsbFirst), f.masks));
}

// ---- fields within 16 bits, eight pixels in 16-bit lanes ----------------
// Blue and green go to a word of their own (blue in its low byte), red to
// the low byte of another; the two words of each pixel then make its
// colour. Four terms for blue and green and two for red (a field of 8 bits
// or more needs one, the unused ones keep nothing).

struct Terms16 {
    Term blueGreen[4] = {}, red[2] = {};
};

constexpr bool makeTerms16(const PixelMasks &m, Terms16 *out)
{
    *out = Terms16{};
    if (((m.red.mask | m.green.mask | m.blue.mask) >> 16) != 0u)
        return false;
    Terms all{};
    if (!makeTerms(m, &all))
        return false;
    // makeTerms gives each channel's terms in order, blue, green, red; the
    // red ones move down by 16 bits into the low byte of their word.
    uint32_t bg = 0, r = 0;
    for (uint32_t i = 0; i < all.count; i++) {
        Term t = all.term[i];
        if (t.mask >> 16) {
            // The term moved bits to colour bit b >= 16: to b - 16 instead.
            uint32_t moveRight = t.right + 16u, moveLeft = t.left;
            uint32_t cancel = moveLeft < moveRight ? moveLeft : moveRight;
            out->red[r++] = Term{moveRight - cancel, moveLeft - cancel, t.mask >> 16};
        } else {
            out->blueGreen[bg++] = t;
        }
    }
    return true;
}

struct VectorTerms16 {
    __m128i right[6], left[6], mask[6];
};

SSE2_INLINE void loadTerms16(const Terms16 &t, VectorTerms16 *v)
{
    for (uint32_t i = 0; i < 6u; i++) {
        Term term = i < 4u ? t.blueGreen[i] : t.red[i - 4u];
        v->right[i] = _mm_cvtsi32_si128((int)term.right);
        v->left[i] = _mm_cvtsi32_si128((int)term.left);
        v->mask[i] = _mm_set1_epi16((short)term.mask);
    }
}

SSE2_INLINE __m128i term16(__m128i p, const VectorTerms16 &v, uint32_t i)
{
    return _mm_and_si128(_mm_sll_epi16(_mm_srl_epi16(p, v.right[i]), v.left[i]), v.mask[i]);
}

// Eight 16-bit pixels to eight colours at `out`.
SSE2_INLINE void colours16(__m128i p, const VectorTerms16 &v, uint8_t *out)
{
    __m128i bg = _mm_or_si128(_mm_or_si128(term16(p, v, 0), term16(p, v, 1)),
                              _mm_or_si128(term16(p, v, 2), term16(p, v, 3)));
    __m128i r = _mm_or_si128(term16(p, v, 4), term16(p, v, 5));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi16(bg, r));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), _mm_unpackhi_epi16(bg, r));
}

// Eight pixels as 16-bit words: stored 16-bit pixels (Bytes 2, swapped
// when MsbFirst) or the low halves of 32-bit values in host order (Bytes
// 4: as signed words around 0x8000, packed, moved back).
template <uint32_t Bytes, bool MsbFirst> SSE2_INLINE __m128i eightPixels16(const uint8_t *in)
{
    if (Bytes == 2u) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        return MsbFirst ? swapBytes16(p) : p;
    }
    const __m128i low = _mm_set1_epi32(0xFFFF), bias = _mm_set1_epi32(0x8000);
    const __m128i a = _mm_sub_epi32(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in)), low), bias);
    const __m128i b =
        _mm_sub_epi32(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 16)), low), bias);
    return _mm_xor_si128(_mm_packs_epi32(a, b), _mm_set1_epi16((short)0x8000));
}

// Stored 16-bit pixels (Bytes 2) or 32-bit values whose masks lie in their
// low 16 bits (Bytes 4, host order: the low halves packed into words).
template <uint32_t Bytes, bool MsbFirst>
XWD_SSE2_ENTRY void shift16RowToBgr0(const uint8_t *in, uint8_t *out, uint32_t width, const PixelFormat &f)
{
    Terms16 terms;
    makeTerms16(f.masks, &terms);
    VectorTerms16 v;
    loadTerms16(terms, &v);
    uint32_t whole = width / 8u * 8u;
    for (uint32_t x = 0; x < whole; x += 8u, in += 8u * Bytes, out += 32) {
        colours16(eightPixels16<Bytes, MsbFirst>(in), v, out);
    }
    for (uint32_t x = whole; x < width; x++, in += Bytes, out += 4)
        storeU32(out, colorOf(readStoredPixel(in, Bytes, MsbFirst), f.masks));
}

// ---- the usual masks, their shifts known when compiled --------------------

constexpr Terms fixedTerms(uint32_t red, uint32_t green, uint32_t blue)
{
    Terms t{};
    makeTerms(makePixelMasks(red, green, blue), &t);
    return t;
}

constexpr Terms16 fixedTerms16(uint32_t red, uint32_t green, uint32_t blue)
{
    Terms16 t{};
    makeTerms16(makePixelMasks(red, green, blue), &t);
    return t;
}

template <uint32_t Right, uint32_t Left, uint32_t Mask> SSE2_INLINE __m128i fixedTerm32(__m128i p)
{
    if (Mask == 0u)
        return _mm_setzero_si128();
    __m128i v = Right != 0u ? _mm_srli_epi32(p, Right) : p;
    v = Left != 0u ? _mm_slli_epi32(v, Left) : v;
    return _mm_and_si128(v, _mm_set1_epi32((int)Mask));
}

template <uint32_t Right, uint32_t Left, uint32_t Mask> SSE2_INLINE __m128i fixedTerm16(__m128i p)
{
    if (Mask == 0u)
        return _mm_setzero_si128();
    __m128i v = Right != 0u ? _mm_srli_epi16(p, Right) : p;
    v = Left != 0u ? _mm_slli_epi16(v, Left) : v;
    return _mm_and_si128(v, _mm_set1_epi16((short)Mask));
}

template <uint32_t Red, uint32_t Green, uint32_t Blue> struct FixedMasks {
    static constexpr uint32_t red = Red, green = Green, blue = Blue;
    static constexpr Terms t = fixedTerms(Red, Green, Blue);
    static constexpr Terms16 h = fixedTerms16(Red, Green, Blue);
};

#define XWD_TERM32(i) fixedTerm32<M::t.term[i].right, M::t.term[i].left, M::t.term[i].mask>(p)
#define XWD_TERM16(list, i) fixedTerm16<M::h.list[i].right, M::h.list[i].left, M::h.list[i].mask>(p)

template <class M> SSE2_INLINE __m128i fixedColours32(__m128i p)
{
    return _mm_or_si128(_mm_or_si128(_mm_or_si128(XWD_TERM32(0), XWD_TERM32(1)), _mm_or_si128(XWD_TERM32(2), XWD_TERM32(3))),
                        _mm_or_si128(XWD_TERM32(4), XWD_TERM32(5)));
}

template <class M> SSE2_INLINE void fixedColours16(__m128i p, uint8_t *out)
{
    __m128i bg = _mm_or_si128(_mm_or_si128(XWD_TERM16(blueGreen, 0), XWD_TERM16(blueGreen, 1)),
                              _mm_or_si128(XWD_TERM16(blueGreen, 2), XWD_TERM16(blueGreen, 3)));
    __m128i r = _mm_or_si128(XWD_TERM16(red, 0), XWD_TERM16(red, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi16(bg, r));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), _mm_unpackhi_epi16(bg, r));
}

#undef XWD_TERM32
#undef XWD_TERM16

// 32-bit pixels or values of fixed masks, four at a time.
template <class M, bool MsbFirst>
XWD_SSE2_ENTRY void fixed32RowToBgr0(const uint8_t *in, uint8_t *out, uint32_t width, const PixelFormat &f)
{
    uint32_t whole = width / 4u * 4u;
    for (uint32_t x = 0; x < whole; x += 4u, in += 16, out += 16) {
        __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), fixedColours32<M>(MsbFirst ? swapBytes32(p) : p));
    }
    for (uint32_t x = whole; x < width; x++, in += 4, out += 4)
        storeU32(out, colorOf(readStoredPixel(in, 4u, MsbFirst), f.masks));
}

// 16-bit pixels (Bytes 2) or 32-bit values (Bytes 4, low halves) of fixed
// masks within 16 bits, eight at a time.
template <class M, uint32_t Bytes, bool MsbFirst>
XWD_SSE2_ENTRY void fixed16RowToBgr0(const uint8_t *in, uint8_t *out, uint32_t width, const PixelFormat &f)
{
    uint32_t whole = width / 8u * 8u;
    for (uint32_t x = 0; x < whole; x += 8u, in += 8u * Bytes, out += 32) {
        fixedColours16<M>(eightPixels16<Bytes, MsbFirst>(in), out);
    }
    for (uint32_t x = whole; x < width; x++, in += Bytes, out += 4)
        storeU32(out, colorOf(readStoredPixel(in, Bytes, MsbFirst), f.masks));
}

using Rgb888 = FixedMasks<0xFF0000u, 0xFF00u, 0xFFu>;
using Bgr888 = FixedMasks<0xFFu, 0xFF00u, 0xFF0000u>;
using Rgb101010 = FixedMasks<0x3FF00000u, 0xFFC00u, 0x3FFu>;
using Bgr101010 = FixedMasks<0x3FFu, 0xFFC00u, 0x3FF00000u>;
using Rgb565 = FixedMasks<0xF800u, 0x07E0u, 0x001Fu>;
using Rgb555 = FixedMasks<0x7C00u, 0x03E0u, 0x001Fu>;

template <class M> bool masksAre(const PixelMasks &m)
{
    return m.red.mask == M::red && m.green.mask == M::green && m.blue.mask == M::blue;
}

// The converter for the usual masks, or null.
template <bool MsbFirst> RowConverter fixedConverter(const PixelMasks &m, uint32_t bytes)
{
    if (bytes == 4u) {
        if (masksAre<Rgb888>(m))
            return fixed32RowToBgr0<Rgb888, MsbFirst>;
        if (masksAre<Bgr888>(m))
            return fixed32RowToBgr0<Bgr888, MsbFirst>;
        if (masksAre<Rgb101010>(m))
            return fixed32RowToBgr0<Rgb101010, MsbFirst>;
        if (masksAre<Bgr101010>(m))
            return fixed32RowToBgr0<Bgr101010, MsbFirst>;
        if (!MsbFirst && masksAre<Rgb565>(m))
            return fixed16RowToBgr0<Rgb565, 4, false>;
        if (!MsbFirst && masksAre<Rgb555>(m))
            return fixed16RowToBgr0<Rgb555, 4, false>;
    }
    if (bytes == 2u) {
        if (masksAre<Rgb565>(m))
            return fixed16RowToBgr0<Rgb565, 2, MsbFirst>;
        if (masksAre<Rgb555>(m))
            return fixed16RowToBgr0<Rgb555, 2, MsbFirst>;
    }
    return nullptr;
}

} // namespace

RowConverter chooseSse2Bgr0Converter(const PixelFormat &f, uint32_t bytes, bool msbFirst)
{
    Terms terms;
    Terms16 terms16;
    if (f.colorMapLookups || (bytes != 2u && bytes != 4u) || !makeTerms(f.masks, &terms))
        return nullptr;
    if (RowConverter c = msbFirst ? fixedConverter<true>(f.masks, bytes) : fixedConverter<false>(f.masks, bytes))
        return c;
    // Fields within 16 bits go through 16-bit lanes, eight pixels at a
    // time (all of them for 16-bit pixels); 32-bit values need LSBFirst
    // order there, as merged values have.
    if (makeTerms16(f.masks, &terms16)) {
        if (bytes == 2u)
            return msbFirst ? shift16RowToBgr0<2, true> : shift16RowToBgr0<2, false>;
        if (!msbFirst)
            return shift16RowToBgr0<4, false>;
    }
    // Fewer than three terms (a channel without a mask) run the three-term
    // loop with masks of 0.
    if (bytes == 4u)
        return msbFirst ? shiftRowToBgr0<4, true> : shiftRowToBgr0<4, false>;
    return nullptr;
}

#endif
