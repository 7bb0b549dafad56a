#ifndef XWD_ENTRY_READ_PROBE_H
#define XWD_ENTRY_READ_PROBE_H

#include "probe.h"
#include "status.h"

/* Seeks to 0 and reads the first two words, 4 bytes each; FLT_ERR_READ
 * when either is short. */
FltStatus readProbeWords(int32_t fileHandle, uint8_t first[8]);

#endif
