#include "fuzz_checks.h"

#include <cstdio>
#include <cstdlib>

#include "test_kernel.h"

namespace fuzzcheck {

void startInput()
{
    tk::kernel().reset();
    tk::kernel().setAllocLimit(8u << 20);
}

void requireCleanKernel(const char *where)
{
    if (!tk::kernel().clean()) {
        std::fprintf(stderr, "%s: kernel not clean: %s\n", where, tk::kernel().report().c_str());
        std::abort();
    }
    tk::kernel().reset();
}

void require(bool ok, const char *what)
{
    if (ok)
        return;
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
}

}  // namespace fuzzcheck
