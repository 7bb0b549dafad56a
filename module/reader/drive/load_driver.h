// The load drivers and the decoders they run.
#ifndef XWD_READER_LOAD_DRIVER_H
#define XWD_READER_LOAD_DRIVER_H

#include "../../records/requests.h"
#include "../../kernel/owners.h"
#include "layouts.h"

FltStatus loadX11(const uint8_t *header, int32_t fileHandle, LoadRequest request);
FltStatus loadX10(const uint8_t *header, int32_t fileHandle, LoadRequest request);

// Reads the byte at `lastByte` (at most XWD_MAX_FILE_OFFSET): before a
// driver obtains a block for the rows, the file must hold the first row it
// will read, so that no block is larger than the file can fill.
// FLT_ERR_READ when the file ends before.
FltStatus confirmFileHolds(int32_t fileHandle, uint32_t lastByte);

// The drivers' first steps: the colour map of `ncolors` entries of
// `entryBytes` read into `colorMap` (none when ncolors is 0), the palette
// built from it and attached to the request's bitmap.
using PaletteBuilder = FltStatus (*)(const uint8_t *header, const uint8_t *colorMap, KrnPalette *palette,
                                     uint32_t *count);
FltStatus attachPaletteFromColorMap(KernelBlock &colorMap, uint32_t ncolors, uint32_t entryBytes,
                                    const uint8_t *header, int32_t fileHandle, LoadRequest request,
                                    PaletteBuilder build);

// Whole stored rows, from the position the driver set. rowBuffer holds at
// least bytes_per_line bytes (and, when rows are delivered from it, the
// host row); rows that are converted go through hostRow.
FltStatus readRowsX11(const X11Layout &layout, int32_t fileHandle, LoadRequest request, uint8_t *rowBuffer,
                      uint8_t *hostRow);
FltStatus readRowsX10(const X10Layout &layout, int32_t fileHandle, LoadRequest request, uint8_t *rowBuffer);

// Bit planes, merged into rows of whole pixels.
FltStatus readPlanesX11(const X11Layout &layout, int32_t fileHandle, LoadRequest request);
FltStatus readPlanesX10(const X10Layout &layout, int32_t fileHandle, LoadRequest request);

#endif
