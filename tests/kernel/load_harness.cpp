/*
 * Calls fltInfo and fltLoad with hand-built request records and keeps what comes back for tests to
 * inspect. runLoad goes through runInfo first, because the row length that rowCallback reads is
 * worked out from the announced width and bits per pixel. Its LoadState lives on the stack for the
 * length of the fltLoad call and reaches rowCallback through the request's user data. Addresses
 * travel in 32-bit fields, so the stack, the data and the callback must lie below 4 GiB.
 */
#include "load_harness.h"

#include <cstring>

#include "module/entry/filter_api.h"
#include "module/records/host_record.h"
#include "module/records/requests.h"
#include "module/kernel/zelkorn.h"
#include "test_kernel.h"

namespace tk {

uint8_t harnessBitmap[0x40];

namespace {

const uint32_t kContext = 0xC0FFEE01u;
// XORed into the LoadState address and out again in rowCallback, so the module has to hand the
// user data back bit for bit.
const uint32_t kUserData = 0x5EED0002u;

struct LoadState {
    LoadOutcome *out;
    const LoadOptions *options;
    uint32_t expectedNext = 0;
};

int32_t XWDCALL rowCallback(uint32_t context, void *bitmap, const uint8_t *rowData, uint32_t flags, uint32_t rowIndex,
                            uint32_t rowCount, uint32_t userData)
{
    LoadState *st = reinterpret_cast<LoadState *>(static_cast<uintptr_t>(userData ^ kUserData));
    (void)context;
    LoadOutcome &out = *st->out;
    if (context != kContext)
        out.protocolErrors.push_back("wrong callbackContext");
    if (bitmap != harnessBitmap)
        out.protocolErrors.push_back("wrong bitmap");
    if (rowIndex != st->expectedNext)
        out.protocolErrors.push_back("row " + std::to_string(rowIndex) + " out of order");
    // Resumes from the index received: rows 0, 2, 3 give one error, not two.
    st->expectedNext = rowIndex + 1;
    DeliveredRow row;
    row.flags = flags;
    row.index = rowIndex;
    row.count = rowCount;
    // Touch every byte a host reading whole rows reads.
    uint32_t sum = 0;
    for (uint32_t i = 0; i < out.rowBytes; i++)
        sum += rowData[i];
    // Without keepRows a row shrinks to the low byte of its sum, which still depends on each byte
    // read.
    if (st->options->keepRows)
        row.bytes.assign(rowData, rowData + out.rowBytes);
    else
        row.bytes.push_back((uint8_t)sum);
    out.rows.push_back(std::move(row));
    // Decided after the row is stored, so the row that stops the load is in out.rows too.
    int32_t result = (int32_t)rowIndex == st->options->stopAtRow ? st->options->stopValue : 1;
    kernel().noteHostCall(Call::Row, rowData, rowIndex, result);
    return result;
}

}  // namespace

FileInfoRecord runInfo(const std::string &name, uint32_t handleAt)
{
    FileInfoRecord r;
    int32_t handle = krnOpen(name.c_str(), KRN_OPEN_READ_FLAGS, KRN_PERM_READ);
    if (handle < 0) {
        r.status = FLT_ERR_OPEN;
        return r;
    }
    if (handleAt != 0)
        krnSeek(handle, (int32_t)handleAt, 0);
    uint8_t request[INFOREQ_RECORD_BYTES];
    // A field that fltInfo leaves alone reads back as 0xEEEEEEEE instead of a plausible 0.
    std::vector<uint8_t> info(0x80, 0xEE);
    std::memset(request, 0, sizeof request);
    recSetU32(request, 0x04, (uint32_t)handle);
    recSetU32(request, 0x08, (uint32_t)(uintptr_t)info.data());
    // The range starts after the harness's own open and seek and ends before its krnClose.
    r.callsBegin = kernel().calls().size();
    r.status = fltInfo(request);
    r.callsEnd = kernel().calls().size();
    krnClose(handle);
    r.raw = info;
    r.format = recGetU32(info.data(), 0x04);
    r.width = recGetU32(info.data(), 0x18);
    r.height = recGetU32(info.data(), 0x1C);
    r.bitsPerPixel = recGetU32(info.data(), 0x20);
    r.imageSize = recGetU32(info.data(), 0x28);
    // The length is capped because a name that fills its 8 bytes has no terminator.
    r.compression.assign(reinterpret_cast<const char *>(info.data() + 0x2C), strnlen(reinterpret_cast<const char *>(info.data() + 0x2C), 8));
    r.fixedA = recGetU32(info.data(), 0x40);
    r.fixedB = recGetU32(info.data(), 0x44);
    return r;
}

LoadOutcome runLoad(const std::string &name, const LoadOptions &options)
{
    LoadOutcome out;
    out.info = runInfo(name);
    if (out.info.status == FLT_SUCCESS) {
        // Width 10 at 24 bits: 240 + 31 = 271, 271 >> 5 = 8, 8 * 4 = 32 bytes. If fltInfo failed,
        // rowBytes stays 0 and rowCallback reads nothing.
        uint64_t bytes = (((uint64_t)out.info.width * out.info.bitsPerPixel + 31) >> 5) * 4;
        out.rowBytes = bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)bytes;
    }
    if (options.arm)
        options.arm();

    LoadState st{&out, &options, 0};
    uint8_t request[LOADREQ_RECORD_BYTES];
    std::memset(request, 0, sizeof request);
    std::memset(harnessBitmap, 0, sizeof harnessBitmap);
    const char *fileName = options.fileName ? options.fileName : name.c_str();
    recSetU32(request, 0x00, options.nullFileName ? 0u : (uint32_t)(uintptr_t)fileName);
    recSetU32(request, 0x04, (uint32_t)(uintptr_t)harnessBitmap);
    recSetU32(request, 0x0C, (uint32_t)(uintptr_t)&rowCallback);
    recSetU32(request, 0x10, (uint32_t)(uintptr_t)&st ^ kUserData);
    recSetU32(request, 0x58, kContext);
    out.callsBegin = kernel().calls().size();
    out.status = fltLoad(request);
    out.callsEnd = kernel().calls().size();
    return out;
}

}  // namespace tk
