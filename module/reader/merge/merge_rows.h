// The row loop of the plane merges, one for the scalar, SSE2, AVX2 and
// GFNI merges of 8 planes into bytes and of more into 16- or 32-bit
// values: each brings its own block routine and block width; and the
// checks of the vector units' 8-plane and 16-bit entries. The including file defines MERGE_ROWS, the
// attributes of the loop (its target, so that the block routine, inlined
// with that target, can be inlined here; empty for the scalar merge).
#ifndef XWD_READER_MERGE_ROWS_H
#define XWD_READER_MERGE_ROWS_H

#include <stdint.h>
#include <string.h>

#include "merge_planes.h"

namespace {

/* A row in blocks of Pixels pixels, Bytes bytes each. Blocks whose pixels
 * lie within `width` and whose Pixels / 8 bytes lie within every plane row
 * are merged in place; the last, partial ones from copies of what the
 * plane rows hold there (bytes past their end count as 0) into a block of
 * their own. Pixels beyond the plane rows are 0. `planes` is at most
 * Planes; with exactly Planes the in-place blocks take Block's full
 * variant (no plane to leave out), else every block takes the partial one.
 * Block::merge<Full>(rows, planes, at, out) merges the block whose plane
 * bytes start at `at` into the Pixels * Bytes bytes at `out`. */
template <uint32_t Pixels, uint32_t Bytes, uint32_t Planes, class Block>
MERGE_ROWS void mergeRows(const uint8_t *const *rows, uint32_t planes, uint8_t *values, uint32_t width,
                          uint32_t rowLength)
{
    constexpr uint32_t span = Pixels / 8u, blockBytes = Pixels * Bytes;
    uint32_t whole = width / Pixels < rowLength / span ? width / Pixels : rowLength / span;
    if (planes == Planes) {
        for (uint32_t b = 0; b < whole; b++)
            Block::template merge<true>(rows, planes, span * b, values + blockBytes * b);
    } else {
        for (uint32_t b = 0; b < whole; b++)
            Block::template merge<false>(rows, planes, span * b, values + blockBytes * b);
    }
    for (uint32_t x = Pixels * whole; x < width; x += Pixels) {
        uint32_t at = x / 8u, n = width - x < Pixels ? width - x : Pixels;
        if (at >= rowLength) {
            memset(values + Bytes * x, 0, Bytes * (width - x));
            return;
        }
        uint8_t copies[Planes][span] = {};
        const uint8_t *copyRows[Planes];
        uint32_t bytes = rowLength - at < span ? rowLength - at : span;
        for (uint32_t k = 0; k < planes; k++) {
            memcpy(copies[k], rows[k] + at, bytes);
            copyRows[k] = copies[k];
        }
        uint8_t block[blockBytes];
        Block::template merge<false>(copyRows, planes, 0u, block);
        memcpy(values + Bytes * x, block, Bytes * n);
    }
}

/* Up to 32 planes into 32-bit values, by groups of eight: the row loop
 * compiled for 1, 2, 3 or 4 groups, the fewest that hold `planes`, with
 * Block<G, Lsb> the block routine of G groups. */
template <uint32_t Pixels, template <uint32_t, bool> class Block, bool Lsb>
MERGE_ROWS void mergeRowsInGroups(const uint8_t *const *rows, uint32_t planes, uint8_t *values, uint32_t width,
                                  uint32_t rowLength)
{
    switch ((planes + 7u) >> 3) {
    case 0:
    case 1:
        mergeRows<Pixels, 4u, 8u, Block<1, Lsb>>(rows, planes, values, width, rowLength);
        break;
    case 2:
        mergeRows<Pixels, 4u, 16u, Block<2, Lsb>>(rows, planes, values, width, rowLength);
        break;
    case 3:
        mergeRows<Pixels, 4u, 24u, Block<3, Lsb>>(rows, planes, values, width, rowLength);
        break;
    default:
        mergeRows<Pixels, 4u, 32u, Block<4, Lsb>>(rows, planes, values, width, rowLength);
        break;
    }
}

/* The narrow merge of a vector unit: eight planes by EightRows (the
 * pixel bytes both rows hold; the rest of the merged row cleared), other
 * counts and bad arguments by the scalar merge, which checks them. */
template <bool Lsb, void (*EightRows)(const uint8_t *const *, uint8_t *, uint32_t, uint32_t)>
FltStatus mergeNarrow(uint8_t planeCount, uint8_t *mergedRow, int32_t mergedLength, const uint8_t *const *planeRows,
                      int32_t planeRowLength)
{
    if (planeCount != 8u || mergedRow == nullptr || planeRows == nullptr || mergedLength <= 0 ||
        planeRowLength <= 0)
        return Lsb ? mergePlanesLsbFirst(planeCount, mergedRow, mergedLength, planeRows, planeRowLength)
                   : mergePlanes(planeCount, mergedRow, mergedLength, planeRows, planeRowLength);
    uint64_t pixels = 8u * (uint64_t)planeRowLength;
    uint32_t count = pixels < (uint64_t)mergedLength ? (uint32_t)pixels : (uint32_t)mergedLength;
    EightRows(planeRows, mergedRow, count, (uint32_t)planeRowLength);
    memset(mergedRow + count, 0, (size_t)mergedLength - count);
    return FLT_SUCCESS;
}

/* The 16-bit merge of a vector unit: 9 to 16 planes by ShortRows (its row
 * loop of 16-bit values); FLT_ERR_PARAMETER for other counts and for
 * missing rows. */
template <void (*ShortRows)(const uint8_t *const *, uint32_t, uint8_t *, uint32_t, uint32_t)>
FltStatus mergeShort(uint32_t planeCount, uint8_t *values, uint32_t width, const uint8_t *const *planeRows,
                     uint32_t planeRowLength)
{
    if (values == nullptr || planeRows == nullptr || planeCount < 9u || planeCount > 16u)
        return FLT_ERR_PARAMETER;
    ShortRows(planeRows, planeCount, values, width, planeRowLength);
    return FLT_SUCCESS;
}

} // namespace

#endif
