// The colour maps the writers store: entry i holds pixel i + 1 and the
// colours of palette entry i, big-endian, built in a local table and
// written at once after the header.
#include "../kernel/zelkorn.h"
#include "../xwd/byte_order.h"
#include "../xwd/color_entry.h"
#include "writers.h"

namespace {

// Blue, green, red of palette entry i.
const uint8_t *paletteEntry(const uint8_t *paletteBlock, uint32_t i)
{
    return paletteBlock + PALETTE_BLOCK_FIRST_ENTRY + 4u * i;
}

FltStatus writeTable(int32_t fileHandle, uint32_t offset, const uint8_t *table, uint32_t bytes)
{
    krnSeek(fileHandle, (KrnOffset)offset, 0);
    return krnWrite(fileHandle, table, bytes) == (int32_t)bytes ? FLT_SUCCESS : FLT_ERR_WRITE;
}

} // namespace

// Flags DoRed | DoGreen | DoBlue; nothing for files of more than 8 bits.
FltStatus writeX11ColorMap(SaveRequest request, int32_t fileHandle, const uint8_t *paletteBlock)
{
    int32_t bits = request.bitsPerPixel();
    if (bits > 8)
        return FLT_SUCCESS;
    uint32_t n = x11ColorMapEntries(bits);
    uint8_t table[256 * X11_COLOR_ENTRY_BYTES];
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t *bgr = paletteEntry(paletteBlock, i);
        uint8_t *e = table + i * X11_COLOR_ENTRY_BYTES;
        storeBigU32(e + X11_ENTRY_PIXEL, i + 1u);
        storeBigU16(e + X11_ENTRY_RED, intensity16(bgr[2]));
        storeBigU16(e + X11_ENTRY_GREEN, intensity16(bgr[1]));
        storeBigU16(e + X11_ENTRY_BLUE, intensity16(bgr[0]));
        e[X11_ENTRY_FLAGS] = 7;
        e[X11_ENTRY_FLAGS + 1] = 0;
    }
    return writeTable(fileHandle, X11_WRITTEN_HEADER_BYTES, table, n * X11_COLOR_ENTRY_BYTES);
}

FltStatus writeX10ColorMap(SaveRequest request, int32_t fileHandle, const uint8_t *paletteBlock)
{
    uint32_t n = x10ColorMapEntries(request.bitsPerPixel());
    uint8_t table[256 * X10_COLOR_ENTRY_BYTES];
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t *bgr = paletteEntry(paletteBlock, i);
        uint8_t *e = table + i * X10_COLOR_ENTRY_BYTES;
        storeBigU16(e + X10_ENTRY_PIXEL, i + 1u);
        storeBigU16(e + X10_ENTRY_RED, intensity16(bgr[2]));
        storeBigU16(e + X10_ENTRY_GREEN, intensity16(bgr[1]));
        storeBigU16(e + X10_ENTRY_BLUE, intensity16(bgr[0]));
    }
    return writeTable(fileHandle, X10_WRITTEN_HEADER_BYTES, table, n * X10_COLOR_ENTRY_BYTES);
}
