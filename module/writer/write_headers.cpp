// The headers the writers store: built in host order in a local record,
// converted to file order, written at offset 0 with the window name's
// terminating zero.
#include <string.h>

#include "../kernel/zelkorn.h"
#include "../xwd/header_fields.h"
#include "../xwd/swap_header.h"
#include "writers.h"

namespace {

// 32 - 8 * (width mod 4, signed), with 24 stored as 8.
uint32_t bitmapPadForWidth(int32_t width)
{
    int32_t r = width - 4 * (width / 4);
    int32_t pad = 32 - 8 * r;
    return pad == 24 ? 8u : (uint32_t)pad;
}

FltStatus writeRecord(int32_t fileHandle, uint8_t *record, uint32_t headerBytes, uint32_t writtenBytes,
                      FltStatus (*swap)(uint8_t *, uint32_t))
{
    krnSeek(fileHandle, 0, 0);
    FltStatus status = swap(record, headerBytes);
    if (!succeeded(status))
        return status;
    return krnWrite(fileHandle, record, writtenBytes) == (int32_t)writtenBytes ? FLT_SUCCESS : FLT_ERR_WRITE;
}

} // namespace

FltStatus writeX11Header(SaveRequest request, HostBitmap preparedBitmap, int32_t fileHandle)
{
    int32_t bits = request.bitsPerPixel(); // a depth fltSave accepted

    int32_t width = preparedBitmap.width();
    int32_t height = preparedBitmap.height();
    uint32_t depth = bits <= 8 ? (uint32_t)bits : 32u;
    uint32_t ncolors = x11ColorMapEntries(bits);

    uint8_t record[X11_WRITTEN_HEADER_BYTES];
    memset(record, 0, sizeof record);
    recSetU32(record, X11_HEADER_SIZE, X11_WRITTEN_HEADER_BYTES);
    recSetU32(record, X11_FILE_VERSION, 7u);
    recSetU32(record, X11_PIXMAP_FORMAT, Z_PIXMAP);
    recSetU32(record, X11_PIXMAP_DEPTH, depth);
    recSetU32(record, X11_PIXMAP_WIDTH, (uint32_t)width);
    recSetU32(record, X11_PIXMAP_HEIGHT, (uint32_t)height);
    // Both orders MSBFirst below 32 bits, so every reader agrees on the
    // nibble order of 4-bit pixels; 32-bit pixels are stored B, G, R, x.
    // 32-bit files announce a 32-bit unit, as X servers' dumps do: netpbm
    // reads pixels in units of bitmap_unit, and with 8-bit units it takes
    // the four bytes most significant first (every colour wrong).
    recSetU32(record, X11_BYTE_ORDER, depth <= 8u ? 1u : 0u);
    recSetU32(record, X11_BITMAP_UNIT, depth <= 8u ? 8u : 32u);
    recSetU32(record, X11_BITMAP_BIT_ORDER, 1u);
    recSetU32(record, X11_BITMAP_PAD, bitmapPadForWidth(width));
    recSetU32(record, X11_BITS_PER_PIXEL, depth);
    recSetU32(record, X11_BYTES_PER_LINE, (uint32_t)preparedBitmap.bytesPerLine());
    recSetU32(record, X11_VISUAL_CLASS, bits == 1 ? GRAY_SCALE : depth <= 8u ? PSEUDO_COLOR : TRUE_COLOR);
    if (depth == 32u) {
        recSetU32(record, X11_RED_MASK, 0xFF0000u);
        recSetU32(record, X11_GREEN_MASK, 0xFF00u);
        recSetU32(record, X11_BLUE_MASK, 0xFFu);
        recSetU32(record, X11_BITS_PER_RGB, 8u);
    }
    recSetU32(record, X11_COLORMAP_ENTRIES, depth <= 8u ? ncolors : 256u);
    recSetU32(record, X11_NCOLORS, ncolors);
    recSetU32(record, X11_WINDOW_WIDTH, (uint32_t)width);
    recSetU32(record, X11_WINDOW_HEIGHT, (uint32_t)height);
    // record[100] is the window name's terminating zero.
    return writeRecord(fileHandle, record, X11_HEADER_BYTES, X11_WRITTEN_HEADER_BYTES, swapX11Header);
}

FltStatus writeX10Header(SaveRequest request, HostBitmap preparedBitmap, int32_t fileHandle)
{
    int32_t bits = request.bitsPerPixel(); // a depth fltSave accepted

    int32_t width = preparedBitmap.width();
    int32_t height = preparedBitmap.height();
    uint32_t planes = bits <= 8 ? (uint32_t)bits : 8u;

    uint8_t record[X10_WRITTEN_HEADER_BYTES];
    memset(record, 0, sizeof record);
    recSetU32(record, X10_HEADER_SIZE, X10_WRITTEN_HEADER_BYTES);
    recSetU32(record, X10_FILE_VERSION, 6u);
    recSetU32(record, X10_DISPLAY_TYPE, bits == 1 ? GRAY_SCALE : PSEUDO_COLOR);
    recSetU32(record, X10_DISPLAY_PLANES, planes);
    recSetU32(record, X10_PIXMAP_FORMAT, X10_Z_FORMAT);
    recSetU32(record, X10_PIXMAP_WIDTH, (uint32_t)width);
    recSetU32(record, X10_PIXMAP_HEIGHT, (uint32_t)height);
    recSetU16(record, X10_WINDOW_WIDTH, (uint16_t)width);
    recSetU16(record, X10_WINDOW_HEIGHT, (uint16_t)height);
    recSetU16(record, X10_WINDOW_NCOLORS, (uint16_t)x10ColorMapEntries(bits));
    return writeRecord(fileHandle, record, X10_HEADER_BYTES, X10_WRITTEN_HEADER_BYTES, swapX10Header);
}
