// Data stored as bit planes: X11 XYPixmap and X10 XY format. Every image
// row costs one seek and one read per plane; no plane is held whole.
#include "../../kernel/owners.h"
#include "../../xwd/checked_math.h"
#include "load_driver.h"
#include "../merge/merge_planes.h"

namespace {

// The blocks of a plane decoder, obtained once per load in the order
// merged row, plane-row table, plane rows, and released in the order
// merged row, plane rows in table order, table.
class PlaneBuffers {
public:
    PlaneBuffers() = default;
    PlaneBuffers(const PlaneBuffers &) = delete;
    PlaneBuffers &operator=(const PlaneBuffers &) = delete;
    ~PlaneBuffers()
    {
        if (mergedRow_ != nullptr)
            krnFree(mergedRow_);
        for (uint32_t k = 0; k < planeCount_; k++)
            krnFree(planeRows_[k]);
        if (planeRows_ != nullptr)
            krnFree(planeRows_);
    }

    // FLT_ERR_NO_MEMORY when a block is refused (what was obtained is
    // released with the owner).
    FltStatus obtain(uint32_t planeCount, uint32_t mergedBytes, uint32_t planeRowBytes)
    {
        uint32_t tableBytes;
        if (!blockBytes((uint64_t)planeCount * sizeof(uint8_t *), &tableBytes))
            return FLT_ERR_NO_MEMORY;
        if ((mergedRow_ = static_cast<uint8_t *>(krnAlloc(mergedBytes))) == nullptr)
            return FLT_ERR_NO_MEMORY;
        memset(mergedRow_, 0, mergedBytes);
        if ((planeRows_ = static_cast<uint8_t **>(krnAlloc(tableBytes))) == nullptr)
            return FLT_ERR_NO_MEMORY;
        for (; planeCount_ < planeCount; planeCount_++) {
            if ((planeRows_[planeCount_] = static_cast<uint8_t *>(krnAlloc(planeRowBytes))) == nullptr)
                return FLT_ERR_NO_MEMORY;
        }
        return FLT_SUCCESS;
    }

    uint8_t *mergedRow() const { return mergedRow_; }
    uint8_t *planeRow(uint32_t entry) const { return planeRows_[entry]; }
    const uint8_t *const *table() const { return planeRows_; }

private:
    uint8_t *mergedRow_ = nullptr;
    uint8_t **planeRows_ = nullptr;
    uint32_t planeCount_ = 0; // plane rows obtained
};

// Reads row j of every plane into the table entry that holds it: the plane
// stored first is the most significant bit (entry planes - 1).
FltStatus readPlaneRows(const PlaneBuffers &b, int32_t fileHandle, uint32_t planes, uint32_t dataOffset,
                        uint32_t height, uint32_t j, uint32_t planeRowBytes, RowStep step)
{
    for (uint32_t k = 0; k < planes; k++) {
        // The layout checked every offset against the seek range.
        uint32_t offset = dataOffset + (k * height + j) * planeRowBytes;
        uint8_t *planeRow = b.planeRow(planes - 1u - k);
        krnSeek(fileHandle, (int32_t)offset, 0);
        if (krnRead(fileHandle, planeRow, planeRowBytes) != (int32_t)planeRowBytes)
            return FLT_ERR_READ;
        if (step != nullptr)
            step(planeRow, planeRowBytes);
    }
    return FLT_SUCCESS;
}

} // namespace

// X11 XYPixmap: plane rows bytes_per_line apart, each normalised as bitmap
// data. Depths up to 8 are delivered at depth bits, deeper ones as blue,
// green, red, 0 through the masks, or through the colour map for
// DirectColor.
FltStatus readPlanesX11(const X11Layout &l, int32_t fileHandle, LoadRequest request)
{
    PlaneBuffers b;
    FltStatus status = b.obtain(l.depth, l.hostRowBytes, l.bytesPerLine);
    if (!succeeded(status))
        return status;
    for (uint32_t j = 0; j < l.height; j++) {
        if (!succeeded(status = readPlaneRows(b, fileHandle, l.depth, l.dataOffset, l.height, j, l.bytesPerLine,
                                              l.planeStep)))
            return status;
        if (l.depth <= 8u) { // bytes_per_line is below 2^31 (the plan checks it)
            status = l.merge((uint8_t)l.depth, b.mergedRow(), (int32_t)l.hostRowBytes, b.table(),
                             (int32_t)l.bytesPerLine);
        } else if (l.mergeShort != nullptr) {
            // 16-bit values in the upper half of the row, converted into
            // the whole of it: each step reads its values before it
            // writes, and writes no further than the values it has read.
            uint8_t *values = b.mergedRow() + 2u * l.width;
            status = l.mergeShort(l.depth, values, l.width, b.table(), l.bytesPerLine);
            if (succeeded(status))
                l.convertValues(values, b.mergedRow(), l.width, l.pixels);
        } else {
            status = l.mergeWide(l.depth, b.mergedRow(), l.width, b.table(), l.bytesPerLine);
            if (succeeded(status) && !l.valuesAreColors)
                l.convertValues(b.mergedRow(), b.mergedRow(), l.width, l.pixels);
        }
        if (!succeeded(status) || !succeeded(status = request.deliverRow(b.mergedRow(), j, l.height)))
            return status;
    }
    return FLT_SUCCESS;
}

// X10 XY format: plane rows of ((width + 31) >> 5) * 4 bytes used as
// stored; the plane stored first is the most significant bit.
FltStatus readPlanesX10(const X10Layout &l, int32_t fileHandle, LoadRequest request)
{
    uint32_t mergedBytes = l.rowLength;
    PlaneBuffers b;
    FltStatus status = b.obtain(l.planes, mergedBytes, l.planeRowBytes);
    if (!succeeded(status))
        return status;
    for (uint32_t j = 0; j < l.height; j++) {
        if (!succeeded(status = readPlaneRows(b, fileHandle, l.planes, l.dataOffset, l.height, j, l.planeRowBytes,
                                              nullptr)))
            return status;
        status = mergePlanes((uint8_t)l.planes, b.mergedRow(), (int32_t)mergedBytes, b.table(),
                             (int32_t)l.planeRowBytes);
        if (!succeeded(status) || !succeeded(status = request.deliverRow(b.mergedRow(), j, l.height)))
            return status;
    }
    return FLT_SUCCESS;
}
