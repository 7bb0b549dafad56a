// What every fuzz target checks after each input: the test kernel holds
// nothing the module obtained and saw no misuse (a leaked block or
// handle, a double or foreign free, a read on a closed handle).
#pragma once

#include <cstdint>

namespace fuzzcheck {

// Resets the test kernel for one input: no files, no faults, and a limit
// on single blocks (8 MiB) that keeps a run fast and inside the fuzzer's
// memory budget: larger rows are refused like a kernel out of memory.
void startInput();

// Aborts with the kernel's report when anything is still held or was
// misused, so the fuzzer records the input as a crash. Then, as the host
// would, releases the palettes handed to the bitmap (the module never
// releases those), so nothing of this input outlives it.
void requireCleanKernel(const char *where);

// Aborts with a message when `ok` is false.
void require(bool ok, const char *what);

}  // namespace fuzzcheck
