/*
 * Runs one X10 load as a chain of steps that each end it on failure: plan the layout, confirm the
 * file reaches its first row, attach the palette, then pass to the plane or the row reader.
 */
#include "../../kernel/owners.h"
#include "../../xwd/color_entry.h"
#include "../../xwd/header_fields.h"
#include "load_driver.h"
#include "palette_builder.h"

FltStatus loadX10(const uint8_t *header, int32_t fileHandle, LoadRequest request)
{
    X10Layout layout;
    FltStatus status = planX10Layout(header, &layout);
    if (!succeeded(status))
        return status;
    if (!succeeded(status = confirmFileHolds(fileHandle, layout.firstRowEnd)))
        return status;

    // Declared before the colour map, so the colour map is released first.
    KernelBlock rowBuffer;
    KernelBlock colorMap;
    status = attachPaletteFromColorMap(colorMap, layout.ncolors, X10_COLOR_ENTRY_BYTES, header, fileHandle,
                                       request, buildPaletteX10);
    if (!succeeded(status))
        return status;
    // The probe and the colour map read moved the file position, and readRowsX10 starts from the
    // one set here.
    krnSeek(fileHandle, (int32_t)layout.dataOffset, 0);

    if (layout.format != X10_Z_FORMAT)
        return readPlanesX10(layout, fileHandle, request);
    if (!rowBuffer.obtain(layout.rowLength))
        return FLT_ERR_NO_MEMORY;
    return readRowsX10(layout, fileHandle, request, rowBuffer.bytes());
}
