// The tool's picture in memory: width x height pixels of 32 bits (blue,
// green, red, 0), its rows stored from the top down or from the bottom up.
// Every reader fills one, every writer of a whole picture reads one; the
// XWD wing describes one to the module (xwd/host_bitmap.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace xwdtool {

enum class RowOrder { TopDown, BottomUp };

class Picture {
public:
    Picture() = default;
    Picture(const Picture &) = delete;
    Picture &operator=(const Picture &) = delete;

    // Sets the size and order and obtains zeroed storage for the rows.
    // False when the picture is too large to hold.
    bool allocate(int32_t width, int32_t height, RowOrder order);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    RowOrder order() const { return order_; }
    uint32_t bytesPerLine() const { return (uint32_t)width_ * 4u; }

    // Row `storageIndex` as stored (row 0 is the bottom row when bottom-up).
    uint8_t *storageRow(uint32_t storageIndex) { return pixels_.data() + (size_t)storageIndex * bytesPerLine(); }
    const uint8_t *storageRow(uint32_t storageIndex) const
    {
        return pixels_.data() + (size_t)storageIndex * bytesPerLine();
    }
    // Row `y` of the picture, counted from the top.
    uint8_t *pictureRow(uint32_t y) { return storageRow(storageIndexOf(y)); }
    const uint8_t *pictureRow(uint32_t y) const { return storageRow(storageIndexOf(y)); }
    uint32_t storageIndexOf(uint32_t pictureRowIndex) const
    {
        return order_ == RowOrder::BottomUp ? (uint32_t)height_ - 1u - pictureRowIndex : pictureRowIndex;
    }

private:
    int32_t width_ = 0, height_ = 0;
    RowOrder order_ = RowOrder::TopDown;
    std::vector<uint8_t> pixels_;
};

// Whether a picture of `width` x `height` 32-bit pixels can be described
// and held: rows and the whole within 2 GiB.
bool pictureFits(int32_t width, int32_t height);
// Whether rows of `width` 32-bit pixels can be described (the row alone).
bool pictureRowFits(int32_t width);

} // namespace xwdtool
