// Starting a thread, in one place: the standard library reports a thread
// it cannot start by an exception, the tool by `false` (it then goes on
// with fewer threads, or does the work itself).
#pragma once

#include <functional>
#include <thread>

namespace xwdtool {

// Starts `run` on a thread of its own, held by `thread`. False when no
// thread can be had.
bool startThread(std::thread &thread, std::function<void()> run);

} // namespace xwdtool
