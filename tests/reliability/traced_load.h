// fltLoad through the test kernel with a RowCallback that notes, for each
// row, how many calls of each kernel operation had been made when the row
// arrived: a fault sweep uses it to see that no row follows the fault.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "test_kernel.h"

namespace rel {

struct TracedRow {
    uint32_t index = 0;
    uint32_t flags = 0;
    uint32_t opCounts[static_cast<int>(tk::Op::Count)] = {};
    uint32_t checksum = 0;  // over the row's padded bytes, all of them read
};

struct TracedLoad {
    int32_t status = 0;
    uint32_t rowBytes = 0;
    uint32_t height = 0;
    std::vector<TracedRow> rows;
    size_t callsBegin = 0, callsEnd = 0;  // fltLoad's entries of tk::kernel().calls()
};

// Loads `name` (already in the test kernel). `rowBytes` is the padded row
// length the host reads; the callback returns `stopValue` at row `stopAt`
// (-1: never) and 1 otherwise.
TracedLoad tracedLoad(const std::string &name, uint32_t rowBytes, uint32_t height, int32_t stopAt = -1,
                      int32_t stopValue = 0);

}  // namespace rel
