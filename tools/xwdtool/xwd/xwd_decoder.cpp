#include "xwd/xwd_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "picture/delivered_row.h"
#include "xwd/kernel_palette.h"
#include "module/records/requests.h"
#include "module/records/status.h"
#include "xwd/xwd_source.h"

namespace xwdtool {

namespace {

// The file the module reads is no longer the one described (the job
// says it changed while it was read).
constexpr FltStatus NOT_AS_DESCRIBED = FLT_ERR_READ;

struct LoadContext {
    const XwdSource *xwd;
    HostBitmap *bitmap;
    DeliveredRowSink *sink;
    int32_t bits;
    uint32_t height;
    uint64_t rowBytes;       // what the sinks read of a row
    const uint8_t *measured; // the last row whose block was measured (the module reuses one)
    bool started;
};

int32_t XWDCALL receiveRow(uint32_t callbackContext, void *, const uint8_t *rowData, uint32_t rowFlags,
                           uint32_t rowIndex, uint32_t, uint32_t)
{
    // The module ends the load with any value but FLT_SUCCESS and returns
    // it: a stop is given the status that says why.
    LoadContext *ctx = (LoadContext *)(uintptr_t)callbackContext;
    // The sinks read a row as wide as the description says: a row of any
    // other picture, or one its block does not hold, is never looked at.
    // The module makes its rows from the header it read itself, so rows
    // the description does not hold come from another file than the one
    // described.
    if (rowIndex >= ctx->height || ((rowFlags & ROWFLAG_LAST) != 0) != (rowIndex == ctx->height - 1u)) {
        ctx->xwd->noteChanged();
        return NOT_AS_DESCRIBED;
    }
    if (rowData != ctx->measured) {
        if (kernelBlockBytesFrom(rowData) < ctx->rowBytes) {
            ctx->xwd->noteChanged();
            return NOT_AS_DESCRIBED;
        }
        ctx->measured = rowData;
    }
    try { // no exception may cross the module's C frames
        if (!ctx->started) {
            // The module has read the header its rows are made by; the
            // palette is attached before the first row arrives.
            if (!ctx->xwd->stillAsDescribed())
                return NOT_AS_DESCRIBED;
            ctx->started = true;
            if (!ctx->sink->start(attachedRowLayout(ctx->bits, ctx->bitmap->palette())))
                return SINK_STOPPED;
        }
        return ctx->sink->acceptRow(rowIndex, rowData) ? FLT_SUCCESS : SINK_STOPPED;
    } catch (...) { // std::bad_alloc: the only one the sinks can throw
        return FLT_ERR_NO_MEMORY;
    }
}

// Stops the load at its first row: the module accepted the layout and the
// file holds that row.
int32_t XWDCALL stopAtFirstRow(uint32_t callbackContext, void *, const uint8_t *, uint32_t, uint32_t, uint32_t,
                               uint32_t)
{
    *(bool *)(uintptr_t)callbackContext = true;
    return 0;
}

void fillLoadRequest(uint8_t *request, const std::string &path, HostBitmap &bitmap, RowCallback callback,
                     void *context)
{
    recSetU32(request, LOADREQ_FILE_NAME, (uint32_t)(uintptr_t)path.c_str());
    recSetU32(request, LOADREQ_BITMAP, (uint32_t)(uintptr_t)bitmap.record());
    recSetU32(request, LOADREQ_ROW_CALLBACK, (uint32_t)(uintptr_t)callback);
    recSetU32(request, LOADREQ_USER_DATA, 0);
    recSetU32(request, LOADREQ_CALLBACK_CONTEXT, (uint32_t)(uintptr_t)context);
}

} // namespace

DeliveredRowLayout attachedRowLayout(int32_t bits, KrnPalette palette)
{
    const uint8_t *entries = palette != nullptr ? paletteEntries(palette) : nullptr;
    const uint32_t size = entries != nullptr && paletteSize(palette) > 0 ? (uint32_t)paletteSize(palette) : 0u;
    return deliveredRowLayout(bits, entries, size);
}

FltStatus checkXwdLoads(const FilterModule &module, const std::string &path, const XwdFileInfo &info)
{
    HostBitmap record;
    record.describeForLoad(info.width, info.height);
    bool firstRow = false;
    uint8_t request[LOADREQ_RECORD_BYTES] = {};
    fillLoadRequest(request, path, record, &stopAtFirstRow, &firstRow);
    FltStatus status = module.load(request);
    return firstRow ? FLT_SUCCESS : status;
}

FltStatus describeXwdHandle(const FilterModule &module, int32_t handle, XwdFileInfo &info)
{
    uint8_t request[INFOREQ_RECORD_BYTES] = {};
    uint8_t fileInfo[FILEINFO_RECORD_BYTES] = {};
    recSetU32(request, INFOREQ_FILE_HANDLE, (uint32_t)handle);
    recSetU32(request, INFOREQ_INFO, (uint32_t)(uintptr_t)fileInfo);
    FltStatus status = module.info(request);
    if (status != FLT_SUCCESS)
        return status;
    info.format = recGetU32(fileInfo, FILEINFO_FORMAT);
    info.width = recGetU32(fileInfo, FILEINFO_WIDTH);
    info.height = recGetU32(fileInfo, FILEINFO_HEIGHT);
    info.bitsPerPixel = recGetU32(fileInfo, FILEINFO_BITS_PER_PIXEL);
    info.imageSize = recGetU32(fileInfo, FILEINFO_IMAGE_SIZE);
    const char *text = (const char *)fileInfo + FILEINFO_COMPRESSION;
    info.compression.assign(text, strnlen(text, FILEINFO_COMPRESSION_ROOM));
    return FLT_SUCCESS;
}

FltStatus decodeXwdRows(const FilterModule &module, const XwdSource &xwd, HostBitmap &bitmap,
                        DeliveredRowSink &sink)
{
    LoadContext ctx;
    ctx.xwd = &xwd;
    ctx.bitmap = &bitmap;
    ctx.sink = &sink;
    ctx.bits = (int32_t)xwd.info().bitsPerPixel;
    ctx.height = xwd.info().height;
    ctx.rowBytes = deliveredRowBytes((int32_t)xwd.info().width, ctx.bits);
    ctx.measured = nullptr;
    ctx.started = false;

    uint8_t request[LOADREQ_RECORD_BYTES] = {};
    fillLoadRequest(request, xwd.path(), bitmap, &receiveRow, &ctx);
    return module.load(request);
}

} // namespace xwdtool
