#include "../entry/requests.h"
#include "../kernel/zelkorn.h"
#include "../xwd/checked_math.h"
#include "../xwd/color_entry.h"
#include "../xwd/header_fields.h"
#include "load_driver.h"
#include "palette_builder.h"

/* The image data and every plane row must lie within the seek range. */
static FltStatus checkLayoutX10(const uint8_t *header, uint32_t *dataOffset)
{
    uint32_t planes = hdrGet32(header, X10_DISPLAY_PLANES); /* 1..8, accepted */
    uint32_t height = hdrGet32(header, X10_PIXMAP_HEIGHT);
    uint64_t offset = (uint64_t)hdrGet32(header, X10_HEADER_SIZE) + 8u * (uint64_t)hdrGet16(header, X10_WINDOW_NCOLORS);
    if (offset > XWD_MAX_FILE_OFFSET)
        return FLT_ERR_FORMAT;
    if (hdrGet32(header, X10_PIXMAP_FORMAT) == X10_XY_FORMAT) {
        uint64_t planeRowBytes = (((uint64_t)hdrGet32(header, X10_PIXMAP_WIDTH) + 31u) >> 5) * 4u;
        if (offset + ((uint64_t)planes * height - 1u) * planeRowBytes > XWD_MAX_FILE_OFFSET)
            return FLT_ERR_FORMAT;
    }
    *dataOffset = (uint32_t)offset;
    return FLT_SUCCESS;
}

static FltStatus decodeZRowsX10(const uint8_t *header, int32_t fileHandle, void *request)
{
    uint32_t rowLength;
    if (!checkedPaddedRowBytes(hdrGet32(header, X10_PIXMAP_WIDTH), hdrGet32(header, X10_DISPLAY_PLANES), &rowLength))
        return FLT_ERR_NO_MEMORY;
    uint8_t *rowBuffer = (uint8_t *)krnAlloc(rowLength);
    if (rowBuffer == NULL)
        return FLT_ERR_NO_MEMORY;
    FltStatus status = readRowsX10(header, rowLength, fileHandle, request, rowBuffer);
    krnFree(rowBuffer);
    return status;
}

FltStatus loadX10(const uint8_t *header, int32_t fileHandle, void *request)
{
    int32_t ncolors = (int16_t)hdrGet16(header, X10_WINDOW_NCOLORS);
    if (ncolors < 0)
        return FLT_ERR_NO_MEMORY;
    uint32_t dataOffset;
    FltStatus status = checkLayoutX10(header, &dataOffset);
    if (status != FLT_SUCCESS)
        return status;

    KrnPalette palette = NULL;
    uint32_t count = 0;
    uint8_t *colorMap = NULL;
    if (ncolors != 0) {
        if ((colorMap = (uint8_t *)krnAlloc((uint32_t)ncolors * X10_COLOR_ENTRY_BYTES)) == NULL)
            return FLT_ERR_NO_MEMORY;
        if ((status = readColorMap(colorMap, header, fileHandle, X10_COLOR_ENTRY_BYTES)) != FLT_SUCCESS) {
            krnFree(colorMap);
            return status;
        }
    }
    if ((status = buildPaletteX10(header, colorMap, &palette, &count)) != FLT_SUCCESS) {
        if (colorMap != NULL)
            krnFree(colorMap);
        return status;
    }
    krnSetBitmapPalette(loadRequestBitmap(request), palette, (int32_t)count);
    krnSeek(fileHandle, (int32_t)dataOffset, 0);

    if (hdrGet32(header, X10_PIXMAP_FORMAT) == X10_Z_FORMAT)
        status = decodeZRowsX10(header, fileHandle, request);
    else
        status = readPlanesX10(header, fileHandle, request);

    if (colorMap != NULL)
        krnFree(colorMap);
    return status;
}
