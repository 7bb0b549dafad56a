// The kernel's look inside palette objects. The Windows kernel exports
// these three under their undecorated names, so the tool binds to those
// names there; elsewhere they are the plain declarations.
#pragma once

#include <cstdint>

#include "host/zelkorn/zelkorn_host.h"

namespace xwdtool {

#if defined(_WIN32)
extern "C" int32_t XWDCALL zkPaletteSizeExport(KrnPalette palette) __asm__("_zkPaletteSize");
extern "C" const uint8_t *XWDCALL zkPaletteEntriesExport(KrnPalette palette) __asm__("_zkPaletteEntries");
extern "C" void XWDCALL zkPaletteReleaseExport(KrnPalette palette) __asm__("_zkPaletteRelease");
inline int32_t paletteSize(KrnPalette p) { return zkPaletteSizeExport(p); }
inline const uint8_t *paletteEntries(KrnPalette p) { return zkPaletteEntriesExport(p); }
inline void releasePalette(KrnPalette p) { zkPaletteReleaseExport(p); }
#else
inline int32_t paletteSize(KrnPalette p) { return zkPaletteSize(p); }
inline const uint8_t *paletteEntries(KrnPalette p) { return zkPaletteEntries(p); }
inline void releasePalette(KrnPalette p) { zkPaletteRelease(p); }
#endif

} // namespace xwdtool
