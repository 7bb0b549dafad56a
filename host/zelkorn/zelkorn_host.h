/* What the kernel stand-in offers its host beyond the eleven operations
 * the module imports: a look inside palette objects, and the layout of
 * the host bitmap that krnSetBitmapPalette fills. */
#ifndef XWD_HOST_ZELKORN_HOST_H
#define XWD_HOST_ZELKORN_HOST_H

#include "../../kernel/zelkorn.h"

#if defined(__cplusplus)
extern "C" {
#endif

/* HostBitmap: the fields the module reads on the save path, and the two
 * the kernel writes when a palette is attached (owned by the bitmap from
 * then on). Little-endian, byte-packed. */
#define HOSTBMP_WIDTH 0x0Cu
#define HOSTBMP_HEIGHT 0x10u
#define HOSTBMP_BITS_PER_PIXEL 0x14u
#define HOSTBMP_BYTES_PER_LINE 0x18u
#define HOSTBMP_ORIENTATION 0x30u
#define HOSTBMP_PALETTE 0x34u
#define HOSTBMP_PALETTE_COUNT 0x38u
#define HOSTBMP_RECORD_BYTES 0x40u

/* Entries held by a palette object (4 bytes each: blue, green, red, 0). */
int32_t XWDCALL zkPaletteSize(KrnPalette palette);
const uint8_t *XWDCALL zkPaletteEntries(KrnPalette palette);
void XWDCALL zkPaletteRelease(KrnPalette palette);

#if defined(__cplusplus)
}
#endif

#endif
