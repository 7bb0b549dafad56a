// What a header announces of the parts after it, from its fields: where
// the image data starts (after the header and the colour map) and how many
// bytes the image data spans. The one rule for both: the plan checks its
// offsets against it, the tool compares it with a file's length. Offsets
// are exact (below 2^37); image sizes are exact up to 2^64 - 2 and
// UINT64_MAX beyond (the fields multiply to up to 2^96).
#ifndef XWD_XWD_ANNOUNCED_SIZES_H
#define XWD_XWD_ANNOUNCED_SIZES_H

#include <stdint.h>

#include "checked_math.h"
#include "color_entry.h"
#include "header_fields.h"

// X11: header_size, then ncolors entries of 12 bytes.
constexpr uint64_t x11DataOffset(uint32_t headerSize, uint32_t ncolors)
{
    return (uint64_t)headerSize + X11_COLOR_ENTRY_BYTES * (uint64_t)ncolors;
}

// X10: header_size, then window_ncolors entries of 8 bytes.
constexpr uint64_t x10DataOffset(uint32_t headerSize, uint32_t windowNcolors)
{
    return (uint64_t)headerSize + X10_COLOR_ENTRY_BYTES * (uint64_t)windowNcolors;
}

// X11 ZPixmap and XYBitmap: bytes_per_line x height; XYPixmap: that for
// each of its depth planes. A format the module does not know counts as
// one plane of rows (the header is refused anyway).
inline uint64_t x11ImageBytes(uint32_t format, uint32_t bytesPerLine, uint32_t height, uint32_t depth)
{
    uint64_t plane = saturatingProduct(bytesPerLine, height);
    return format == XY_PIXMAP ? saturatingProduct(plane, depth) : plane;
}

// X10 Z: rows of ((width x planes + 31) >> 5) x 4 bytes; XY (any other
// format): a plane row of ((width + 31) >> 5) x 4 bytes for each row of
// each plane.
inline uint64_t x10ImageBytes(uint32_t format, uint32_t width, uint32_t height, uint32_t planes)
{
    if (format == X10_Z_FORMAT)
        return saturatingProduct(paddedRowBytes(width, planes), height);
    return saturatingProduct(saturatingProduct(paddedRowBytes(width, 1u), height), planes);
}

#endif
