/*
 * Pairs the X11 writers with saveFile; the row offset grows with the entry count, which follows
 * the requested depth, not the prepared one.
 */
#include "../xwd/color_entry.h"
#include "save_file.h"
#include "save_request.h"
#include "writers.h"

FltStatus saveX11(void *request, uint32_t bytesPerLine, const uint8_t *paletteBlock, void *preparedBitmap,
                  void *rowBuffer)
{
    uint32_t n = x11ColorMapEntries(saveRequestBitsPerPixel(request));
    return saveFile(request, bytesPerLine, paletteBlock, preparedBitmap, rowBuffer, writeX11Header, writeX11ColorMap,
                    X11_WRITTEN_HEADER_BYTES + n * X11_COLOR_ENTRY_BYTES);
}
