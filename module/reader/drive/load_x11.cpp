#include <string.h>

#include "../../kernel/owners.h"
#include "../../xwd/color_entry.h"
#include "../../xwd/header_fields.h"
#include "../convert/direct_color.h"
#include "load_driver.h"
#include "palette_builder.h"

namespace {

// The row side of one load, obtained after the palette in the order
// row buffer, host row, lookups, converter tables, and released after the
// colour map in the same order (members are destroyed in reverse
// declaration order).
struct RowBlocks {
    KernelBlock tables;    // the converter's tables (pixel_tables.h)
    KernelBlock lookups;   // deep pixels through the colour map: the lookup tables
    KernelBlock hostRow;   // ZPixmap kinds converted into a host row
    KernelBlock rowBuffer; // ZPixmap and XYBitmap: the read buffer
};

FltStatus obtainRowBlocks(RowBlocks &b, const X11Layout &l)
{
    if (l.format != XY_PIXMAP) {
        // A host reading whole 32-bit-aligned rows never reads past the
        // buffer: a short bytes_per_line is read into a larger, zeroed block.
        uint32_t readBytes = l.bytesPerLine;
        if (l.deliveredInPlace() && l.hostRowBytes > readBytes)
            readBytes = l.hostRowBytes;
        if (!b.rowBuffer.obtain(readBytes))
            return FLT_ERR_NO_MEMORY;
        memset(b.rowBuffer.bytes() + l.bytesPerLine, 0, readBytes - l.bytesPerLine);
        if (!l.deliveredInPlace()) {
            if (!b.hostRow.obtain(l.hostRowBytes))
                return FLT_ERR_NO_MEMORY;
            memset(b.hostRow.bytes(), 0, l.hostRowBytes);
        }
    }
    if (l.colorMapLookups && !b.lookups.obtain(l.lookupBytes))
        return FLT_ERR_NO_MEMORY;
    if (l.tableBytes != 0u && !b.tables.obtain(l.tableBytes))
        return FLT_ERR_NO_MEMORY;
    return FLT_SUCCESS;
}

FltStatus decodeRowsX11(const uint8_t *header, X11Layout &l, int32_t fileHandle, LoadRequest request,
                        const uint8_t *colorMap, RowBlocks &b)
{
    FltStatus status = obtainRowBlocks(b, l);
    if (!succeeded(status))
        return status;
    ColorMapLookups lookups;
    if (l.colorMapLookups) {
        buildColorMapLookups(colorMap, recGetU32(header, X11_NCOLORS), l.pixels.masks, b.lookups.bytes(), &lookups);
        l.pixels.lookups = &lookups;
    }
    PixelTables tables;
    if (l.tableBytes != 0u) {
        buildPixelTables(l.tableKind, l.pixels.masks, l.colorMapLookups ? &lookups : nullptr, b.tables.bytes(), &tables);
        l.pixels.tables = &tables;
    }
    if (l.format == XY_PIXMAP)
        return readPlanesX11(l, fileHandle, request);
    return readRowsX11(l, fileHandle, request, b.rowBuffer.bytes(), b.hostRow.bytes());
}

} // namespace

FltStatus confirmFileHolds(int32_t fileHandle, uint32_t lastByte)
{
    uint8_t byte;
    krnSeek(fileHandle, (int32_t)lastByte, 0);
    return krnRead(fileHandle, &byte, 1u) == 1 ? FLT_SUCCESS : FLT_ERR_READ;
}

FltStatus loadX11(const uint8_t *header, int32_t fileHandle, LoadRequest request)
{
    X11Layout layout;
    FltStatus status = planX11Layout(header, &layout);
    if (!succeeded(status))
        return status;
    // The first row lies after the colour map: a file that holds it holds
    // the colour map too.
    if (!succeeded(status = confirmFileHolds(fileHandle, layout.firstRowEnd)))
        return status;

    // Declared before the colour map, so the colour map is released first.
    RowBlocks rowBlocks;
    KernelBlock colorMap;
    status = attachPaletteFromColorMap(colorMap, recGetU32(header, X11_NCOLORS), X11_COLOR_ENTRY_BYTES, header,
                                       fileHandle, request, buildPaletteX11);
    if (!succeeded(status))
        return status;
    krnSeek(fileHandle, (int32_t)layout.dataOffset, 0);
    return decodeRowsX11(header, layout, fileHandle, request, colorMap.bytes(), rowBlocks);
}
