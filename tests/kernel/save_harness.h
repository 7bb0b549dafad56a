// Runs fltSave as a host would: builds the SaveRequest and the HostBitmap,
// answers the three save callbacks from a script, records every call, and
// leaves the written file in the test kernel. The kernel is not reset here:
// tests reset it (and arm faults) before runSave.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module/records/status.h"
#include "module/records/save_request.h"

namespace tk {

// A picture to save, top row first: each pixel is 0xRRGGBB.
struct SaveJob {
    std::string fileName = "saved.xwd";
    bool nullFileName = false;
    uint32_t format = FORMAT_XWD_X11;
    int32_t requestBits = 8;     // SaveRequest.bitsPerPixel
    int32_t bitmapBits = 32;     // bitsPerPixel of the host's own bitmap
    int32_t width = 0, height = 0;
    int32_t orientation = 0;     // ORIENTATION_BOTTOM_UP or anything else
    int32_t bytesPerLine = 0;    // of the prepared copy; 0: rows padded to 4 bytes
    int32_t preparedWidth = -1;  // of the prepared copy; -1: width
    int32_t prepareResult = 1;
    std::vector<int32_t> fetchResults;  // result of the n-th fetch call; later calls return 1
    std::vector<uint32_t> pixels;       // width * height colours, 0xRRGGBB
    // Colours of the prepared palette below 9 bits, in entry order; pixels
    // are stored as the index of their colour. Empty: the distinct colours
    // of the picture in order of first appearance.
    std::vector<uint32_t> palette;
    uint32_t saveFlags = 0x00000021u;   // the host's flags word before the call
    int64_t prepareSetsFlags = -1;      // >= 0: prepare stores this in *saveFlags
    uint32_t callbackData1 = 0xDA7A0001u;
    uint32_t callbackData2 = 0xDA7A0002u;
};

struct PrepareCall {
    void *bitmap;
    void **preparedBitmap;
    int32_t targetBits;
    uint32_t *saveFlags;
    void **rowBuffer;
    uint32_t rowCount;
    uint32_t callbackData1, callbackData2;
    void **paletteBlock;
    uint32_t saveFlagsValue;  // *saveFlags on entry
};

struct FetchCall {
    void *bitmap;
    void *preparedBitmap;
    void *rowBuffer;
    uint32_t rowIndex;
    uint32_t rowCount;
    uint32_t saveFlags;
    uint32_t callbackData1, callbackData2;
    void *paletteBlock;
    size_t fileBytesBefore;  // size of the file when the row was asked for
};

struct ReleaseCall {
    void *bitmap;
    void **preparedBitmap;
    uint32_t *saveFlags;
    void **rowBuffer;
    void **paletteBlock;
    // What the three out-values held when release was called.
    void *preparedValue, *rowBufferValue, *paletteValue;
};

struct SaveOutcome {
    int32_t status = 0;
    std::vector<PrepareCall> prepareCalls;
    std::vector<FetchCall> fetchCalls;
    std::vector<ReleaseCall> releaseCalls;
    // The blocks the host handed out (valid until the next runSave).
    void *bitmap = nullptr, *preparedBitmap = nullptr, *rowBuffer = nullptr, *paletteBlock = nullptr;
    uint32_t *saveFlagsField = nullptr;  // address of SaveRequest.saveFlags
    std::vector<uint8_t> requestBefore, requestAfter;  // the whole SaveRequest
    std::vector<uint8_t> bitmapBefore, bitmapAfter;    // the request's HostBitmap
    uint32_t saveFlagsAfter = 0;
    int32_t preparedBytesPerLine = 0;
    bool fileExists = false;
    std::vector<uint8_t> file;  // contents left in the test kernel
    std::vector<std::string> protocolErrors;
    size_t callsBegin = 0, callsEnd = 0;  // fltSave's entries of kernel().calls(), the callbacks among them
};

SaveOutcome runSave(const SaveJob &job);

// The rows of the prepared copy at `targetBits`, picture order (top row
// first), each of the prepared bytesPerLine bytes: what a file's rows hold.
std::vector<uint8_t> preparedRows(const SaveJob &job, int32_t targetBits);
// The palette the prepared copy uses below 9 bits (0xRRGGBB per entry).
std::vector<uint32_t> preparedPalette(const SaveJob &job);
// Prepared bytesPerLine for `targetBits` (the job's override, or padded to 4).
int32_t preparedBytesPerLine(const SaveJob &job, int32_t targetBits);

constexpr uint32_t kSaveRequestBytes = SAVEREQ_RECORD_BYTES;
constexpr uint32_t kHostBitmapBytes = 0x40;
constexpr uint8_t kHostFill = 0x5A;  // host-owned bytes of the request and the bitmaps

}  // namespace tk
