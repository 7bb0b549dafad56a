#ifndef XWD_XWD_SWAP_HEADER_H
#define XWD_XWD_SWAP_HEADER_H

#include "../entry/status.h"

FltStatus swapX11Header(uint8_t *buffer, uint32_t length);
FltStatus swapX10Header(uint8_t *buffer, uint32_t length);

#endif
