#ifndef XWD_ENTRY_PROBE_H
#define XWD_ENTRY_PROBE_H

#include <stdint.h>

typedef enum { XWD_VARIANT_NONE = 0, XWD_VARIANT_X10 = 10, XWD_VARIANT_X11 = 11 } XwdVariant;

/* Tells the variant from the first eight bytes of a file, as stored. */
XwdVariant probeHeader(const uint8_t first[8]);

#endif
