// Reading XWD files through the module: fltInfo for the description and
// fltLoad for the rows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "xwd/filter_module.h"
#include "picture/delivered_row.h"
#include "xwd/host_bitmap.h"

namespace xwdtool {

// The FileInfo record as the module filled it.
struct XwdFileInfo {
    uint32_t format = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitsPerPixel = 0;
    uint32_t imageSize = 0;
    std::string compression;
};

// Describes the file open on the kernel's `handle` with fltInfo.
FltStatus describeXwdHandle(const FilterModule &module, int32_t handle, XwdFileInfo &info);

// Whether the module takes the layout of `path`: an fltLoad that holds no
// picture and stops at the first row. FLT_SUCCESS when the load reached a
// row or ended well (a file whose load needs no row), the module's refusal
// otherwise. `info` must describe the file.
FltStatus checkXwdLoads(const FilterModule &module, const std::string &path, const XwdFileInfo &info);

// The layout of rows of `bits` per pixel with the palette the kernel
// attached to a bitmap (or none).
DeliveredRowLayout attachedRowLayout(int32_t bits, KrnPalette palette);

// Receives each row as the module delivers it, top row first: start()
// once before the first row, when the palette is attached, then every
// row in the layout it describes. Returning false stops the load, which
// then returns SINK_STOPPED (a sink whose memory ran out stops it with
// FLT_ERR_NO_MEMORY).
// The rows could not be passed on (the writer's error says why).
constexpr FltStatus SINK_STOPPED = FLT_ERR_WRITE;

class DeliveredRowSink {
public:
    virtual ~DeliveredRowSink() = default;
    virtual bool start(const DeliveredRowLayout &layout) = 0;
    virtual bool acceptRow(uint32_t y, const uint8_t *row) = 0;
};

class XwdSource;

// Decodes the file `xwd` describes with fltLoad into `sink`, rows sized by
// that description; `bitmap` is the record the module attaches the
// palette to (its owner). The load is stopped (the sink told nothing more)
// when the file is no longer as described at its first row, and at any
// row the description does not hold: an index beyond its height, or the
// module's last row elsewhere than at its last.
FltStatus decodeXwdRows(const FilterModule &module, const XwdSource &xwd, HostBitmap &bitmap,
                        DeliveredRowSink &sink);

} // namespace xwdtool
