// fltInfo on the input, given as a file through the in-memory test kernel.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "module/records/status.h"
#include "fuzz_checks.h"
#include "load_harness.h"
#include "test_kernel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Must come before addFile, because it empties the test kernel of files. The input's own size
    // sets the memory bound.
    fuzzcheck::startInput("fuzz_info", size, "an input");
    std::vector<uint8_t> file(data, data + size);
    tk::kernel().addFile("input.xwd", file);
    tk::FileInfoRecord info = tk::runInfo("input.xwd");
    fuzzcheck::requireOrder(tk::checkInfoOrder(tk::kernel().calls(), info.callsBegin, info.callsEnd, tk::fileShape(file)),
                            info.callsBegin, info.callsEnd, "fltInfo");
    fuzzcheck::requireCleanKernel("fltInfo");
    // A malformed input may fail with another status; only a success has to carry one of the two
    // XWD format codes.
    if (info.status == FLT_SUCCESS)
        fuzzcheck::require(info.format == FORMAT_XWD_X10 || info.format == FORMAT_XWD_X11, "format code of a success");
    return 0;
}
