// Runs fltInfo and fltLoad through the test kernel as a host would, and
// keeps what the module delivered.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tk {

struct DeliveredRow {
    uint32_t flags = 0;
    uint32_t index = 0;
    uint32_t count = 0;
    std::vector<uint8_t> bytes;  // the first rowBytes bytes of rowData
};

struct FileInfoRecord {
    int32_t status = 0;
    uint32_t format = 0, width = 0, height = 0, bitsPerPixel = 0, imageSize = 0;
    std::string compression;
    uint32_t fixedA = 0, fixedB = 0;
    std::vector<uint8_t> raw;  // the whole record as left by fltInfo
    size_t callsBegin = 0, callsEnd = 0;  // fltInfo's own entries of kernel().calls()
};

struct LoadOutcome {
    int32_t status = 0;
    FileInfoRecord info;
    uint32_t rowBytes = 0;  // ((width * bits + 31) >> 5) * 4 from the info
    std::vector<DeliveredRow> rows;
    std::vector<std::string> protocolErrors;  // wrong context, bitmap, user data
    size_t callsBegin = 0, callsEnd = 0;  // fltLoad's entries of kernel().calls(), its rows among them
};

struct LoadOptions {
    int32_t stopAtRow = -1;   // the RowCallback returns stopValue for this row
    int32_t stopValue = 0;
    bool keepRows = true;     // false: only touch every byte (fuzzing)
    std::function<void()> arm;  // called after fltInfo, before fltLoad
    const char *fileName = nullptr;  // overrides the name (nullptr: use name)
    bool nullFileName = false;
};

// fltInfo on a handle the harness opens (and closes) itself, first moved
// to `handleAt` as a host that has read from it would leave it.
FileInfoRecord runInfo(const std::string &name, uint32_t handleAt = 0);
// fltInfo, then fltLoad with a checking RowCallback.
LoadOutcome runLoad(const std::string &name, const LoadOptions &options = LoadOptions());

// The host bitmap record the harness passes (the module only forwards it).
extern uint8_t harnessBitmap[0x40];

}  // namespace tk
