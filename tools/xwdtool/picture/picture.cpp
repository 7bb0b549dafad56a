/*
 * Bounds picture sizes in 64-bit arithmetic and obtains zeroed storage for those that fit.
 */
#include "picture/picture.h"

#include "picture/obtained.h"

namespace xwdtool {

bool pictureRowFits(int32_t width) { return width >= 0 && (uint64_t)width * 4u <= 0x7FFFFFFFu; }

bool pictureFits(int32_t width, int32_t height)
{
    return pictureRowFits(width) && height >= 0 && (uint64_t)width * 4u * (uint32_t)height <= 0x7FFFFFFFu;
}

bool Picture::allocate(int32_t width, int32_t height, RowOrder order)
{
    if (!pictureRowFits(width) || height < 0)
        return false;
    // Set before the whole is checked, so the new size and order stay even when false is returned
    // below.
    width_ = width;
    height_ = height;
    order_ = order;
    if (!pictureFits(width, height))
        return false;
    return obtained([&] { pixels_.assign((size_t)bytesPerLine() * (uint32_t)height, 0); });
}

} // namespace xwdtool
