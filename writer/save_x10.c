/*
 * Pairs the X10 header and colour map writers with saveFile, and starts the rows right after the
 * header and n colour entries.
 */
#include "../xwd/color_entry.h"
#include "save_file.h"
#include "save_request.h"
#include "writers.h"

FltStatus saveX10(void *request, uint32_t bytesPerLine, const uint8_t *paletteBlock, void *preparedBitmap,
                  void *rowBuffer)
{
    uint32_t n = x10ColorMapEntries(saveRequestBitsPerPixel(request));
    return saveFile(request, bytesPerLine, paletteBlock, preparedBitmap, rowBuffer, writeX10Header, writeX10ColorMap,
                    X10_WRITTEN_HEADER_BYTES + n * X10_COLOR_ENTRY_BYTES);
}
