/* The imaging-kernel operations the module imports (ZELKORN, by ordinal). */
#ifndef XWD_KERNEL_ZELKORN_H
#define XWD_KERNEL_ZELKORN_H

#include "abi.h"

#if defined(__cplusplus)
extern "C" {
#endif

/* krnOpen flags and permissions. */
#define KRN_O_BINARY 0x8000
#define KRN_O_TRUNC 0x0200
#define KRN_O_CREAT 0x0100
#define KRN_O_RDWR 0x0002
/* Zero sets no bit, so read-only access is the absence of KRN_O_RDWR and cannot be tested for with
   a bitwise and. */
#define KRN_O_RDONLY 0x0000
#define KRN_PERM_READ 0x100
#define KRN_PERM_WRITE 0x080

#define KRN_OPEN_READ_FLAGS (KRN_O_BINARY | KRN_O_RDONLY)
/* The four bits are distinct and combine to 0x8302; access is read and write, not write alone. */
#define KRN_OPEN_CREATE_FLAGS (KRN_O_BINARY | KRN_O_TRUNC | KRN_O_CREAT | KRN_O_RDWR)

/* Being a plain void pointer, it gets no type checking: swapping the bitmap and palette arguments
   of krnSetBitmapPalette still compiles. */
typedef void *KrnPalette;

/* The number beside each declaration is its import ordinal; as a comment it has no effect on
   compiling or linking. */
int32_t XWDCALL krnOpen(const char *fileName, int32_t flags, int32_t permission); /* 189 */
int32_t XWDCALL krnClose(int32_t handle);                                        /* 188 */
int32_t XWDCALL krnRead(int32_t handle, void *buffer, uint32_t count);           /* 190 */
int32_t XWDCALL krnSeek(int32_t handle, KrnOffset offset, int32_t origin);       /* 191 */
int32_t XWDCALL krnWrite(int32_t handle, const void *buffer, uint32_t count);    /* 192 */
void *XWDCALL krnAlloc(uint32_t size);                                           /* 282 */
void XWDCALL krnFree(void *block);                                               /* 283 */
KrnPalette XWDCALL krnGreyPalette(int32_t bits);                                 /* 162 */
KrnPalette XWDCALL krnColorPalette(int32_t bits);                                /* 161 */
KrnPalette XWDCALL krnPaletteFromTable(const void *table, int32_t count);        /* 277 */
int32_t XWDCALL krnSetBitmapPalette(void *bitmap, KrnPalette palette, int32_t count); /* 126 */

#if defined(__cplusplus)
}
#endif

#endif
