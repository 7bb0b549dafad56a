// Blocks of bytes on their way to a piece of work (written to a descriptor,
// or their rows converted and written): the bytes are gathered here into a
// block, and each full block is handed whole to the work. Once a thread of
// its own is started the work runs there, so that the next block fills
// while the last one is worked on (one block in flight at a time); until
// then, or when no thread can be had, each block is worked on here as it
// fills. RowPipeline and OutputFile both send their blocks this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "io/background_blocks.h"

namespace xwdtool {

class BlockPipeline {
public:
    // What is done with a block: 0 when done, else an error number (after
    // which later blocks are passed over).
    typedef BackgroundBlocks::Work Work;

    BlockPipeline() = default;
    ~BlockPipeline() { stop(); }
    BlockPipeline(const BlockPipeline &) = delete;
    BlockPipeline &operator=(const BlockPipeline &) = delete;

    // Blocks of `blockBytes` (more than 0) for `work`; the block's memory
    // is had here (std::bad_alloc when it cannot be).
    void begin(size_t blockBytes, Work work, void *context);
    // From the next block on, blocks go to a thread of their own. False
    // when one cannot be had: they are then worked on here.
    bool startThread();
    // Starts the thread once the first block has been worked on here, so
    // that what fits in one block costs no thread.
    void startThreadAfterFirstBlock() { threadAfterFirst_ = true; }
    bool threaded() const { return thread_.running(); }
    // Blocks handed to the work so far.
    uint64_t blocksHanded() const { return handed_; }

    // Room for `count` bytes (at most the block's size) at the end of the
    // block, the block handed on first when it has less; null once the
    // work has failed. commit() counts what was filled in, and hands the
    // block on when it is full.
    uint8_t *reserve(size_t count);
    bool commit(size_t count);
    // Appends `count` bytes, handing on every block they fill; false once
    // the work has failed.
    bool append(const uint8_t *bytes, size_t count);

    // Hands on what is gathered and waits for the work. The first error
    // the work returned, or 0.
    int finish();
    // The first error known so far (on the thread, known once the block in
    // flight is waited for).
    int error() const { return error_; }
    // Ends the thread (after the block in flight) and lets the blocks' memory
    // go; what is gathered and not handed on is dropped.
    void stop();

private:
    bool handBlock();
    // Waits for the block in flight and takes its outcome.
    void collect();

    Work work_ = nullptr;
    void *context_ = nullptr;
    std::vector<uint8_t> filling_, inFlight_;
    size_t used_ = 0;
    uint64_t handed_ = 0;
    bool threadAfterFirst_ = false;
    int error_ = 0;
    BackgroundBlocks thread_;
};

} // namespace xwdtool
