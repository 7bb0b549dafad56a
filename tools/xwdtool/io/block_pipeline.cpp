/*
 * Gathers bytes in filling_ and passes full blocks to the work, either directly or through
 * thread_. reserve with commit, and append, both end in handBlock, which picks the way and keeps
 * the first error in error_; after that nothing more reaches the work. With a thread, two buffers
 * of equal size change places at each hand-over.
 */
#include "io/block_pipeline.h"

#include "picture/obtained.h"

#include <cstring>
#include <new>

namespace xwdtool {

void BlockPipeline::begin(size_t blockBytes, Work work, void *context)
{
    stop();
    work_ = work;
    context_ = context;
    filling_.resize(blockBytes);
    used_ = 0;
    handed_ = 0;
    threadAfterFirst_ = false;
    error_ = 0;
}

bool BlockPipeline::startThread()
{
    if (threaded())
        return true;
    // The same size as filling_, because the swap in handBlock makes this buffer the next one to
    // fill.
    if (!obtained([&] { inFlight_.resize(filling_.size()); }))
        return false; // blocks are worked on here
    return thread_.start(work_, context_);
}

void BlockPipeline::collect()
{
    const int error = thread_.finish();
    if (error_ == 0)
        error_ = error;
}

bool BlockPipeline::handBlock()
{
    if (used_ == 0)
        return error_ == 0;
    const size_t count = used_;
    used_ = 0;
    if (error_ != 0)
        return false;
    // The first block has been worked on here by now; if the thread cannot start, this block takes
    // the direct way below.
    if (++handed_ == 2 && threadAfterFirst_) {
        threadAfterFirst_ = false;
        startThread();
    }
    if (!threaded()) {
        error_ = work_(context_, filling_.data(), count);
        return error_ == 0;
    }
    // Must come before the swap: until the thread is done it still reads inFlight_, which would
    // otherwise be filled anew under it.
    collect();
    if (error_ != 0)
        return false;
    // The block just filled is the thread's until the next one is handed.
    filling_.swap(inFlight_);
    thread_.hand(inFlight_.data(), count);
    return true;
}

uint8_t *BlockPipeline::reserve(size_t count)
{
    if (error_ != 0)
        return nullptr;
    // With blocks of 100 bytes and 90 used, reserve(20) hands on a short block of 90 and starts
    // again at 0.
    if (filling_.size() - used_ < count && !handBlock())
        return nullptr;
    return filling_.data() + used_;
}

bool BlockPipeline::commit(size_t count)
{
    used_ += count;
    return used_ < filling_.size() ? error_ == 0 : handBlock();
}

bool BlockPipeline::append(const uint8_t *bytes, size_t count)
{
    while (count > 0) {
        if (error_ != 0)
            return false;
        const size_t room = filling_.size() - used_;
        const size_t n = count < room ? count : room;
        std::memcpy(filling_.data() + used_, bytes, n);
        bytes += n;
        count -= n;
        if (!commit(n))
            return false;
    }
    return error_ == 0;
}

int BlockPipeline::finish()
{
    handBlock();
    if (threaded())
        collect();
    return error_;
}

void BlockPipeline::stop()
{
    thread_.stop();
    used_ = 0;
    filling_.clear();
    filling_.shrink_to_fit();
    inFlight_.clear();
    inFlight_.shrink_to_fit();
}

} // namespace xwdtool
