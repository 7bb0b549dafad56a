#include "../entry/requests.h"
#include "../kernel/zelkorn.h"
#include "../xwd/checked_math.h"
#include "../xwd/header_fields.h"
#include "load_driver.h"
#include "merge_planes.h"
#include "plane_buffers.h"

/* X10 XY format: plane rows of ((width + 31) >> 5) * 4 bytes used as
 * stored; the plane stored first is the most significant bit. */
FltStatus readPlanesX10(const uint8_t *header, int32_t fileHandle, void *request)
{
    uint32_t planes = hdrGet32(header, X10_DISPLAY_PLANES); /* 1..8, accepted */
    uint32_t width = hdrGet32(header, X10_PIXMAP_WIDTH);
    uint32_t height = hdrGet32(header, X10_PIXMAP_HEIGHT);
    uint32_t dataOffset = hdrGet32(header, X10_HEADER_SIZE) + 8u * hdrGet16(header, X10_WINDOW_NCOLORS);
    /* loadX10 checked both sizes. */
    uint32_t planeRowBytes = (uint32_t)paddedRowBytes(width, 1u);
    uint32_t mergedBytes = (uint32_t)paddedRowBytes(width, planes);

    PlaneBuffers b;
    FltStatus status = obtainPlaneBuffers(&b, planes, mergedBytes, planeRowBytes);
    if (status != FLT_SUCCESS)
        return status;

    for (uint32_t j = 0; j < height && status == FLT_SUCCESS; j++) {
        for (uint32_t k = 0; k < planes; k++) {
            /* loadX10 checked that every plane row lies within the seek range. */
            uint32_t offset = dataOffset + (k * height + j) * planeRowBytes;
            krnSeek(fileHandle, (int32_t)offset, 0);
            if (krnRead(fileHandle, b.planeRows[planes - 1u - k], planeRowBytes) != (int32_t)planeRowBytes) {
                status = FLT_ERR_READ;
                break;
            }
        }
        if (status != FLT_SUCCESS)
            break;
        status = mergePlanes((uint8_t)planes, b.mergedRow, (int32_t)mergedBytes, (const uint8_t *const *)b.planeRows,
                             (int32_t)planeRowBytes);
        if (status == FLT_SUCCESS)
            status = deliverRow(request, b.mergedRow, j, height);
    }
    releasePlaneBuffers(&b);
    return status;
}
