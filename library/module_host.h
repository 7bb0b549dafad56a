/* The module's entries and the kernel operations a host calls itself, as
 * libxwdflt.so.1 holds them: for xwdtool's 64-bit build, which hosts the
 * module through its own records (laid out by XWD_SLOT: module/kernel/abi.h)
 * instead of the C interface. Not installed: the library's users call
 * xwdflt.h. */
#ifndef XWD_LIBRARY_MODULE_HOST_H
#define XWD_LIBRARY_MODULE_HOST_H

#include "module/records/status.h"
#include "module/kernel/zelkorn.h"

#if defined(__cplusplus)
extern "C" {
#endif

struct XwdfltModuleHost {
    FltStatus(XWDCALL *info)(void *request);
    FltStatus(XWDCALL *load)(void *request);
    FltStatus(XWDCALL *save)(void *request);
    int32_t(XWDCALL *open)(const char *fileName, int32_t flags, int32_t permission);
    int32_t(XWDCALL *close)(int32_t handle);
    int32_t(XWDCALL *read)(int32_t handle, void *buffer, uint32_t count);
    int32_t(XWDCALL *seek)(int32_t handle, KrnOffset offset, int32_t origin);
    int32_t(XWDCALL *paletteSize)(KrnPalette palette);
    const uint8_t *(XWDCALL *paletteEntries)(KrnPalette palette);
    void(XWDCALL *paletteRelease)(KrnPalette palette);
    uint32_t(XWDCALL *blockBytesFrom)(const void *address);
    uint32_t(XWDCALL *takeWriteError)(void);
};

const struct XwdfltModuleHost *xwdflt_module_host(void);

#if defined(__cplusplus)
}
#endif

#endif
