// A picture as the host describes it to the module and the kernel: the
// host-side bitmap record (fields at fixed byte offsets, read in the module
// through its own HostBitmap view) and the palette the kernel attaches to
// it during a load, which the record owns.
#pragma once

#include <cstdint>

#include "host/zelkorn/zelkorn_host.h"
#include "picture/picture.h"

namespace xwdtool {

class HostBitmap {
public:
    HostBitmap();
    ~HostBitmap();
    HostBitmap(const HostBitmap &) = delete;
    HostBitmap &operator=(const HostBitmap &) = delete;

    // Describes rows of 32 bits (blue, green, red, 0) of `width` x
    // `height` in `order`. False when such rows are too long to describe.
    bool describe(int32_t width, int32_t height, RowOrder order);
    // Describes `picture`.
    bool describe(const Picture &picture) { return describe(picture.width(), picture.height(), picture.order()); }
    // A record the module may attach a palette to during a load of a file
    // of `width` x `height`: its size is never used to store a row.
    void describeForLoad(uint32_t width, uint32_t height);

    // Address of the record handed to the module and the kernel.
    void *record() { return record_; }

    // The palette the kernel attached (owned by this record), if any.
    KrnPalette palette() const;

private:
    alignas(8) uint8_t record_[HOSTBMP_RECORD_BYTES];
};

// The record of a bitmap made by the tool itself (a prepared copy for a
// save): size, depth, row length and order.
void writeBitmapRecord(uint8_t *record, int32_t width, int32_t height, int32_t bitsPerPixel,
                       uint32_t bytesPerLine, RowOrder order);

} // namespace xwdtool
