// The plane merges of commit f53b4ab (before they were vectorised), for
// the benchmarks' comparison only.
#pragma once

#include "module/records/status.h"

namespace before {

FltStatus mergePlanes(uint8_t planeCount, uint8_t *mergedRow, int32_t mergedLength,
                      const uint8_t *const *planeRows, int32_t planeRowLength);
FltStatus mergePlanesWide(uint32_t planeCount, uint8_t *values, uint32_t width,
                          const uint8_t *const *planeRows, uint32_t planeRowLength);
FltStatus mergePlanesWideLsbFirst(uint32_t planeCount, uint8_t *values, uint32_t width,
                                  const uint8_t *const *planeRows, uint32_t planeRowLength);

} // namespace before
