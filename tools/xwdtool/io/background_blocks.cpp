/*
 * Runs a work function on a second thread, with `busy` as the token of the hand-over: hand sets it
 * under the lock, the thread clears it when done, and waitIdle holds the caller until then. hand
 * and finish go straight through shared_, so they may be called only between a start that returned
 * true and stop. The first error stays in Shared, and blocks handed after it are marked done
 * without calling the work.
 */
#include "io/background_blocks.h"

#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "io/threads.h"

namespace xwdtool {

// What the two threads share, under `lock`: the block handed over (`busy`
// until the thread is done with it), the end, and the first error.
struct BackgroundBlocks::Shared {
    Work job = nullptr;
    void *context = nullptr;
    const uint8_t *bytes = nullptr;
    size_t count = 0;
    bool busy = false;
    bool quit = false;
    int error = 0;
    std::mutex lock;
    std::condition_variable changed;
    std::thread thread;

    void run()
    {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            changed.wait(hold, [this] { return busy || quit; });
            // Looked at before `quit` matters, so a block already handed over is still worked on
            // before the thread ends.
            if (!busy)
                return;
            if (error == 0) {
                // The work runs without the lock; `busy` keeps the caller from changing bytes and
                // count meanwhile.
                hold.unlock();
                const int e = job(context, bytes, count);
                hold.lock();
                error = e;
            }
            busy = false;
            changed.notify_all();
        }
    }

    void waitIdle()
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [this] { return !busy; });
    }
};

bool BackgroundBlocks::start(Work work, void *context)
{
    Shared *s = new (std::nothrow) Shared;
    if (s == nullptr)
        return false;
    s->job = work;
    s->context = context;
    if (!startThread(s->thread, [s] { s->run(); })) {
        delete s;
        return false;
    }
    shared_ = s;
    running_ = true;
    return true;
}

void BackgroundBlocks::hand(const uint8_t *bytes, size_t count)
{
    if (inFlight_)
        shared_->waitIdle();
    {
        std::lock_guard<std::mutex> hold(shared_->lock);
        shared_->bytes = bytes;
        shared_->count = count;
        shared_->busy = true;
    }
    inFlight_ = true;
    shared_->changed.notify_all();
}

int BackgroundBlocks::finish()
{
    if (inFlight_) {
        shared_->waitIdle();
        inFlight_ = false;
    }
    std::lock_guard<std::mutex> hold(shared_->lock);
    return shared_->error;
}

void BackgroundBlocks::stop()
{
    if (!running_)
        return;
    shared_->waitIdle();
    inFlight_ = false;
    {
        std::lock_guard<std::mutex> hold(shared_->lock);
        shared_->quit = true;
    }
    shared_->changed.notify_all();
    // The thread uses Shared until run returns, so it is joined before the delete.
    shared_->thread.join();
    delete shared_;
    shared_ = nullptr;
    running_ = false;
}

} // namespace xwdtool
