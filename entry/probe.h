#ifndef XWD_ENTRY_PROBE_H
#define XWD_ENTRY_PROBE_H

#include <stdint.h>

#include "status.h"

typedef enum { XWD_VARIANT_NONE = 0, XWD_VARIANT_X10 = 10, XWD_VARIANT_X11 = 11 } XwdVariant;

// Tells the variant from the first eight bytes of a file, as stored.
XwdVariant probeHeader(const uint8_t first[8]);

// Seeks to 0 and reads the first two words, 4 bytes each; FLT_ERR_READ
// when either is short.
FltStatus readProbeWords(int32_t fileHandle, uint8_t first[8]);

#endif
