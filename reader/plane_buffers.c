/*
 * Obtains the merged row, the pointer table and the plane rows in that order, and undoes a partly
 * finished obtain through the same release that ends a normal load.
 */
#include "plane_buffers.h"

#include <string.h>

#include "../kernel/zelkorn.h"
#include "../xwd/checked_math.h"

FltStatus obtainPlaneBuffers(PlaneBuffers *b, uint32_t planeCount, uint32_t mergedBytes, uint32_t planeRowBytes)
{
    uint32_t tableBytes;
    b->mergedRow = NULL;
    b->planeRows = NULL;
    b->planeCount = 0;
    if (!checkedMulU32(planeCount, (uint32_t)sizeof(uint8_t *), &tableBytes))
        return FLT_ERR_NO_MEMORY;

    if ((b->mergedRow = (uint8_t *)krnAlloc(mergedBytes)) == NULL)
        return FLT_ERR_NO_MEMORY;
    memset(b->mergedRow, 0, mergedBytes);
    if ((b->planeRows = (uint8_t **)krnAlloc(tableBytes)) == NULL) {
        releasePlaneBuffers(b);
        return FLT_ERR_NO_MEMORY;
    }
    /* The field itself is the loop counter: if the third of 8 rows is refused it stands at 2, so
       the release frees rows 0 and 1 and does not touch unset table entries. */
    for (; b->planeCount < planeCount; b->planeCount++) {
        uint8_t *row = (uint8_t *)krnAlloc(planeRowBytes);
        if (row == NULL) {
            releasePlaneBuffers(b);
            return FLT_ERR_NO_MEMORY;
        }
        b->planeRows[b->planeCount] = row;
    }
    return FLT_SUCCESS;
}

void releasePlaneBuffers(PlaneBuffers *b)
{
    if (b->mergedRow != NULL)
        krnFree(b->mergedRow);
    for (uint32_t k = 0; k < b->planeCount; k++)
        krnFree(b->planeRows[k]);
    if (b->planeRows != NULL)
        krnFree(b->planeRows);
    b->mergedRow = NULL;
    b->planeRows = NULL;
    b->planeCount = 0;
}
