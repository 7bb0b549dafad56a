// The kernel operations the tool calls itself: opening, reading, seeking
// and closing the handle fltInfo reads (the tool reads an XWD header
// through the same handle), a look inside palette objects, and the room
// of a block the module delivers a row in. On Linux the
// tool links no kernel: loadFilterModule (filter_module.h) loads the kernel
// from where the module is, by its path, and binds these to it, so that the
// module and the tool share one kernel and nothing is looked for along a
// run path. On Windows the tool imports them from zelkorn.dll, which the
// system takes from the tool's own folder; the Windows kernel exports the
// palette helpers under their undecorated names.
#pragma once

#include <cstdint>

#include "host/zelkorn/zelkorn_host.h"

namespace xwdtool {

struct KernelCalls {
    int32_t(XWDCALL *open)(const char *fileName, int32_t flags, int32_t permission) = nullptr;
    int32_t(XWDCALL *close)(int32_t handle) = nullptr;
    int32_t(XWDCALL *read)(int32_t handle, void *buffer, uint32_t count) = nullptr;
    int32_t(XWDCALL *seek)(int32_t handle, int32_t offset, int32_t origin) = nullptr;
    int32_t(XWDCALL *paletteSize)(KrnPalette palette) = nullptr;
    const uint8_t *(XWDCALL *paletteEntries)(KrnPalette palette) = nullptr;
    void(XWDCALL *paletteRelease)(KrnPalette palette) = nullptr;
    uint32_t(XWDCALL *blockBytesFrom)(const void *address) = nullptr;
    uint32_t(XWDCALL *takeWriteError)() = nullptr; // may be missing from another kernel
};

// The bound operations (all null until a module was loaded, on Linux).
const KernelCalls &kernelCalls();

inline int32_t openKernelFile(const char *name, int32_t flags, int32_t permission)
{
    return kernelCalls().open(name, flags, permission);
}
inline int32_t closeKernelFile(int32_t handle) { return kernelCalls().close(handle); }
inline int32_t readKernelFile(int32_t handle, void *buffer, uint32_t count)
{
    return kernelCalls().read(handle, buffer, count);
}
inline int32_t seekKernelFile(int32_t handle, int32_t offset, int32_t origin)
{
    return kernelCalls().seek(handle, offset, origin);
}
inline int32_t paletteSize(KrnPalette p) { return kernelCalls().paletteSize(p); }
inline const uint8_t *paletteEntries(KrnPalette p) { return kernelCalls().paletteEntries(p); }
// A palette exists only once a module has attached one, so the kernel is
// bound by then.
inline void releasePalette(KrnPalette p) { kernelCalls().paletteRelease(p); }
// Bytes of the kernel block holding `address` from there on (0: none).
inline uint32_t kernelBlockBytesFrom(const void *address) { return kernelCalls().blockBytesFrom(address); }

// The error number (as errno names it on Linux, on both systems) of this
// thread's last write or close through the kernel that failed, 0 when none
// did since the last call, which this clears.
int takeKernelWriteError();

} // namespace xwdtool
