/*
 * Writes the X11 colour map behind the header for depths up to 8; deeper requests succeed without
 * a seek or a write. The table is built on the stack, already in file order, and goes out in a
 * single write.
 */
#include "../kernel/zelkorn.h"
#include "../xwd/color_entry.h"
#include "big_endian.h"
#include "save_request.h"
#include "writers.h"

/* Entry i: pixel i + 1, the colours of palette entry i, flags DoRed |
 * DoGreen | DoBlue; stored big-endian. */
FltStatus writeX11ColorMap(const void *request, int32_t fileHandle, const uint8_t *paletteBlock)
{
    int32_t bits = saveRequestBitsPerPixel(request);
    if (bits > 8)
        return FLT_SUCCESS;
    /* At most 1 << 8 = 256 entries, the table's capacity; a depth below 1 gives none. */
    uint32_t n = x11ColorMapEntries(bits);
    uint8_t table[256 * X11_COLOR_ENTRY_BYTES];
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t *bgr = paletteBlock + PALETTE_BLOCK_FIRST_ENTRY + 4u * i;
        uint8_t *e = table + i * X11_COLOR_ENTRY_BYTES;
        putBigEndian32(e + X11_ENTRY_PIXEL, i + 1u);
        putBigEndian16(e + X11_ENTRY_RED, intensity16(bgr[2]));
        putBigEndian16(e + X11_ENTRY_GREEN, intensity16(bgr[1]));
        putBigEndian16(e + X11_ENTRY_BLUE, intensity16(bgr[0]));
        /* Flags and pad are single bytes, so byte order does not affect them. */
        e[X11_ENTRY_FLAGS] = 7;
        e[X11_ENTRY_FLAGS + 1] = 0;
    }
    krnSeek(fileHandle, (int32_t)X11_WRITTEN_HEADER_BYTES, 0);
    uint32_t bytes = n * X11_COLOR_ENTRY_BYTES;
    return krnWrite(fileHandle, table, bytes) == (int32_t)bytes ? FLT_SUCCESS : FLT_ERR_WRITE;
}
