// Runs a job for every index on several threads.
#pragma once

#include <functional>

namespace xwdtool {

// Calls job(i) for i in [0, count) on up to `threads` threads; returns
// when every call has returned. Each index is taken by exactly one thread.
void parallelFor(unsigned count, unsigned threads, const std::function<void(unsigned)> &job);

} // namespace xwdtool
