/*
 * Shares out indices through one atomic counter that every thread, the caller's included, draws
 * from until it passes the count. The helpers are joined before parallelFor() returns, because
 * they use the queue on its stack.
 */
#include "io/parallel_for.h"

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "io/threads.h"
#include "picture/obtained.h"

namespace xwdtool {

namespace {

struct WorkQueue {
    unsigned count;
    std::atomic<unsigned> next{0};
    const std::function<void(unsigned)> *job;

    void drain()
    {
        for (;;) {
            // Each thread draws one index too many before it stops: with count 3 and two threads,
            // next ends at 5.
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
    // Fewer threads when no more can be had: the caller's own thread still
    // drains the queue.
    std::vector<std::thread> started;
    if (!obtained([&] { started.reserve(helpers); }))
        started.clear();
    // After a failed reserve the capacity is 0, so no helper starts and the caller does all the
    // work.
    for (unsigned t = 0; t < helpers && started.size() < started.capacity(); t++) {
        std::thread helper;
        if (!startThread(helper, [&queue] { queue.drain(); }))
            break;
        started.push_back(std::move(helper)); // within the room reserved
    }
    queue.drain();
    for (std::thread &t : started)
        t.join();
}

} // namespace xwdtool
