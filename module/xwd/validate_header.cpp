/*
 * Reads a fixed header from the start of the file into the caller's buffer, converts it there to
 * host order and tests its fields by the rules of the variant that the size selects. On success
 * the buffer holds the converted header; a short read and a refused field give different error
 * codes.
 */
#include "validate_header.h"

#include "../kernel/zelkorn.h"
#include "header_fields.h"
#include "swap_header.h"

namespace {

bool acceptX11(const uint8_t *h)
{
    uint32_t pad = recGetU32(h, X11_BITMAP_PAD);
    return recGetU32(h, X11_HEADER_SIZE) >= X11_HEADER_BYTES && recGetU32(h, X11_FILE_VERSION) == 7u &&
           recGetU32(h, X11_BYTES_PER_LINE) != 0u && recGetU32(h, X11_PIXMAP_WIDTH) != 0u &&
           recGetU32(h, X11_PIXMAP_HEIGHT) != 0u && recGetU32(h, X11_NCOLORS) <= X11_MAX_NCOLORS &&
           (pad == 8u || pad == 16u || pad == 32u) && recGetU32(h, X11_PIXMAP_FORMAT) <= Z_PIXMAP;
}

bool acceptX10(const uint8_t *h)
{
    // Read as signed so that values from 2^31 up are refused: 0xFFFFFFFF planes become -1 and fail
    // planes >= 1.
    int32_t planes = (int32_t)recGetU32(h, X10_DISPLAY_PLANES);
    uint32_t format = recGetU32(h, X10_PIXMAP_FORMAT);
    // A file without planes has no meaningful row length.
    return recGetU32(h, X10_HEADER_SIZE) >= X10_HEADER_BYTES && recGetU32(h, X10_FILE_VERSION) == 6u &&
           planes >= 1 && planes <= 8 && (int32_t)recGetU32(h, X10_PIXMAP_WIDTH) >= 1 &&
           (int32_t)recGetU32(h, X10_PIXMAP_HEIGHT) >= 1 &&
           (int16_t)recGetU16(h, X10_WINDOW_NCOLORS) <= X10_MAX_NCOLORS &&
           (format == X10_XY_FORMAT || format == X10_Z_FORMAT);
}

} // namespace

FltStatus validateHeader(uint8_t *buffer, uint32_t size, int32_t fileHandle)
{
    krnSeek(fileHandle, 0, 0);
    if (krnRead(fileHandle, buffer, size) != (int32_t)size)
        return FLT_ERR_READ;

    // The tests below read host-order fields, so each branch swaps before it accepts; a failed
    // swap returns its own status.
    FltStatus status;
    if (size == X10_HEADER_BYTES) {
        if (!succeeded(status = swapX10Header(buffer, size)))
            return status;
        return acceptX10(buffer) ? FLT_SUCCESS : FLT_ERR_FORMAT;
    }
    if (size == X11_HEADER_BYTES) {
        if (!succeeded(status = swapX11Header(buffer, size)))
            return status;
        return acceptX11(buffer) ? FLT_SUCCESS : FLT_ERR_FORMAT;
    }
    return FLT_ERR_FORMAT;
}
