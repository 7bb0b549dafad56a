#ifndef XWD_WRITER_SAVE_FILE_H
#define XWD_WRITER_SAVE_FILE_H

#include "../entry/status.h"

typedef FltStatus (*HeaderWriter)(const void *request, const void *preparedBitmap, int32_t fileHandle);
typedef FltStatus (*ColorMapWriter)(const void *request, int32_t fileHandle, const uint8_t *paletteBlock);

/* Creates the request's file and writes header, colour map and rows, in
 * that order; the file is closed exactly once after a successful create. */
FltStatus saveFile(void *request, uint32_t bytesPerLine, const uint8_t *paletteBlock, void *preparedBitmap,
                   void *rowBuffer, HeaderWriter writeHeader, ColorMapWriter writeColorMap, uint32_t dataOffset);

#endif
