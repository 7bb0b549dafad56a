/*
 * Runs job(0) to job(count - 1) on the calling thread and up to threads - 1 helpers, which draw
 * indexes from one shared counter, so jobs may finish in a different order. The queue lives on the
 * caller's stack, so the helpers must end before the call returns.
 */
#include "parallel_for.h"

#include <atomic>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <thread>
#endif

namespace xwdtool {

namespace {

struct WorkQueue {
    unsigned count;
    std::atomic<unsigned> next{0};
    const std::function<void(unsigned)> *job;

    void drain()
    {
        for (;;) {
            // Each index is drawn once: with count 3 and two threads, 0, 1 and 2 run jobs, while 3
            // and 4 end the loops.
            unsigned i = next.fetch_add(1);
            if (i >= count)
                return;
            (*job)(i);
        }
    }
};

#if defined(_WIN32)
DWORD WINAPI drainQueue(LPVOID queue)
{
    ((WorkQueue *)queue)->drain();
    return 0;
}
#endif

} // namespace

void parallelFor(unsigned count, unsigned threads, const std::function<void(unsigned)> &job)
{
    WorkQueue queue;
    queue.count = count;
    queue.job = &job;
    // Eight threads for three jobs become three, hence two helpers.
    if (threads > count)
        threads = count;
    if (threads <= 1) {
        queue.drain();
        return;
    }
    unsigned helpers = threads - 1;
#if defined(_WIN32)
    std::vector<HANDLE> started;
    for (unsigned t = 0; t < helpers; t++) {
        HANDLE h = CreateThread(NULL, 0, drainQueue, &queue, 0, NULL);
        if (h != NULL)
            started.push_back(h);
    }
    queue.drain();
    for (HANDLE h : started) {
        WaitForSingleObject(h, INFINITE);
        CloseHandle(h);
    }
#else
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
#endif
}

} // namespace xwdtool
