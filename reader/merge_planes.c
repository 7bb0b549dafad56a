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

/* Eight pixels per step as above, eight planes at a time: the planes
 * 8c .. 8c + 7 give byte c of every pixel value. */
FltStatus mergePlanesWide(uint32_t planeCount, uint8_t *values, uint32_t width,
                          const uint8_t *const *planeRows, uint32_t planeRowLength)
{
    if (values == NULL || planeRows == NULL)
        return FLT_ERR_PARAMETER;
    uint32_t planes = planeCount < 32u ? planeCount : 32u; /* higher planes leave a 32-bit value */
    uint32_t groups = (width >> 3) + ((width & 7u) != 0u);
    if (groups > planeRowLength)
        groups = planeRowLength;

    for (uint32_t i = 0; i < groups; i++) {
        uint32_t v[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        for (uint32_t first = 0; first < planes; first += 8u) {
            uint32_t lo, hi, n = planes - first < 8u ? planes - first : 8u;
            transposePlaneBytes(planeRows, first, n, i, &lo, &hi);
            for (uint32_t x = 0; x < 4u; x++) {
                v[x] |= ((lo >> (8u * x)) & 0xFFu) << first;
                v[x + 4u] |= ((hi >> (8u * x)) & 0xFFu) << first;
            }
        }
        uint32_t n = width - 8u * i < 8u ? width - 8u * i : 8u;
        memcpy(values + 32u * i, v, 4u * n);
    }
    /* Pixels beyond the plane rows. */
    if ((uint64_t)groups * 8u < width)
        memset(values + 32u * groups, 0, 4u * (width - 8u * groups));
    return FLT_SUCCESS;
}
