#ifndef XWD_XWD_VALIDATE_HEADER_H
#define XWD_XWD_VALIDATE_HEADER_H

#include "../records/status.h"

/* Reads `size` bytes (100 for X11, 40 for X10) from offset 0 into
 * `buffer`, converts them to host order and applies the acceptance rules. */
FltStatus validateHeader(uint8_t *buffer, uint32_t size, int32_t fileHandle);

#endif
