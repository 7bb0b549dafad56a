/*
 * Prepares the in-memory test kernel for one fuzz input and turns a broken rule into a message on
 * stderr and an abort. A target calls startInput first, then runs the module, then checks the
 * release order, and calls requireCleanKernel after that because it ends by resetting the kernel.
 */
#include "fuzz_checks.h"

#include <cstdio>
#include <cstdlib>

#include "memory_bound.h"
#include "test_kernel.h"

namespace fuzzcheck {

void startInput(const char *target, uint64_t boundBytes, const char *what)
{
    tk::kernel().reset();
    tk::kernel().setAllocLimit(0x7FFFFFFFu);
    const uint64_t bound = tk::heldBytesBound(boundBytes);
    // The lambda runs later, during an allocation, so it captures by value. Only the pointers
    // target and what are copied, so their strings must outlive the input; the targets pass
    // literals.
    tk::kernel().setLiveBytesBound(bound, [=](uint32_t size, uint64_t held) {
        std::fprintf(stderr,
                     "%s: the module would hold %llu bytes at once for %s of %llu bytes (krnAlloc(%u) with %llu "
                     "held); the bound is %llu * %llu + %llu = %llu\n",
                     target, (unsigned long long)(held + size), what, (unsigned long long)boundBytes, size,
                     (unsigned long long)held, (unsigned long long)tk::kHeldBytesPerInputByte,
                     (unsigned long long)boundBytes, (unsigned long long)tk::kHeldBytesFixed,
                     (unsigned long long)bound);
        std::abort();
    });
}

void requireCleanKernel(const char *where)
{
    if (!tk::kernel().clean()) {
        std::fprintf(stderr, "%s: kernel not clean: %s\n", where, tk::kernel().report().c_str());
        std::abort();
    }
    tk::kernel().reset();
}

// begin and end are positions in the kernel's list of recorded calls.
void requireOrder(const tk::Problems &problems, size_t begin, size_t end, const char *where)
{
    if (problems.empty())
        return;
    std::fprintf(stderr, "%s: release order:\n%s", where,
                 tk::orderReport(problems, tk::kernel().calls(), begin, end).c_str());
    std::abort();
}

void require(bool ok, const char *what)
{
    if (ok)
        return;
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
}

}  // namespace fuzzcheck
