/*
 * Plans the layout again from the header, then reads the rows in sequence from the current file
 * position, normalises each in place and, given a host row, converts it there before delivery.
 */
#include "../entry/requests.h"
#include "../kernel/zelkorn.h"
#include "load_driver.h"
#include "normalize_row.h"
#include "pixel_converters.h"
#include "x11_layout.h"

FltStatus readRowsX11(const uint8_t *header, uint32_t rowLength, int32_t fileHandle, void *request,
                      uint8_t *rowBuffer, uint8_t *hostRow, const DirectColorLookups *lookups)
{
    X11Layout l;
    FltStatus status = planX11Layout(header, &l);
    if (status != FLT_SUCCESS)
        return status;

    for (uint32_t rowIndex = 0; rowIndex < l.height; rowIndex++) {
        if (krnRead(fileHandle, rowBuffer, rowLength) != (int32_t)rowLength)
            return FLT_ERR_READ;
        if ((status = normalizeZRow(rowBuffer, rowLength, header)) != FLT_SUCCESS)
            return status;

        const uint8_t *row = rowBuffer;
        /* With a null hostRow the normalised read buffer itself goes to the host, so the caller
           must pass one for kinds that need converting. */
        if (hostRow != NULL) {
            /* DirectColor pixels without lookups are converted through the masks instead. */
            if (l.rowKind == X11_ROW_DIRECTCOLOR && lookups != NULL)
                pixelsRowDirectToBgr0(rowBuffer, hostRow, l.width, l.bitsPerPixel, l.byteOrder, lookups);
            else if (l.rowKind == X11_ROW_TRUECOLOR || l.rowKind == X11_ROW_DIRECTCOLOR)
                pixelsRowToBgr0(rowBuffer, hostRow, l.width, l.bitsPerPixel, l.byteOrder, &l.masks);
            else
                pixelsRowRepack(rowBuffer, hostRow, l.width, l.bitsPerPixel, l.byteOrder, l.depth);
            row = hostRow;
        }
        if ((status = deliverRow(request, row, rowIndex, l.height)) != FLT_SUCCESS)
            return status;
    }
    return FLT_SUCCESS;
}
