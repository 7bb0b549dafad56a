/* The load drivers and the decoders they run. */
#ifndef XWD_READER_LOAD_DRIVER_H
#define XWD_READER_LOAD_DRIVER_H

#include "../entry/status.h"
#include "direct_color.h"

/* Reads the byte at `lastByte` (at most XWD_MAX_FILE_OFFSET): before a
 * driver obtains a block for the rows, the file must hold the first row it
 * will read, so that no block is larger than the file can fill.
 * FLT_ERR_READ when the file ends before. */
FltStatus confirmFileHolds(int32_t fileHandle, uint32_t lastByte);

FltStatus loadX11(const uint8_t *header, int32_t fileHandle, void *request);
FltStatus loadX10(const uint8_t *header, int32_t fileHandle, void *request);

/* Whole stored rows. The file is positioned at the image data; rowBuffer
 * holds at least rowLength bytes (and, when the row is delivered from it,
 * the host row). X11 rows that need converting go through hostRow,
 * otherwise hostRow is NULL and rowBuffer is delivered. `lookups` is the
 * DirectColor colour-map lookups of a deep DirectColor image, else NULL. */
FltStatus readRowsX11(const uint8_t *header, uint32_t rowLength, int32_t fileHandle, void *request,
                      uint8_t *rowBuffer, uint8_t *hostRow, const DirectColorLookups *lookups);
FltStatus readRowsX10(const uint8_t *header, uint32_t rowLength, int32_t fileHandle, void *request,
                      uint8_t *rowBuffer);

/* Bit planes, merged into rows of whole pixels. */
FltStatus readPlanesX11(const uint8_t *header, int32_t fileHandle, void *request, const DirectColorLookups *lookups);
FltStatus readPlanesX10(const uint8_t *header, int32_t fileHandle, void *request);

#endif
