/*
 * Turns a failure to construct the thread, or a lack of memory for it, into false, leaving
 * `thread` unassigned.
 */
#include "io/threads.h"

#include <new>
#include <system_error>
#include <utility>

namespace xwdtool {

bool startThread(std::thread &thread, std::function<void()> run)
{
    try {
        thread = std::thread(std::move(run));
        return true;
    } catch (const std::system_error &) {
        return false;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

} // namespace xwdtool
