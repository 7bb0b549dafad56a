// Colour-map entries: X11ColorEntry (12 bytes) and X10ColorEntry (8).
#ifndef XWD_XWD_COLOR_ENTRY_H
#define XWD_XWD_COLOR_ENTRY_H

#include "../records/status.h"

#define X11_COLOR_ENTRY_BYTES 12u
#define X10_COLOR_ENTRY_BYTES 8u

enum { X11_ENTRY_PIXEL = 0, X11_ENTRY_RED = 4, X11_ENTRY_GREEN = 6, X11_ENTRY_BLUE = 8, X11_ENTRY_FLAGS = 10 };
enum { X10_ENTRY_PIXEL = 0, X10_ENTRY_RED = 2, X10_ENTRY_GREEN = 4, X10_ENTRY_BLUE = 6 };

FltStatus swapX11ColorEntry(uint8_t *entry);
FltStatus swapX10ColorEntry(uint8_t *entry);

/* Reads the colour map that follows the header into `entries`, one kernel
 * read and one conversion per entry; entrySize 12 (X11) or 8 (X10). */
FltStatus readColorMap(uint8_t *entries, const uint8_t *header, int32_t fileHandle, uint32_t entrySize);

#endif
