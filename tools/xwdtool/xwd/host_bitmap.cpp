/*
 * Fills the fixed-offset bitmap record and releases the palette found in it when the object ends.
 * Describing a picture writes size, depth, row length and order but not the palette field, so an
 * attached palette survives a new description.
 */
#include "xwd/host_bitmap.h"

#include <algorithm>
#include <cstring>

#include "module/records/host_record.h"
#include "module/records/status.h"
#include "xwd/kernel_palette.h"

namespace xwdtool {

// Zeroed so that no palette is found, and none released, until one is attached.
HostBitmap::HostBitmap() { std::memset(record_, 0, sizeof record_); }

HostBitmap::~HostBitmap()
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

bool HostBitmap::describe(int32_t width, int32_t height, RowOrder order)
{
    // Checked before anything is written: a refused size leaves the record as it was.
    if (!pictureRowFits(width) || height < 0)
        return false;
    writeBitmapRecord(record_, width, height, 32, (uint32_t)width * 4u, order);
    return true;
}

void HostBitmap::describeForLoad(uint32_t width, uint32_t height)
{
    // The caps keep both casts from going negative, and the widest row is 536,870,911 * 4 =
    // 2,147,483,644 bytes, still below 2^31.
    describe((int32_t)std::min<uint32_t>(width, 0x1FFFFFFFu), (int32_t)std::min<uint32_t>(height, 0x7FFFFFFFu),
             RowOrder::TopDown);
}

KrnPalette HostBitmap::palette() const { return recGetPtr(record_, HOSTBMP_PALETTE); }

} // namespace xwdtool
