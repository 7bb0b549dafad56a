#include "merge_planes.h"

#include <string.h>

#include "plane_transpose.h"

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the merged 8-plane groups are stored as little-endian words"
#endif

/* The four pixels of one transposed word (one byte each, pixel 0 in the
 * low byte), each `bits` wide, as one number: pixel 0 in the top bits. */
static inline uint32_t packFour(uint32_t w, uint32_t bits)
{
    return ((w & 0xFFu) << (3u * bits)) | (((w >> 8) & 0xFFu) << (2u * bits)) | (((w >> 16) & 0xFFu) << bits) |
           (w >> 24);
}

/* Eight pixels of `bits` bits make exactly `bits` bytes. */
static inline void packGroup(uint32_t lo, uint32_t hi, uint32_t bits, uint8_t *out)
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

/* Eight pixels per step: byte i of every plane row holds one bit of pixels
 * 8i .. 8i + 7, and those eight pixels fill bytes planeCount * i ..
 * planeCount * (i + 1) - 1 of the merged row. The merge stops where the
 * bit-by-bit walk stops: after the last plane byte, or inside a group
 * when the merged row is full (its remaining bits are dropped). */
FltStatus mergePlanes(uint8_t planeCount, uint8_t *mergedRow, int32_t mergedLength,
                      const uint8_t *const *planeRows, int32_t planeRowLength)
{
    if (mergedRow == NULL || planeRows == NULL)
        return FLT_ERR_PARAMETER;
    if (mergedLength <= 0)
        return FLT_SUCCESS;
    memset(mergedRow, 0, (size_t)mergedLength);
    if (planeCount == 0 || planeRowLength <= 0)
        return FLT_SUCCESS;
    if (planeCount > 8u) /* pixels wider than a byte: no decoder merges these here */
        return mergePlanesBitwise(planeCount, mergedRow, mergedLength, planeRows, planeRowLength);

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

/* Transposes a 32 x 32 bit matrix: afterwards bit 31 - i of word j is
 * what bit 31 - j of word i was. Five rounds of exchanging blocks of 16,
 * 8, 4, 2 and 1 bits between words that many apart, every shift and mask
 * a constant; the last round stores the words, in host order, at `out`
 * (`count` of them, at most 32). */
static inline void storeWord(uint8_t *p, uint32_t w)
{
    memcpy(p, &w, 4);
}

#define SWAP_BITS(a, k, j, m)                                  \
    do {                                                       \
        uint32_t t_ = ((a)[k] ^ ((a)[(k) + (j)] >> (j))) & (m); \
        (a)[k] ^= t_;                                          \
        (a)[(k) + (j)] ^= t_ << (j);                           \
    } while (0)

static void transposeBits32(uint32_t a[32], uint8_t *out, uint32_t count)
{
    for (uint32_t k = 0; k < 16u; k++)
        SWAP_BITS(a, k, 16u, 0x0000FFFFu);
    for (uint32_t k = 0; k < 32u; k += 16u)
        for (uint32_t i = 0; i < 8u; i++)
            SWAP_BITS(a, k + i, 8u, 0x00FF00FFu);
    for (uint32_t k = 0; k < 32u; k += 8u)
        for (uint32_t i = 0; i < 4u; i++)
            SWAP_BITS(a, k + i, 4u, 0x0F0F0F0Fu);
    for (uint32_t k = 0; k < 32u; k += 4u) {
        SWAP_BITS(a, k, 2u, 0x33333333u);
        SWAP_BITS(a, k + 1u, 2u, 0x33333333u);
    }
    if (count == 32u) {
        for (uint32_t k = 0; k < 32u; k += 2u) {
            SWAP_BITS(a, k, 1u, 0x55555555u);
            storeWord(out + 4u * k, a[k]);
            storeWord(out + 4u * k + 4u, a[k + 1u]);
        }
    } else {
        for (uint32_t k = 0; k < 32u; k += 2u)
            SWAP_BITS(a, k, 1u, 0x55555555u);
        for (uint32_t k = 0; k < count; k++)
            storeWord(out + 4u * k, a[k]);
    }
}

/* Four bytes of a plane row, pixel 0 in bit 31; bytes past the row's end
 * count as 0. */
static inline uint32_t planeWord(const uint8_t *row, uint32_t at, uint32_t rowLength)
{
    if (at + 4u <= rowLength)
        return ((uint32_t)row[at] << 24) | ((uint32_t)row[at + 1u] << 16) | ((uint32_t)row[at + 2u] << 8) | row[at + 3u];
    uint32_t w = 0;
    for (uint32_t i = 0; i < 4u; i++)
        w = (w << 8) | (at + i < rowLength ? row[at + i] : 0u);
    return w;
}

/* Thirty-two pixels per step: one word of each plane row (plane k in
 * matrix row 31 - k) transposed gives the 32 pixel values at once, plane
 * k in bit k. Planes beyond 32 cannot reach a 32-bit value. */
FltStatus mergePlanesWide(uint32_t planeCount, uint8_t *values, uint32_t width,
                          const uint8_t *const *planeRows, uint32_t planeRowLength)
{
    if (values == NULL || planeRows == NULL)
        return FLT_ERR_PARAMETER;
    uint32_t planes = planeCount < 32u ? planeCount : 32u;
    uint32_t blocks = (width >> 5) + ((width & 31u) != 0u);
    uint32_t rowBlocks = (planeRowLength >> 2) + ((planeRowLength & 3u) != 0u);
    if (blocks > rowBlocks)
        blocks = rowBlocks;

    uint32_t a[32];
    for (uint32_t b = 0; b < blocks; b++) {
        /* One loop, so that it stays a loop of loads. */
        for (uint32_t i = 0; i < 32u; i++) {
            uint32_t k = 31u - i;
            a[i] = k < planes ? planeWord(planeRows[k], 4u * b, planeRowLength) : 0u;
        }
        uint32_t n = width - 32u * b < 32u ? width - 32u * b : 32u;
        transposeBits32(a, values + 128u * b, n);
    }
    /* Pixels beyond the plane rows. */
    if ((uint64_t)blocks * 32u < width)
        memset(values + 128u * blocks, 0, 4u * (width - 32u * blocks));
    return FLT_SUCCESS;
}
