#include <string.h>

#include "../entry/requests.h"
#include "../kernel/zelkorn.h"
#include "../xwd/color_entry.h"
#include "../xwd/header_fields.h"
#include "load_driver.h"
#include "palette_builder.h"
#include "x11_layout.h"

/* Rows of these kinds are converted in place and delivered from the read
 * buffer; the others are converted into a host row. */
static int deliveredFromReadBuffer(X11RowKind kind)
{
    return kind == X11_ROW_BITMAP || kind == X11_ROW_NIBBLES || kind == X11_ROW_BYTES || kind == X11_ROW_PASSTHROUGH;
}

static FltStatus decodeZRowsX11(const uint8_t *header, const X11Layout *l, int32_t fileHandle, void *request)
{
    /* A host reading whole 32-bit-aligned rows never reads past the
     * buffer: a short bytes_per_line is read into a larger, zeroed block. */
    int inPlace = deliveredFromReadBuffer(l->rowKind);
    uint32_t readBytes = l->bytesPerLine;
    if (inPlace && l->hostRowBytes > readBytes)
        readBytes = l->hostRowBytes;

    uint8_t *rowBuffer = (uint8_t *)krnAlloc(readBytes);
    if (rowBuffer == NULL)
        return FLT_ERR_NO_MEMORY;
    memset(rowBuffer + l->bytesPerLine, 0, readBytes - l->bytesPerLine);

    uint8_t *hostRow = NULL;
    if (!inPlace) {
        if ((hostRow = (uint8_t *)krnAlloc(l->hostRowBytes)) == NULL) {
            krnFree(rowBuffer);
            return FLT_ERR_NO_MEMORY;
        }
        memset(hostRow, 0, l->hostRowBytes);
    }
    FltStatus status = readRowsX11(header, l->bytesPerLine, fileHandle, request, rowBuffer, hostRow);
    if (hostRow != NULL)
        krnFree(hostRow);
    krnFree(rowBuffer);
    return status;
}

FltStatus loadX11(const uint8_t *header, int32_t fileHandle, void *request)
{
    X11Layout layout;
    FltStatus status = planX11Layout(header, &layout);
    if (status != FLT_SUCCESS)
        return status;

    KrnPalette palette = NULL;
    uint32_t count = 0;
    uint32_t ncolors = hdrGet32(header, X11_NCOLORS); /* at most 256 */
    uint8_t *colorMap = NULL;
    if (ncolors != 0u) {
        if ((colorMap = (uint8_t *)krnAlloc(ncolors * X11_COLOR_ENTRY_BYTES)) == NULL)
            return FLT_ERR_NO_MEMORY;
        if ((status = readColorMap(colorMap, header, fileHandle, X11_COLOR_ENTRY_BYTES)) != FLT_SUCCESS) {
            krnFree(colorMap);
            return status;
        }
    }
    if ((status = buildPaletteX11(header, colorMap, &palette, &count)) != FLT_SUCCESS) {
        if (colorMap != NULL)
            krnFree(colorMap);
        return status;
    }
    krnSetBitmapPalette(loadRequestBitmap(request), palette, (int32_t)count);
    krnSeek(fileHandle, (int32_t)layout.dataOffset, 0);

    if (layout.format == XY_PIXMAP)
        status = readPlanesX11(header, fileHandle, request);
    else
        status = decodeZRowsX11(header, &layout, fileHandle, request);

    if (colorMap != NULL)
        krnFree(colorMap);
    return status;
}
