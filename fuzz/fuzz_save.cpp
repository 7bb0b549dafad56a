// fltSave driven by a host taken from the input: format code, depths,
// bitmap size and orientation, the prepared row length, the result of
// prepareCallback and of every fetchRowsCallback, and one kernel fault.
//
// Input: 12 bytes of parameters (missing bytes read as 0), then one byte
// per fetchRowsCallback call (missing: the row is delivered). The memory
// held at once is bounded by the bytes of the bitmap the host describes
// (rows of the prepared length).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "module/entry/filter_api.h"
#include "module/records/host_record.h"
#include "fuzz_checks.h"
#include "test_kernel.h"
#include "module/records/save_request.h"
#include "module/writer/writers.h"

namespace {

// Picked by the low four bits of an input byte, so the 16 entries cover every index. 1, 8, 24 and
// 32 appear twice and come up more often.
const int32_t kDepths[16] = {1, 4, 8, 16, 24, 32, 1, 8, 24, 32, 0, 2, -1, 12, 33, 255};

// What the callbacks share with the run: the scripted answers, the buffers they hand out, and the
// counts and addresses by which a later callback is checked against an earlier one. Its pointers
// borrow the fuzzer's input and locals of LLVMFuzzerTestOneInput, so it is valid for one run only.
struct Host {
    const uint8_t *fetchResults = nullptr;
    size_t fetchResultCount = 0;
    int32_t prepareResult = 1;
    int32_t width = 0, height = 0, bytesPerLine = 0;
    uint32_t paletteEntries = 0;
    int bottomUp = 0;

    uint8_t prepared[0x40] = {};
    std::vector<uint8_t> *rowBuffer = nullptr;  // exactly bytesPerLine bytes
    std::vector<uint8_t> *paletteBlock = nullptr;

    int prepareCalls = 0, releaseCalls = 0;
    uint32_t fetchCalls = 0, rowsDelivered = 0;
    bool fetchStopped = false;  // a fetch returned a value below 1
    void *preparedOut = nullptr, *rowBufferOut = nullptr, *paletteOut = nullptr;
    uint32_t *flagsOut = nullptr;
};

// The way the callbacks reach the current Host. It must be set before fltSave runs and is cleared
// at the end, when the Host goes out of scope.
Host *host;

// Calls past the end of the script succeed. Byte 245 gives 0 and 240 gives -5, both failures; 250
// gives 5, a success other than 1.
int32_t fetchResult(uint32_t call)
{
    if (call >= host->fetchResultCount)
        return 1;
    uint8_t b = host->fetchResults[call];
    return b < 240 ? 1 : (int32_t)b - 245;  // -5 .. 10
}

// Keeps the addresses of the caller's variables, not just their values, so that release can check
// it is given the same ones.
int32_t XWDCALL prepare(void *bitmap, void **preparedBitmap, int32_t targetBits, uint32_t *saveFlags, void **rowBuffer,
                        uint32_t rowCount, uint32_t, uint32_t, void **paletteBlock)
{
    (void)bitmap;
    (void)targetBits;
    fuzzcheck::require(rowCount == 1, "prepareCallback rowCount is 1");
    fuzzcheck::require(host->prepareCalls++ == 0, "prepareCallback called once");
    host->preparedOut = preparedBitmap;
    host->rowBufferOut = rowBuffer;
    host->paletteOut = paletteBlock;
    host->flagsOut = saveFlags;
    tk::kernel().noteHostCall(tk::Call::Prepare, nullptr, 0, host->prepareResult);
    // A refusal leaves the output variables untouched, as nothing was prepared.
    if (host->prepareResult < 1)
        return host->prepareResult;
    *preparedBitmap = host->prepared;
    *rowBuffer = host->rowBuffer->data();
    *paletteBlock = host->paletteBlock->data();
    return host->prepareResult;
}

int32_t XWDCALL release(void *, void **preparedBitmap, uint32_t *saveFlags, void **rowBuffer, void **paletteBlock)
{
    fuzzcheck::require(host->releaseCalls++ == 0, "releaseCallback called once");
    tk::kernel().noteHostCall(tk::Call::Release, nullptr, 0, 1);
    // Release is also expected when the save ended before prepare was called; there are then no
    // addresses to compare.
    if (host->prepareCalls != 0)
        fuzzcheck::require(preparedBitmap == host->preparedOut && rowBuffer == host->rowBufferOut &&
                               paletteBlock == host->paletteOut && saveFlags == host->flagsOut,
                           "releaseCallback gets the addresses prepareCallback got");
    return 1;
}

// Plays the host delivering one row, and checks that the module passes back what prepare gave it
// and stops asking after a failure.
int32_t XWDCALL fetch(void *, void *preparedBitmap, void *rowBuffer, uint32_t rowIndex, uint32_t rowCount, uint32_t,
                      uint32_t, uint32_t, void *paletteBlock)
{
    fuzzcheck::require(host->releaseCalls == 0, "no fetch after release");
    fuzzcheck::require(!host->fetchStopped, "no fetch after a failed fetch");
    fuzzcheck::require(preparedBitmap == host->prepared && rowBuffer == host->rowBuffer->data() &&
                           paletteBlock == host->paletteBlock->data(),
                       "fetchRowsCallback gets the prepared copy");
    fuzzcheck::require(rowCount == 1, "fetchRowsCallback rowCount is 1");
    uint32_t n = host->fetchCalls;
    // With 3 rows, a bottom-up bitmap is fetched as 2, 1, 0 and any other as 0, 1, 2.
    uint32_t expected = host->bottomUp ? (uint32_t)host->height - 1u - n : n;
    fuzzcheck::require(rowIndex == expected, "rows fetched in storage order");
    // An empty vector may have a null data(), which memset must not be given. The fill value
    // changes from row to row and wraps at a byte.
    if (!host->rowBuffer->empty())
        std::memset(host->rowBuffer->data(), (int)(0x40 + n), host->rowBuffer->size());
    int32_t r = fetchResult(host->fetchCalls);
    tk::kernel().noteHostCall(tk::Call::Fetch, rowBuffer, rowIndex, r);
    host->fetchCalls++;
    if (r < 1)
        host->fetchStopped = true;
    else
        host->rowsDelivered++;
    return r;
}

// Row length rounded up to 4 bytes: 3 pixels of 24 bits are 72 bits, which take 3 words or 12
// bytes. The product is 64-bit so it cannot wrap, and a depth of 0 or less counts as 1.
uint32_t paddedBytes(uint32_t width, int32_t bits)
{
    uint32_t b = bits > 0 ? (uint32_t)bits : 1u;
    return (uint32_t)((((uint64_t)width * b + 31u) >> 5) * 4u);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint8_t p[12] = {};
    std::memcpy(p, data, size < sizeof p ? size : sizeof p);

    // Remainder 0 picks X10, 1 and 2 pick X11, and 3 gives a code from 128 to 191: a first byte of
    // 7 gives 129.
    uint32_t format = (p[0] & 3u) == 0 ? FORMAT_XWD_X10 : (p[0] & 3u) <= 2 ? FORMAT_XWD_X11 : 128u + (p[0] >> 2);
    int32_t bitmapBits = kDepths[p[1] & 15u];
    int32_t requestBits = kDepths[p[2] & 15u];
    const SavePlan *plan = savePlanFor(format);
    // savePlanFor may return null for a format code, and the requested depth then stands in for
    // the target depth.
    int32_t targetBits = plan != nullptr ? targetBitsOf(*plan, requestBits) : requestBits;

    Host h;
    host = &h;
    // Width runs from 0 to 1023 and height from 0 to 255, so empty bitmaps are tried too.
    h.width = (int32_t)(((uint32_t)p[3] | ((uint32_t)p[4] << 8)) & 0x3FFu);
    h.height = p[5];
    h.bottomUp = p[6] & 1u;
    uint32_t padded = paddedBytes((uint32_t)h.width, targetBits);
    // Four row lengths: padded to 4 bytes, packed to whole bytes, empty, and padded with up to 255
    // extra bytes. For 3 pixels of 24 bits the first two are 12 and 9.
    switch (p[7] & 3u) {
    case 0: h.bytesPerLine = (int32_t)padded; break;
    case 1: h.bytesPerLine = (int32_t)(((uint64_t)h.width * (uint32_t)(targetBits > 0 ? targetBits : 1) + 7u) / 8u); break;
    case 2: h.bytesPerLine = 0; break;
    default: h.bytesPerLine = (int32_t)(padded + p[8]); break;
    }
    // Bytes below 200 succeed. The rest give -10 to 45, so 210 gives 0, a failure, and 211 gives
    // 1.
    h.prepareResult = p[9] < 200 ? 1 : (int32_t)p[9] - 210;
    if (size > sizeof p) {
        h.fetchResults = data + sizeof p;
        h.fetchResultCount = size - sizeof p;
    }
    // Exactly what the writers may read: one row, and the colour map's entries.
    if (requestBits >= 1 && requestBits <= 8)
        h.paletteEntries = 1u << requestBits;
    else
        h.paletteEntries = format == FORMAT_XWD_X10 ? 256u : 0u;
    std::vector<uint8_t> rowBuffer((size_t)h.bytesPerLine);
    // Sized to the last entry, so a read beyond it leaves the vector. A 4-bit request has 16
    // entries, 64 bytes after the first entry's offset.
    std::vector<uint8_t> paletteBlock(PALETTE_BLOCK_FIRST_ENTRY + 4u * h.paletteEntries);
    for (size_t i = 0; i < paletteBlock.size(); i++)
        paletteBlock[i] = (uint8_t)(i * 7u);
    h.rowBuffer = &rowBuffer;
    h.paletteBlock = &paletteBlock;

    uint8_t bitmap[0x40] = {};
    recSetU32(bitmap, HOSTBMP_WIDTH, (uint32_t)h.width);
    recSetU32(bitmap, HOSTBMP_HEIGHT, (uint32_t)h.height);
    recSetU32(bitmap, HOSTBMP_BITS_PER_PIXEL, (uint32_t)bitmapBits);
    recSetU32(bitmap, HOSTBMP_BYTES_PER_LINE, paddedBytes((uint32_t)h.width, bitmapBits));
    recSetU32(bitmap, HOSTBMP_ORIENTATION, h.bottomUp ? ORIENTATION_BOTTOM_UP : 1u);
    // The prepared record starts as a copy and differs only in depth and row length, the two
    // values that conversion for saving changes.
    std::memcpy(h.prepared, bitmap, sizeof bitmap);
    recSetU32(h.prepared, HOSTBMP_BITS_PER_PIXEL, (uint32_t)targetBits);
    recSetU32(h.prepared, HOSTBMP_BYTES_PER_LINE, (uint32_t)h.bytesPerLine);

    // Has to precede failNth, since it resets the kernel and its faults.
    fuzzcheck::startInput("fuzz_save", (uint64_t)(uint32_t)h.bytesPerLine * (uint32_t)h.height, "a bitmap");
    // One kernel fault: an allocation, the create, or a write (short or -1).
    tk::Op faultOp = tk::Op::Count;
    switch (p[10] % 5u) {
    case 1: faultOp = tk::Op::Alloc; break;
    case 2: faultOp = tk::Op::Open; break;
    case 3: case 4: faultOp = tk::Op::Write; break;
    default: break;
    }
    // The low four bits choose which call fails, 1 to 16, and the high four the value for a fault
    // other than -1. A byte of 0x23 means the fourth call with value 3.
    uint32_t faultAt = 1u + (p[11] & 0x0Fu);
    if (faultOp != tk::Op::Count)
        tk::kernel().failNth(faultOp, faultAt, p[10] % 5u == 4 ? -1 : 1 + (p[11] >> 4));

    // Filled with 0xCD so that a field not set below reads as a conspicuous value instead of zero.
    std::vector<uint8_t> request(SAVEREQ_RECORD_BYTES, 0xCD);
    static const char name[] = "output.xwd";
    // Record fields hold 32-bit addresses, so the name, the bitmap and the callbacks must lie
    // below 4 GiB.
    recSetU32(request.data(), SAVEREQ_FILE_NAME, (uint32_t)(uintptr_t)name);
    recSetU32(request.data(), SAVEREQ_BITMAP, (uint32_t)(uintptr_t)bitmap);
    recSetU32(request.data(), SAVEREQ_BITS_PER_PIXEL, (uint32_t)requestBits);
    recSetU32(request.data(), SAVEREQ_FORMAT, format);
    recSetU32(request.data(), SAVEREQ_SAVE_FLAGS, 0x21u);
    recSetU32(request.data(), SAVEREQ_CALLBACK_DATA1, 0x11111111u);
    recSetU32(request.data(), SAVEREQ_CALLBACK_DATA2, 0x22222222u);
    recSetU32(request.data(), SAVEREQ_PREPARE_CALLBACK, (uint32_t)(uintptr_t)&prepare);
    recSetU32(request.data(), SAVEREQ_RELEASE_CALLBACK, (uint32_t)(uintptr_t)&release);
    recSetU32(request.data(), SAVEREQ_FETCH_ROWS_CALLBACK, (uint32_t)(uintptr_t)&fetch);

    size_t callsBegin = tk::kernel().calls().size();
    int32_t status = fltSave(request.data());
    size_t callsEnd = tk::kernel().calls().size();

    bool depthRefused = !isWritableDepth(bitmapBits);
    // Refusal goes by the bitmap's own depth, not the requested one. In every other case release
    // is due exactly once, even after a failed prepare or a kernel fault.
    fuzzcheck::require(h.releaseCalls == (depthRefused ? 0 : 1), "releaseCallback once unless the depth is refused");
    if (!depthRefused)
        fuzzcheck::requireOrder(tk::checkSaveOrder(tk::kernel().calls(), callsBegin, callsEnd), callsBegin, callsEnd,
                                "fltSave");
    if (h.prepareCalls && h.prepareResult < 1)
        fuzzcheck::require(status == h.prepareResult, "a failed prepare is the status");
    // A short write of an empty row writes all of its zero bytes.
    bool emptyRowsShort = faultOp == tk::Op::Write && p[10] % 5u == 3 && h.bytesPerLine == 0;
    // An armed fault counts only if the save made enough calls of that kind to reach it; one set
    // for the ninth write proves nothing about a save with five.
    bool faultHit = faultOp != tk::Op::Count && tk::kernel().count(faultOp) >= faultAt && !emptyRowsShort;
    if (faultHit)
        fuzzcheck::require(status != FLT_SUCCESS, "a refused block, create or write is never a success");
    if (status == FLT_SUCCESS && h.prepareCalls) {
        fuzzcheck::require(h.fetchCalls == (uint32_t)h.height, "a successful save fetched every row");
        // The expected size uses the prepared row length, not the source bitmap's: 10 rows of 12
        // bytes add 120 to the data offset.
        uint64_t dataOffset = dataOffsetOf(*savePlanFor(format), requestBits);
        fuzzcheck::require(tk::kernel().file(name).size() == dataOffset + (uint64_t)h.height * (uint32_t)h.bytesPerLine,
                           "a successful save wrote header, colour map and every row");
    }
    fuzzcheck::requireCleanKernel("fltSave");
    host = nullptr;
    return 0;
}
