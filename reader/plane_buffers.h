/* The blocks of a plane decoder: the merged row, the plane-row table and
 * one buffer per plane, obtained once per load and released in that
 * order. */
#ifndef XWD_READER_PLANE_BUFFERS_H
#define XWD_READER_PLANE_BUFFERS_H

#include "../entry/status.h"

typedef struct PlaneBuffers {
    uint8_t *mergedRow;
    uint8_t **planeRows; /* planeCount entries */
    uint32_t planeCount;
} PlaneBuffers;

/* FLT_ERR_NO_MEMORY, with nothing held, when a block is refused or a size
 * cannot be represented. */
FltStatus obtainPlaneBuffers(PlaneBuffers *b, uint32_t planeCount, uint32_t mergedBytes, uint32_t planeRowBytes);
void releasePlaneBuffers(PlaneBuffers *b);

#endif
