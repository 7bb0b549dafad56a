#include "picture/delivered_row.h"

#include <cstring>

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
#include <tmmintrin.h>
#define XWDTOOL_SSSE3 1
#endif

#include "picture/bytes.h"

namespace xwdtool {

DeliveredRowLayout deliveredRowLayout(int32_t bits, const uint8_t *entries, uint32_t size)
{
    DeliveredRowLayout layout;
    layout.bits = bits;
    if (bits < 1 || bits > 8)
        return layout;
    if (entries == nullptr)
        size = 0;
    const uint32_t count = 1u << bits, maxIndex = count - 1u;
    for (uint32_t i = 0; i < count; i++) {
        uint8_t *c = layout.rgb + i * 3u;
        if (entries != nullptr) {
            if (i < size) {
                c[0] = entries[i * 4 + 2];
                c[1] = entries[i * 4 + 1];
                c[2] = entries[i * 4 + 0];
            } // else black
        } else {
            c[0] = c[1] = c[2] = (uint8_t)((i * 255u + maxIndex / 2u) / maxIndex);
        }
    }
    return layout;
}

uint64_t deliveredRowBytes(int32_t width, int32_t bits)
{
    if (width <= 0 || bits <= 0)
        return 0;
    return paddedRowBytes((uint32_t)width, (uint32_t)bits);
}

namespace {

// Pixel `x` of a row of `bits`-bit fields packed from the most significant bit.
inline uint32_t packedField(const uint8_t *row, uint32_t x, uint32_t bits)
{
    uint64_t bit = (uint64_t)x * bits;
    uint32_t value = 0;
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
    } else if (order == PixelOrder::Bgr) {
        out[x * 3 + 0] = b;
        out[x * 3 + 1] = g;
        out[x * 3 + 2] = r;
    } else {
        out[x * 4 + 0] = b;
        out[x * 4 + 1] = g;
        out[x * 4 + 2] = r;
        out[x * 4 + 3] = 0;
    }
}

inline uint32_t load32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Blue, green, red, x pixels to R, G, B bytes, four pixels (three output
// words) at a time: a byte swap puts R, G, B in the low three bytes.
void bgrx32RowToRgb8(const uint8_t *row, uint32_t width, uint8_t *out)
{
    uint32_t x = 0;
    for (; x + 4 <= width; x += 4, row += 16, out += 12) {
        uint32_t a0 = __builtin_bswap32(load32(row)) >> 8, a1 = __builtin_bswap32(load32(row + 4)) >> 8;
        uint32_t a2 = __builtin_bswap32(load32(row + 8)) >> 8, a3 = __builtin_bswap32(load32(row + 12)) >> 8;
        uint32_t o[3] = {a0 | (a1 << 24), (a1 >> 8) | (a2 << 16), (a2 >> 16) | (a3 << 8)};
        std::memcpy(out, o, 12);
    }
    for (; x < width; x++, row += 4, out += 3) {
        out[0] = row[2];
        out[1] = row[1];
        out[2] = row[0];
    }
}

// Blue, green, red, x pixels to B, G, R bytes: the x bytes dropped, four
// pixels (three output words) at a time.
void bgrx32RowToBgr8(const uint8_t *row, uint32_t width, uint8_t *out)
{
    uint32_t x = 0;
    for (; x + 4 <= width; x += 4, row += 16, out += 12) {
        uint32_t a0 = load32(row) & 0xFFFFFFu, a1 = load32(row + 4) & 0xFFFFFFu;
        uint32_t a2 = load32(row + 8) & 0xFFFFFFu, a3 = load32(row + 12) & 0xFFFFFFu;
        uint32_t o[3] = {a0 | (a1 << 24), (a1 >> 8) | (a2 << 16), (a2 >> 16) | (a3 << 8)};
        std::memcpy(out, o, 12);
    }
    for (; x < width; x++, row += 4, out += 3) {
        out[0] = row[0];
        out[1] = row[1];
        out[2] = row[2];
    }
}

#if XWDTOOL_SSSE3
// The same two with SSSE3 byte shuffles: sixteen pixels (four registers)
// become 48 bytes, each register's twelve kept bytes shifted into place.
// The entry realigns its stack for what it spills (Windows threads and
// hosts keep 4-byte alignment only).
template <bool Rgb>
__attribute__((target("ssse3"), force_align_arg_pointer)) void bgrx32RowTo24Ssse3(const uint8_t *row, uint32_t width,
                                                                                   uint8_t *out)
{
    const __m128i keep = Rgb ? _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)
                             : _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    uint32_t x = 0;
    for (; x + 16 <= width; x += 16, row += 64, out += 48) {
        __m128i a = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)row), keep);
        __m128i b = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(row + 16)), keep);
        __m128i c = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(row + 32)), keep);
        __m128i d = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)(row + 48)), keep);
        _mm_storeu_si128((__m128i *)out, _mm_or_si128(a, _mm_slli_si128(b, 12)));
        _mm_storeu_si128((__m128i *)(out + 16), _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
        _mm_storeu_si128((__m128i *)(out + 32), _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
    }
    if (Rgb)
        bgrx32RowToRgb8(row, width - x, out);
    else
        bgrx32RowToBgr8(row, width - x, out);
}
#endif

using Bgrx32Converter = void (*)(const uint8_t *row, uint32_t width, uint8_t *out);

// The converters this processor runs fastest, asked once.
struct Bgrx32Converters {
    Bgrx32Converter rgb = bgrx32RowToRgb8, bgr = bgrx32RowToBgr8;
    Bgrx32Converters()
    {
#if XWDTOOL_SSSE3
        if (__builtin_cpu_supports("ssse3")) {
            rgb = bgrx32RowTo24Ssse3<true>;
            bgr = bgrx32RowTo24Ssse3<false>;
        }
#endif
    }
};

const Bgrx32Converters &bgrx32Converters()
{
    static const Bgrx32Converters converters;
    return converters;
}

} // namespace

void expandDeliveredRow(const DeliveredRowLayout &layout, const uint8_t *row, uint32_t width, uint8_t *out,
                        PixelOrder order)
{
    const uint32_t bits = (uint32_t)layout.bits;
    if (bits == 32 && order == PixelOrder::Rgb) {
        bgrx32Converters().rgb(row, width, out);
        return;
    }
    if (bits == 32 && order == PixelOrder::Bgr) {
        bgrx32Converters().bgr(row, width, out);
        return;
    }
    if (bits == 32) {
        for (uint32_t x = 0; x < width; x++)
            put(out, x, order, row[x * 4 + 2], row[x * 4 + 1], row[x * 4 + 0]);
        return;
    }
    if (bits >= 1 && bits <= 8) {
        const uint8_t *lut = layout.rgb;
        if (bits == 8 && order == PixelOrder::Rgb) {
            for (uint32_t x = 0; x < width; x++, out += 3) {
                const uint8_t *c = lut + row[x] * 3u;
                out[0] = c[0];
                out[1] = c[1];
                out[2] = c[2];
            }
            return;
        }
        const bool wholeBytes = 8u % bits == 0; // 1, 2, 4, 8: no pixel spans two bytes
        const uint32_t mask = (1u << bits) - 1u;
        for (uint32_t x = 0; x < width; x++) {
            uint32_t index;
            if (wholeBytes) {
                uint32_t bit = x * bits;
                index = (row[bit >> 3] >> (8u - bits - (bit & 7u))) & mask;
            } else {
                index = packedField(row, x, bits);
            }
            const uint8_t *c = lut + index * 3u;
            put(out, x, order, c[0], c[1], c[2]);
        }
        return;
    }
    // Other widths (X10 dumps of more than 8 planes): the top 8 bits of
    // each pixel as a grey level.
    for (uint32_t x = 0; x < width; x++) {
        uint32_t v = bits > 8 && bits < 32 ? packedField(row, x, bits) >> (bits - 8u) : 0u;
        put(out, x, order, (uint8_t)v, (uint8_t)v, (uint8_t)v);
    }
}

} // namespace xwdtool
