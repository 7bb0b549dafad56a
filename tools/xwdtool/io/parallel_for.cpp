#include "io/parallel_for.h"

#include <atomic>
#include <thread>
#include <vector>

namespace xwdtool {

namespace {

struct WorkQueue {
    unsigned count;
    std::atomic<unsigned> next{0};
    const std::function<void(unsigned)> *job;

    void drain()
    {
        for (;;) {
            unsigned i = next.fetch_add(1);
            if (i >= count)
                return;
            (*job)(i);
        }
    }
};

} // namespace

void parallelFor(unsigned count, unsigned threads, const std::function<void(unsigned)> &job)
{
    WorkQueue queue;
    queue.count = count;
    queue.job = &job;
    if (threads > count)
        threads = count;
    if (threads <= 1) {
        queue.drain();
        return;
    }
    const unsigned helpers = threads - 1;
    std::vector<std::thread> started;
    for (unsigned t = 0; t < helpers; t++) {
        try {
            started.emplace_back([&queue] { queue.drain(); });
        } catch (...) {
            break; // fewer threads: the caller's own thread still drains the queue
        }
    }
    queue.drain();
    for (std::thread &t : started)
        t.join();
}

} // namespace xwdtool
