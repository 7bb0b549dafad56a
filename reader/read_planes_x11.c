#include "../entry/requests.h"
#include "../kernel/zelkorn.h"
#include "load_driver.h"
#include "merge_planes.h"
#include "normalize_row.h"
#include "pixel_converters.h"
#include "plane_buffers.h"
#include "x11_layout.h"

/* X11 XYPixmap: plane rows bytes_per_line apart, each normalised as bitmap
 * data; the plane stored first is the most significant bit of a pixel.
 * Depths up to 8 are delivered at depth bits, deeper ones as blue, green,
 * red, 0 through the masks, or through `lookups` for DirectColor. */
FltStatus readPlanesX11(const uint8_t *header, int32_t fileHandle, void *request, const DirectColorLookups *lookups)
{
    X11Layout l;
    FltStatus status = planX11Layout(header, &l);
    if (status != FLT_SUCCESS)
        return status;

    PlaneBuffers b;
    if ((status = obtainPlaneBuffers(&b, l.depth, l.hostRowBytes, l.bytesPerLine)) != FLT_SUCCESS)
        return status;
    uint32_t planeRowLength = l.bytesPerLine > 0x7FFFFFFFu ? 0x7FFFFFFFu : l.bytesPerLine;
    /* Deep planes that would only have their bits reversed are merged as
     * stored, LSBFirst, which saves a pass over every plane row. */
    int lsbFirstPlanes = l.depth > 8u && bitmapRowIsOnlyBitReversed(header);
    /* Values merged from up to 24 planes have a zero top byte; under 8-8-8
     * masks they already are blue, green, red, 0. */
    int valuesAreColours = lookups == NULL && l.depth <= 24u && pixelMasksAre888(&l.masks);

    for (uint32_t j = 0; j < l.height && status == FLT_SUCCESS; j++) {
        for (uint32_t k = 0; k < l.depth; k++) {
            /* Offsets were checked against the seek range when planned. */
            uint32_t offset = l.dataOffset + (k * l.height + j) * l.bytesPerLine;
            uint8_t *planeRow = b.planeRows[l.depth - 1u - k];
            krnSeek(fileHandle, (int32_t)offset, 0);
            if (krnRead(fileHandle, planeRow, l.bytesPerLine) != (int32_t)l.bytesPerLine) {
                status = FLT_ERR_READ;
                break;
            }
            if (!lsbFirstPlanes && (status = normalizeBitmapRow(planeRow, l.bytesPerLine, header)) != FLT_SUCCESS)
                break;
        }
        if (status != FLT_SUCCESS)
            break;
        if (l.depth <= 8u) {
            status = mergePlanes((uint8_t)l.depth, b.mergedRow, (int32_t)l.hostRowBytes,
                                 (const uint8_t *const *)b.planeRows, (int32_t)planeRowLength);
        } else {
            const uint8_t *const *planes = (const uint8_t *const *)b.planeRows;
            status = lsbFirstPlanes ? mergePlanesWideLsbFirst(l.depth, b.mergedRow, l.width, planes, planeRowLength)
                                    : mergePlanesWide(l.depth, b.mergedRow, l.width, planes, planeRowLength);
            if (status == FLT_SUCCESS && lookups != NULL)
                pixelValuesDirectToBgr0(b.mergedRow, b.mergedRow, l.width, lookups);
            else if (status == FLT_SUCCESS && !valuesAreColours)
                pixelValuesToBgr0(b.mergedRow, b.mergedRow, l.width, &l.masks);
        }
        if (status == FLT_SUCCESS)
            status = deliverRow(request, b.mergedRow, j, l.height);
    }
    releasePlaneBuffers(&b);
    return status;
}
