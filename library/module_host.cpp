// The module's entries and the kernel's operations for xwdtool's 64-bit
// build (module_host.h): one constant table, no constructor.
#include "module_host.h"

#include "library_streams.h"

#include "host/zelkorn/zelkorn_host.h"
#include "module/entry/filter_api.h"

namespace {

constexpr XwdfltModuleHost MODULE_HOST = {fltInfo,          fltLoad,         fltSave,       krnOpen,
                                          krnClose,         krnRead,         krnSeek,       zkPaletteSize,
                                          zkPaletteEntries, zkPaletteRelease, zkBlockBytesFrom,
                                          libraryTakeWriteError};

} // namespace

extern "C" __attribute__((visibility("default"))) const XwdfltModuleHost *xwdflt_module_host(void)
{
    return &MODULE_HOST;
}
