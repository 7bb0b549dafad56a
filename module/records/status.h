/* Status codes, format codes and row flags. */
#ifndef XWD_RECORDS_STATUS_H
#define XWD_RECORDS_STATUS_H

#include <stddef.h>
#include <stdint.h>

typedef int32_t FltStatus;

#define FLT_SUCCESS 1
#define FLT_ERR_NO_MEMORY (-1)
#define FLT_ERR_WRITE (-5)
#define FLT_ERR_READ (-7)
#define FLT_ERR_NO_FILENAME (-8)
#define FLT_ERR_FORMAT (-9)
#define FLT_ERR_OPEN (-10)
#define FLT_ERR_PARAMETER (-13)
#define FLT_ERR_CREATE (-14)
#define FLT_ERR_BITS_PER_PIXEL (-27)

#define FORMAT_XWD_X10 132
#define FORMAT_XWD_X11 133

#define ROWFLAG_BASE 0x23u
#define ROWFLAG_FIRST 0x04u
#define ROWFLAG_LAST 0x08u

#define ORIENTATION_BOTTOM_UP 4

/* How a result is judged, the two rules in one place. On the load path a
   step goes on only after FLT_SUCCESS: any other value, a RowCallback's 2
   included, ends the load and is returned. On the save path, where host
   callbacks and writers are judged by sign, 1 or more counts as success. */
static inline int succeeded(FltStatus status) { return status == FLT_SUCCESS; }
static inline int countsAsSuccess(int32_t result) { return result >= FLT_SUCCESS; }

#endif
