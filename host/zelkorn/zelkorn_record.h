// Typed views over records the host shares with the kernel: little-endian,
// byte-packed fields at fixed offsets, at any alignment. Every access goes
// byte by byte through the view; no structure is ever laid over host memory.
#ifndef XWD_HOST_ZELKORN_RECORD_H
#define XWD_HOST_ZELKORN_RECORD_H

#include <cstdint>

#include "zelkorn_host.h"

namespace zelkorn {

// A 32-bit field `Offset` bytes into a record of `RecordBytes` bytes.
template <uint32_t Offset, uint32_t RecordBytes>
struct U32Field {
    static_assert(Offset % 4u == 0u, "host record fields are 32-bit words");
    static_assert(Offset + 4u <= RecordBytes, "the field lies inside its record");

    static uint32_t get(const uint8_t *record) { return recGetU32(record, Offset); }
    static void set(uint8_t *record, uint32_t value) { recSetU32(record, Offset, value); }
};

// The host bitmap, as far as the kernel touches it: the palette attached to
// it and that palette's entry count. The palette is a pointer-sized field
// (32 bits in the host ABI: module/kernel/abi.h).
class HostBitmapView {
public:
    explicit HostBitmapView(void *record) : record_(static_cast<uint8_t *>(record)) {}

    void *palette() const { return recGetPtr(record_, HOSTBMP_PALETTE); }
    void setPalette(void *palette) { recSetPtr(record_, HOSTBMP_PALETTE, palette); }
    int32_t paletteCount() const { return static_cast<int32_t>(PaletteCount::get(record_)); }
    void setPaletteCount(int32_t count) { PaletteCount::set(record_, static_cast<uint32_t>(count)); }

private:
    using PaletteCount = U32Field<HOSTBMP_PALETTE_COUNT, HOSTBMP_RECORD_BYTES>;
    static_assert(HOSTBMP_PALETTE + sizeof(void *) <= HOSTBMP_PALETTE_COUNT, "the palette field lies before its count");

    uint8_t *record_;
};

} // namespace zelkorn

#endif
