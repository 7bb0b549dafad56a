// The plane merge walked one bit at a time, exactly as the merge is
// defined: slow, and the reference that the module's table-driven
// mergePlanes must agree with, bit for bit. Kept with the tests and the
// benchmarks, not in the module.
#pragma once

#include <cstdint>
#include <cstring>

#include "module/records/status.h"

inline FltStatus mergePlanesBitwise(uint8_t planeCount, uint8_t *mergedRow, int32_t mergedLength,
                                    const uint8_t *const *planeRows, int32_t planeRowLength)
{
    if (mergedRow == nullptr || planeRows == nullptr)
        return FLT_ERR_PARAMETER;
    if (mergedLength <= 0)
        return FLT_SUCCESS;
    std::memset(mergedRow, 0, (size_t)mergedLength);
    if (planeCount == 0 || planeRowLength <= 0)
        return FLT_SUCCESS;

    int32_t i = 0, j = 0;
    int s = 7, t = 7;
    for (;;) {
        for (int k = planeCount - 1; k >= 0; k--) {
            uint8_t bit = (uint8_t)((planeRows[k][i] >> s) & 1u);
            mergedRow[j] |= (uint8_t)(bit << t);
            if (--t < 0) {
                t = 7;
                if (++j == mergedLength)
                    return FLT_SUCCESS;
            }
        }
        if (--s < 0) {
            s = 7;
            if (++i == planeRowLength)
                return FLT_SUCCESS;
        }
    }
}
