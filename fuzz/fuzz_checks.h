// What every fuzz target checks after each input: the test kernel holds
// nothing the module obtained and saw no misuse (a leaked block or
// handle, a double or foreign free, a read on a closed handle), and the
// module released what it obtained in the orders of call_order.h; while
// the input runs, the module never holds more memory at once than
// tk::heldBytesBound allows for the input.
#pragma once

#include <cstddef>
#include <cstdint>

#include "call_order.h"

namespace fuzzcheck {

// Resets the test kernel for one input: no files, no faults, every block
// below 2^31 bytes granted as a 32-bit kernel would, and the bytes held
// at once bounded by tk::heldBytesBound(boundBytes), where `boundBytes`
// is the size of what `what` names ("an input", "a bitmap"). A request that
// would break the bound aborts before any memory is allocated, naming the
// sizes: that input makes the module amplify its memory.
void startInput(const char *target, uint64_t boundBytes, const char *what);

// Aborts with the kernel's report when anything is still held or was
// misused, so the fuzzer records the input as a crash. Then, as the host
// would, releases the palettes handed to the bitmap (the module never
// releases those), so nothing of this input outlives it.
void requireCleanKernel(const char *where);

// Aborts with the problems and the calls when a release order is broken.
void requireOrder(const tk::Problems &problems, size_t begin, size_t end, const char *where);

// Aborts with a message when `ok` is false.
void require(bool ok, const char *what);

}  // namespace fuzzcheck
