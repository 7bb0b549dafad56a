/* What the kernel stand-in offers its host beyond the eleven operations
 * the module imports: a look inside palette objects, the bytes of a
 * kernel block from an address on, the system's reason for a failed
 * write, and the layout of the host bitmap that
 * krnSetBitmapPalette fills. */
#ifndef XWD_HOST_ZELKORN_HOST_H
#define XWD_HOST_ZELKORN_HOST_H

#include "../../module/kernel/zelkorn.h"
// HostBitmap (HOSTBMP_*): the fields the module reads on the save path, and
// the two the kernel writes when a palette is attached (owned by the bitmap
// from then on). Little-endian, byte-packed.
#include "../../module/records/host_record.h"

#if defined(__cplusplus)
extern "C" {
#endif

/* Entries held by a palette object (4 bytes each: blue, green, red, 0). */
int32_t XWDCALL zkPaletteSize(KrnPalette palette);
const uint8_t *XWDCALL zkPaletteEntries(KrnPalette palette);
void XWDCALL zkPaletteRelease(KrnPalette palette);

/* Bytes from `address` to the end of the live krnAlloc block holding it;
 * 0 when it lies in none. */
uint32_t XWDCALL zkBlockBytesFrom(const void *address);

/* The system's error code (errno on Linux, GetLastError's on Windows) of
 * the calling thread's last krnWrite or krnClose that failed, 0 when none
 * failed since the last call; the call clears it. A module reports such a
 * failure by its status alone (FLT_ERR_WRITE); this tells its host why. */
uint32_t XWDCALL zkTakeWriteError(void);

#if defined(__cplusplus)
}
#endif

#endif
