/*
 * Keeps a picture's size, row length and palette in a record of fixed byte offsets rather than in
 * members, so the accessors read what the record holds now, including a palette attached from
 * outside. allocate fills the record and obtains the pixels, and the row accessors rely on it
 * having succeeded with pixels. The row order is kept both in the record and in order_, which
 * storageIndexOf uses.
 */
#include "host_picture.h"

#include <cstring>
#include <new>

#include "module/records/host_record.h"
#include "module/records/status.h"
#include "kernel_palette.h"

namespace xwdtool {

// All zeros makes palette() null, so a picture that never got a palette releases nothing.
HostPicture::HostPicture() { std::memset(record_, 0, sizeof record_); }

HostPicture::~HostPicture()
{
    KrnPalette p = palette();
    if (p != nullptr)
        releasePalette(p);
}

void writeBitmapRecord(uint8_t *record, int32_t width, int32_t height, int32_t bitsPerPixel,
                       uint32_t bytesPerLine, RowOrder order)
{
    recSetU32(record, HOSTBMP_WIDTH, (uint32_t)width);
    recSetU32(record, HOSTBMP_HEIGHT, (uint32_t)height);
    recSetU32(record, HOSTBMP_BITS_PER_PIXEL, (uint32_t)bitsPerPixel);
    recSetU32(record, HOSTBMP_BYTES_PER_LINE, bytesPerLine);
    recSetU32(record, HOSTBMP_ORIENTATION, order == RowOrder::BottomUp ? ORIENTATION_BOTTOM_UP : 0u);
}

bool HostPicture::allocate(int32_t width, int32_t height, RowOrder order, bool withPixels)
{
    if (width < 0 || height < 0 || (uint64_t)width * 4u > 0x7FFFFFFFu)
        return false;
    uint32_t line = (uint32_t)width * 4u;
    order_ = order;
    writeBitmapRecord(record_, width, height, 32, line, order);
    if (!withPixels)
        return true;
    uint64_t total = (uint64_t)line * (uint32_t)height;
    // 20000 x 30000 pixels would need 2400000000 bytes and are refused. The record is already
    // written by then, so after false it must not be taken to describe pixels.
    if (total > 0x7FFFFFFFu)
        return false;
    try {
        pixels_.assign((size_t)total, 0);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

int32_t HostPicture::width() const { return recGetI32(record_, HOSTBMP_WIDTH); }
int32_t HostPicture::height() const { return recGetI32(record_, HOSTBMP_HEIGHT); }
uint32_t HostPicture::bytesPerLine() const { return recGetU32(record_, HOSTBMP_BYTES_PER_LINE); }

uint8_t *HostPicture::storageRow(uint32_t storageIndex)
{
    return pixels_.data() + (size_t)storageIndex * bytesPerLine();
}

const uint8_t *HostPicture::storageRow(uint32_t storageIndex) const
{
    return pixels_.data() + (size_t)storageIndex * bytesPerLine();
}

uint32_t HostPicture::storageIndexOf(uint32_t pictureRowIndex) const
{
    // With 480 rows stored bottom-up, picture row 0 is storage row 479. The index must be below
    // the height, or the subtraction wraps.
    if (order_ == RowOrder::BottomUp)
        return (uint32_t)height() - 1u - pictureRowIndex;
    return pictureRowIndex;
}

KrnPalette HostPicture::palette() const { return recGetPtr(record_, HOSTBMP_PALETTE); }

int32_t HostPicture::paletteCount() const { return recGetI32(record_, HOSTBMP_PALETTE_COUNT); }

} // namespace xwdtool
