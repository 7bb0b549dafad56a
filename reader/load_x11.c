#include <string.h>

#include "../entry/requests.h"
#include "../kernel/zelkorn.h"
#include "../xwd/color_entry.h"
#include "../xwd/header_fields.h"
#include "direct_color.h"
#include "load_driver.h"
#include "palette_builder.h"
#include "x11_layout.h"

/* Rows of these kinds are converted in place and delivered from the read
 * buffer; the others are converted into a host row. */
static int deliveredFromReadBuffer(X11RowKind kind)
{
    return kind == X11_ROW_BITMAP || kind == X11_ROW_NIBBLES || kind == X11_ROW_BYTES || kind == X11_ROW_PASSTHROUGH;
}

/* The row-side blocks of one load, obtained in this order after the
 * palette and released, after the colour map, in the same order. */
typedef struct RowBlocks {
    uint8_t *rowBuffer; /* ZPixmap and XYBitmap: the read buffer */
    uint8_t *hostRow;   /* ZPixmap kinds converted into a host row */
    uint8_t *lookups;   /* deep DirectColor: the colour-map lookup tables */
} RowBlocks;

static FltStatus obtainRowBlocks(RowBlocks *b, const X11Layout *l)
{
    if (l->format != XY_PIXMAP) {
        /* A host reading whole 32-bit-aligned rows never reads past the
         * buffer: a short bytes_per_line is read into a larger, zeroed block. */
        int inPlace = deliveredFromReadBuffer(l->rowKind);
        uint32_t readBytes = l->bytesPerLine;
        if (inPlace && l->hostRowBytes > readBytes)
            readBytes = l->hostRowBytes;
        if ((b->rowBuffer = (uint8_t *)krnAlloc(readBytes)) == NULL)
            return FLT_ERR_NO_MEMORY;
        memset(b->rowBuffer + l->bytesPerLine, 0, readBytes - l->bytesPerLine);
        if (!inPlace) {
            if ((b->hostRow = (uint8_t *)krnAlloc(l->hostRowBytes)) == NULL)
                return FLT_ERR_NO_MEMORY;
            memset(b->hostRow, 0, l->hostRowBytes);
        }
    }
    if (l->directColor && (b->lookups = (uint8_t *)krnAlloc(l->lookupBytes)) == NULL)
        return FLT_ERR_NO_MEMORY;
    return FLT_SUCCESS;
}

static void releaseRowBlocks(RowBlocks *b)
{
    if (b->rowBuffer != NULL)
        krnFree(b->rowBuffer);
    if (b->hostRow != NULL)
        krnFree(b->hostRow);
    if (b->lookups != NULL)
        krnFree(b->lookups);
}

static FltStatus decodeRowsX11(const uint8_t *header, const X11Layout *l, int32_t fileHandle, void *request,
                               const uint8_t *colorMap, RowBlocks *b)
{
    FltStatus status = obtainRowBlocks(b, l);
    if (status != FLT_SUCCESS)
        return status;
    DirectColorLookups lookups;
    if (b->lookups != NULL)
        buildDirectColorLookups(header, colorMap, b->lookups, &lookups);
    const DirectColorLookups *direct = b->lookups != NULL ? &lookups : NULL;
    if (l->format == XY_PIXMAP)
        return readPlanesX11(header, fileHandle, request, direct);
    return readRowsX11(header, l->bytesPerLine, fileHandle, request, b->rowBuffer, b->hostRow, direct);
}

FltStatus loadX11(const uint8_t *header, int32_t fileHandle, void *request)
{
    X11Layout layout;
    FltStatus status = planX11Layout(header, &layout);
    if (status != FLT_SUCCESS)
        return status;
    /* The first row lies after the colour map: a file that holds it holds
     * the colour map too. */
    if ((status = confirmFileHolds(fileHandle, layout.firstRowEnd)) != FLT_SUCCESS)
        return status;

    KrnPalette palette = NULL;
    uint32_t count = 0;
    uint32_t ncolors = hdrGet32(header, X11_NCOLORS);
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

    RowBlocks blocks = {NULL, NULL, NULL};
    status = decodeRowsX11(header, &layout, fileHandle, request, colorMap, &blocks);
    /* The colour map goes first, then the row blocks. */
    if (colorMap != NULL)
        krnFree(colorMap);
    releaseRowBlocks(&blocks);
    return status;
}
