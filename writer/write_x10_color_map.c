/*
 * Builds the X10 colour map in a stack table and writes it with one call just behind the header.
 * Fields are stored big-endian as they are filled, so no swap follows.
 */
#include "../kernel/zelkorn.h"
#include "../xwd/color_entry.h"
#include "big_endian.h"
#include "save_request.h"
#include "writers.h"

/* Entry i: pixel i + 1 and the colours of palette entry i, big-endian. */
FltStatus writeX10ColorMap(const void *request, int32_t fileHandle, const uint8_t *paletteBlock)
{
    /* Depths above 8 still get 256 entries, the most the table can hold; 4 bits give 16. */
    uint32_t n = x10ColorMapEntries(saveRequestBitsPerPixel(request));
    uint8_t table[256 * X10_COLOR_ENTRY_BYTES];
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t *bgr = paletteBlock + PALETTE_BLOCK_FIRST_ENTRY + 4u * i;
        uint8_t *e = table + i * X10_COLOR_ENTRY_BYTES;
        putBigEndian16(e + X10_ENTRY_PIXEL, i + 1u);
        /* Palette entries lie blue first, so red comes from byte 2. */
        putBigEndian16(e + X10_ENTRY_RED, intensity16(bgr[2]));
        putBigEndian16(e + X10_ENTRY_GREEN, intensity16(bgr[1]));
        putBigEndian16(e + X10_ENTRY_BLUE, intensity16(bgr[0]));
    }
    krnSeek(fileHandle, (int32_t)X10_WRITTEN_HEADER_BYTES, 0);
    uint32_t bytes = n * X10_COLOR_ENTRY_BYTES;
    return krnWrite(fileHandle, table, bytes) == (int32_t)bytes ? FLT_SUCCESS : FLT_ERR_WRITE;
}
