/* What the kernel stand-in offers its host beyond the eleven operations
 * the module imports: a look inside palette objects, and the layout of
 * the host bitmap that krnSetBitmapPalette fills. */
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

#if defined(__cplusplus)
}
#endif

#endif
