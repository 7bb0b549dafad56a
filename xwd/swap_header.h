#ifndef XWD_XWD_SWAP_HEADER_H
#define XWD_XWD_SWAP_HEADER_H

#include "../entry/status.h"

// Convert a whole header (`length` is 100 or 40) between file and host
// order, in place.
FltStatus swapX11Header(uint8_t *buffer, uint32_t length);
FltStatus swapX10Header(uint8_t *buffer, uint32_t length);

#endif
