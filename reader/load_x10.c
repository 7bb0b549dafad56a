/*
 * Loads an X10 image by working out its layout, proving the file holds the first row to be read,
 * and only then allocating. The colour map, if there is one, is read next and turned into a
 * palette that is attached to the bitmap before rows are decoded. Z format goes through one row
 * buffer, other formats through the plane reader. Blocks obtained here are released on the error
 * paths as well.
 */
#include "../entry/requests.h"
#include "../kernel/zelkorn.h"
#include "../xwd/checked_math.h"
#include "../xwd/color_entry.h"
#include "../xwd/header_fields.h"
#include "load_driver.h"
#include "palette_builder.h"

/* The image data and every plane row must lie within the seek range, and
 * every row the decoders hold must be a size a block may have. Gives the
 * image data's offset and the last byte of the first row read. */
static FltStatus checkLayoutX10(const uint8_t *header, uint32_t *dataOffset, uint32_t *firstRowEnd)
{
    uint32_t planes = hdrGet32(header, X10_DISPLAY_PLANES); /* 1..8, accepted */
    uint32_t width = hdrGet32(header, X10_PIXMAP_WIDTH);
    uint32_t height = hdrGet32(header, X10_PIXMAP_HEIGHT);
    /* The sum is 64 bits wide, so a header size near 2^32 cannot wrap round and pass the range
       check below. */
    uint64_t offset = (uint64_t)hdrGet32(header, X10_HEADER_SIZE) + 8u * (uint64_t)hdrGet16(header, X10_WINDOW_NCOLORS);
    if (offset > XWD_MAX_FILE_OFFSET)
        return FLT_ERR_FORMAT;
    uint32_t rowBytes, planeRowBytes;
    if (!checkedBlockRowBytes(width, planes, &rowBytes) || !checkedBlockRowBytes(width, 1u, &planeRowBytes))
        return FLT_ERR_FORMAT;
    uint64_t firstRowStart = offset;
    uint32_t firstRowBytes = rowBytes;
    if (hdrGet32(header, X10_PIXMAP_FORMAT) == X10_XY_FORMAT) {
        /* Checks where the last plane row starts: with 2 planes, height 3 and 4-byte rows that is
           offset + 5 * 4 = offset + 20. Planes are read last to first, so the same image begins at
           offset + 12. */
        if (offset + ((uint64_t)planes * height - 1u) * planeRowBytes > XWD_MAX_FILE_OFFSET)
            return FLT_ERR_FORMAT;
        /* Row 0 of the last plane, read first. */
        firstRowStart += (uint64_t)(planes - 1u) * height * planeRowBytes;
        firstRowBytes = planeRowBytes;
    }
    /* The end is inclusive, since it names a byte to be read: a 4-byte row starting at 100 ends at
       103. */
    uint64_t end = firstRowStart + firstRowBytes - 1u; /* rows are at least 4 bytes */
    if (end > XWD_MAX_FILE_OFFSET)
        return FLT_ERR_FORMAT;
    *dataOffset = (uint32_t)offset;
    *firstRowEnd = (uint32_t)end;
    return FLT_SUCCESS;
}

/* The buffer is handed back through `rowBuffer` even when reading fails, because loadX10 frees it. */
static FltStatus decodeZRowsX10(const uint8_t *header, int32_t fileHandle, void *request, uint8_t **rowBuffer)
{
    /* Checked with the layout. */
    uint32_t rowLength = (uint32_t)paddedRowBytes(hdrGet32(header, X10_PIXMAP_WIDTH), hdrGet32(header, X10_DISPLAY_PLANES));
    if ((*rowBuffer = (uint8_t *)krnAlloc(rowLength)) == NULL)
        return FLT_ERR_NO_MEMORY;
    return readRowsX10(header, rowLength, fileHandle, request, *rowBuffer);
}

FltStatus loadX10(const uint8_t *header, int32_t fileHandle, void *request)
{
    /* The 16-bit count is taken as signed, so 0x8000 and above are refused before the count sizes
       a block. */
    int32_t ncolors = (int16_t)hdrGet16(header, X10_WINDOW_NCOLORS);
    if (ncolors < 0)
        return FLT_ERR_NO_MEMORY;
    uint32_t dataOffset, firstRowEnd;
    FltStatus status = checkLayoutX10(header, &dataOffset, &firstRowEnd);
    if (status != FLT_SUCCESS)
        return status;
    if ((status = confirmFileHolds(fileHandle, firstRowEnd)) != FLT_SUCCESS)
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
    /* The file probe, and the colour map read if there was one, used the same handle, so the
       position is set again for the decoders. */
    krnSeek(fileHandle, (int32_t)dataOffset, 0);

    uint8_t *rowBuffer = NULL;
    if (hdrGet32(header, X10_PIXMAP_FORMAT) == X10_Z_FORMAT)
        status = decodeZRowsX10(header, fileHandle, request, &rowBuffer);
    else
        status = readPlanesX10(header, fileHandle, request);

    /* The colour map goes first, then the row buffer. */
    if (colorMap != NULL)
        krnFree(colorMap);
    /* Still NULL when the plane reader ran or the row allocation failed. */
    if (rowBuffer != NULL)
        krnFree(rowBuffer);
    return status;
}
