#ifndef XWD_READER_MERGE_PLANES_H
#define XWD_READER_MERGE_PLANES_H

#include "../../records/status.h"
#include "../convert/vector_unit.h"

/* Packs one row of `planeCount` bit planes into pixels of planeCount bits,
 * from the most significant bit of byte 0 on. Table entry planeCount - 1
 * gives each pixel its top bit, entry 0 its lowest. Writes at most
 * mergedLength bytes, reads at most planeRowLength bytes of each plane. */
FltStatus mergePlanes(uint8_t planeCount, uint8_t *mergedRow, int32_t mergedLength,
                      const uint8_t *const *planeRows, int32_t planeRowLength);

/* The same for plane rows stored LSBFirst: pixel x in bit x mod 8 of byte
 * x / 8 (what an X server on a PC writes). Equal to reversing the bits of
 * every plane byte and calling mergePlanes, without the extra pass. */
FltStatus mergePlanesLsbFirst(uint8_t planeCount, uint8_t *mergedRow, int32_t mergedLength,
                              const uint8_t *const *planeRows, int32_t planeRowLength);

/* The same for 9 to 32 planes: pixel x becomes a 32-bit value, stored in
 * host order at values + 4x. `width` pixels, planes of planeRowLength
 * bytes (pixels beyond the plane rows are 0). */
FltStatus mergePlanesWide(uint32_t planeCount, uint8_t *values, uint32_t width,
                          const uint8_t *const *planeRows, uint32_t planeRowLength);

/* mergePlanesWide for plane rows stored LSBFirst. */
FltStatus mergePlanesWideLsbFirst(uint32_t planeCount, uint8_t *values, uint32_t width,
                                  const uint8_t *const *planeRows, uint32_t planeRowLength);

#if XWD_HAS_SSE2_CODE
/* The four merges in SSE2 code: the same results, byte for byte. Only for
 * a processor that has SSE2 (xwdVectorUnit). */
FltStatus mergePlanesSse2(uint8_t planeCount, uint8_t *mergedRow, int32_t mergedLength,
                          const uint8_t *const *planeRows, int32_t planeRowLength);
FltStatus mergePlanesLsbFirstSse2(uint8_t planeCount, uint8_t *mergedRow, int32_t mergedLength,
                                  const uint8_t *const *planeRows, int32_t planeRowLength);
FltStatus mergePlanesWideSse2(uint32_t planeCount, uint8_t *values, uint32_t width,
                              const uint8_t *const *planeRows, uint32_t planeRowLength);
FltStatus mergePlanesWideLsbFirstSse2(uint32_t planeCount, uint8_t *values, uint32_t width,
                                      const uint8_t *const *planeRows, uint32_t planeRowLength);

/* The same in AVX2 code, 128 pixels per step. Only for a processor and a
 * system that have AVX2. */
FltStatus mergePlanesAvx2(uint8_t planeCount, uint8_t *mergedRow, int32_t mergedLength,
                          const uint8_t *const *planeRows, int32_t planeRowLength);
FltStatus mergePlanesLsbFirstAvx2(uint8_t planeCount, uint8_t *mergedRow, int32_t mergedLength,
                                  const uint8_t *const *planeRows, int32_t planeRowLength);
FltStatus mergePlanesWideAvx2(uint32_t planeCount, uint8_t *values, uint32_t width,
                              const uint8_t *const *planeRows, uint32_t planeRowLength);
FltStatus mergePlanesWideLsbFirstAvx2(uint32_t planeCount, uint8_t *values, uint32_t width,
                                      const uint8_t *const *planeRows, uint32_t planeRowLength);

/* The AVX2 merges again for processors that have GFNI too (the unit
 * VECTOR_AVX2_GFNI), whose bit transposes take one instruction each. */
FltStatus mergePlanesGfni(uint8_t planeCount, uint8_t *mergedRow, int32_t mergedLength,
                          const uint8_t *const *planeRows, int32_t planeRowLength);
FltStatus mergePlanesLsbFirstGfni(uint8_t planeCount, uint8_t *mergedRow, int32_t mergedLength,
                                  const uint8_t *const *planeRows, int32_t planeRowLength);
FltStatus mergePlanesWideGfni(uint32_t planeCount, uint8_t *values, uint32_t width,
                              const uint8_t *const *planeRows, uint32_t planeRowLength);
FltStatus mergePlanesWideLsbFirstGfni(uint32_t planeCount, uint8_t *values, uint32_t width,
                                      const uint8_t *const *planeRows, uint32_t planeRowLength);

/* 9 to 16 planes into 16-bit values, pixel x stored in host order at
 * values + 2x: the low halves of the wide merge's values, in half the
 * stores. FLT_ERR_PARAMETER for other plane counts. In vector code
 * only (the scalar path merges into 32-bit values). */
FltStatus mergePlanesShortSse2(uint32_t planeCount, uint8_t *values, uint32_t width,
                               const uint8_t *const *planeRows, uint32_t planeRowLength);
FltStatus mergePlanesShortLsbFirstSse2(uint32_t planeCount, uint8_t *values, uint32_t width,
                                       const uint8_t *const *planeRows, uint32_t planeRowLength);
FltStatus mergePlanesShortAvx2(uint32_t planeCount, uint8_t *values, uint32_t width,
                               const uint8_t *const *planeRows, uint32_t planeRowLength);
FltStatus mergePlanesShortLsbFirstAvx2(uint32_t planeCount, uint8_t *values, uint32_t width,
                                       const uint8_t *const *planeRows, uint32_t planeRowLength);
FltStatus mergePlanesShortGfni(uint32_t planeCount, uint8_t *values, uint32_t width,
                               const uint8_t *const *planeRows, uint32_t planeRowLength);
FltStatus mergePlanesShortLsbFirstGfni(uint32_t planeCount, uint8_t *values, uint32_t width,
                                       const uint8_t *const *planeRows, uint32_t planeRowLength);
#endif

/* The merges a load uses, chosen once when it is planned: for plane rows
 * as stored LSBFirst or MSBFirst, with the vector unit the processor has. */
using PlaneMerger = FltStatus (*)(uint8_t planeCount, uint8_t *mergedRow, int32_t mergedLength,
                                  const uint8_t *const *planeRows, int32_t planeRowLength);
using WidePlaneMerger = FltStatus (*)(uint32_t planeCount, uint8_t *values, uint32_t width,
                                      const uint8_t *const *planeRows, uint32_t planeRowLength);
PlaneMerger choosePlaneMerger(bool lsbFirst, VectorUnit unit);
WidePlaneMerger chooseWidePlaneMerger(bool lsbFirst, VectorUnit unit);
// The 16-bit merge of the unit, null without a vector unit.
WidePlaneMerger chooseShortPlaneMerger(bool lsbFirst, VectorUnit unit);

#endif
