// A picture as the host holds it: the host-side bitmap record the module
// and the kernel see (fields at fixed byte offsets, read in the module
// through its own HostBitmap view), the pixel storage behind it, and the
// palette the kernel attaches.
#pragma once

#include <cstdint>
#include <vector>

#include "host/zelkorn/zelkorn_host.h"

namespace xwdtool {

enum class RowOrder { TopDown, BottomUp };

class HostPicture {
public:
    HostPicture();
    ~HostPicture();
    HostPicture(const HostPicture &) = delete;
    HostPicture &operator=(const HostPicture &) = delete;

    // Sets the size and order and obtains pixel storage for 32-bit rows of
    // blue, green, red, 0 (`withPixels` false: the record only). False when
    // the image is too large to hold.
    bool allocate(int32_t width, int32_t height, RowOrder order, bool withPixels = true);

    // Address of the record handed to the module and the kernel.
    void *record() { return record_; }

    int32_t width() const;
    int32_t height() const;
    RowOrder order() const { return order_; }
    uint32_t bytesPerLine() const;

    // Row `storageIndex` as stored (row 0 is the bottom row when bottom-up).
    uint8_t *storageRow(uint32_t storageIndex);
    const uint8_t *storageRow(uint32_t storageIndex) const;
    // Row `y` of the picture, counted from the top.
    uint8_t *pictureRow(uint32_t y) { return storageRow(storageIndexOf(y)); }
    const uint8_t *pictureRow(uint32_t y) const { return storageRow(storageIndexOf(y)); }
    uint32_t storageIndexOf(uint32_t pictureRowIndex) const;

    // The palette the kernel attached (owned by this bitmap), if any.
    KrnPalette palette() const;
    int32_t paletteCount() const;

private:
    alignas(8) uint8_t record_[HOSTBMP_RECORD_BYTES];
    std::vector<uint8_t> pixels_;
    RowOrder order_ = RowOrder::TopDown;
};

// The record of a bitmap made by the tool itself (a prepared copy for a
// save): size, depth, row length and order.
void writeBitmapRecord(uint8_t *record, int32_t width, int32_t height, int32_t bitsPerPixel,
                       uint32_t bytesPerLine, RowOrder order);

} // namespace xwdtool
