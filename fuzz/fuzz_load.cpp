// fltInfo then fltLoad on the input, given as a file through the
// in-memory test kernel, with a RowCallback that touches every byte of
// each row it is given.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "module/records/status.h"
#include "fuzz_checks.h"
#include "load_harness.h"
#include "test_kernel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzcheck::startInput("fuzz_load", size, "an input");
    std::vector<uint8_t> file(data, data + size);
    tk::kernel().addFile("input.xwd", file);
    tk::LoadOptions options;
    options.keepRows = false;
    tk::LoadOutcome out = tk::runLoad("input.xwd", options);
    const tk::FileShape shape = tk::fileShape(file);
    const std::vector<tk::CallRecord> &calls = tk::kernel().calls();
    fuzzcheck::requireOrder(tk::checkInfoOrder(calls, out.info.callsBegin, out.info.callsEnd, shape),
                            out.info.callsBegin, out.info.callsEnd, "fltInfo");
    fuzzcheck::requireOrder(tk::checkLoadOrder(calls, out.callsBegin, out.callsEnd, shape), out.callsBegin,
                            out.callsEnd, "fltLoad");
    fuzzcheck::requireCleanKernel("fltLoad");
    fuzzcheck::require(out.protocolErrors.empty(), "RowCallback protocol (context, bitmap, row order)");
    if (out.status == FLT_SUCCESS) {
        // A load that succeeds has been described by fltInfo and has
        // delivered every row, the last one flagged as such.
        fuzzcheck::require(out.info.status == FLT_SUCCESS, "fltLoad succeeds where fltInfo failed");
        fuzzcheck::require(out.rows.size() == out.info.height, "a successful load delivers every row");
        fuzzcheck::require(out.rows.empty() || (out.rows.back().flags & ROWFLAG_LAST) != 0,
                           "the last row carries ROWFLAG_LAST");
    }
    return 0;
}
