// A thread of its own that works on one handed block at a time (a strip
// compressed, or a BlockPipeline's block written out or its rows
// converted), so that the next block is filled while the last one is
// handled: one block is in flight at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xwdtool {

class BackgroundBlocks {
public:
    // What the thread does with a block: 0 when done, else an error number
    // (after which later blocks are passed over).
    typedef int (*Work)(void *context, const uint8_t *bytes, size_t count);

    BackgroundBlocks() = default;
    ~BackgroundBlocks() { stop(); }
    BackgroundBlocks(const BackgroundBlocks &) = delete;
    BackgroundBlocks &operator=(const BackgroundBlocks &) = delete;

    // Starts the thread; false when it cannot (the caller then works on
    // its blocks itself).
    bool start(Work work, void *context);
    bool running() const { return running_; }
    // Waits for the block in flight, then hands over `count` bytes at
    // `bytes`, which stay untouched until the next call of hand or finish.
    void hand(const uint8_t *bytes, size_t count);
    // Waits for the block in flight. The first error the work returned, or 0.
    int finish();
    // Ends the thread (after the block in flight).
    void stop();

    struct Shared;

private:
    Shared *shared_ = nullptr;
    bool running_ = false;
    bool inFlight_ = false;
};

} // namespace xwdtool
