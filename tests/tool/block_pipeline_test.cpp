// BlockPipeline, the tool's one way of sending blocks to a piece of work
// (RowPipeline's rows, OutputFile's writes): every byte reaches the work
// once, in order, in whole blocks, whether the work runs here, on a thread
// from the first block, or on one from the second; the block in flight is
// never the one being filled; and the first error stops the blocks after it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "io/block_pipeline.h"

namespace {

using xwdtool::BlockPipeline;

const size_t BLOCK = 64;

// What the work saw, block by block. With `slow`, each block is held for a
// while and checked unchanged afterwards (the filling goes on meanwhile).
struct Seen {
    std::mutex lock;
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<std::thread::id> threads;
    bool slow = false;
    size_t failAtBlock = 0; // 1-based; 0 never
    int failWith = 0;
    bool changedUnderWork = false;

    static int work(void *context, const uint8_t *bytes, size_t count)
    {
        Seen *s = (Seen *)context;
        std::vector<uint8_t> copy(bytes, bytes + count);
        if (s->slow)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard<std::mutex> hold(s->lock);
        if (std::memcmp(copy.data(), bytes, count) != 0)
            s->changedUnderWork = true;
        s->blocks.push_back(copy);
        s->threads.push_back(std::this_thread::get_id());
        return s->blocks.size() == s->failAtBlock ? s->failWith : 0;
    }
};

std::vector<uint8_t> pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = (uint8_t)(i * 7u + i / 251u);
    return v;
}

enum class Start { Here, ThreadNow, ThreadAfterFirst };

void startAs(BlockPipeline &p, Start how)
{
    if (how == Start::ThreadNow) {
        ASSERT_TRUE(p.startThread());
    }
    if (how == Start::ThreadAfterFirst)
        p.startThreadAfterFirstBlock();
}

TEST(BlockPipeline, EveryByteArrivesOnceInOrderInWholeBlocks)
{
    struct Case {
        const char *name;
        Start start;
        std::vector<size_t> pieces; // appended one after another
        bool throughReserve;        // reserve/commit instead of append
    };
    const Case cases[] = {
        {"nothing", Start::ThreadNow, {}, false},
        {"less than a block, here", Start::Here, {5, 9}, false},
        {"less than a block, on a thread", Start::ThreadNow, {5, 9}, false},
        {"exactly one block after first", Start::ThreadAfterFirst, {BLOCK}, false},
        {"pieces across blocks, here", Start::Here, {1, 7, BLOCK, 3 * BLOCK + 5, 63, 2}, false},
        {"pieces across blocks, on a thread", Start::ThreadNow, {1, 7, BLOCK, 3 * BLOCK + 5, 63, 2}, false},
        {"pieces across blocks, after first", Start::ThreadAfterFirst, {1, 7, BLOCK, 3 * BLOCK + 5, 63, 2}, false},
        {"rows of 24 reserved, on a thread", Start::ThreadNow, std::vector<size_t>(40, 24), true},
        {"rows of 24 reserved, after first", Start::ThreadAfterFirst, std::vector<size_t>(40, 24), true},
        {"whole blocks reserved, on a thread", Start::ThreadNow, std::vector<size_t>(9, BLOCK), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        size_t total = 0;
        for (size_t n : c.pieces)
            total += n;
        const std::vector<uint8_t> input = pattern(total);
        Seen seen;
        seen.slow = c.start != Start::Here;
        BlockPipeline p;
        p.begin(BLOCK, &Seen::work, &seen);
        startAs(p, c.start);
        size_t at = 0;
        for (size_t n : c.pieces) {
            if (c.throughReserve) {
                uint8_t *room = p.reserve(n);
                ASSERT_NE(room, nullptr);
                std::memcpy(room, input.data() + at, n);
                ASSERT_TRUE(p.commit(n));
            } else {
                ASSERT_TRUE(p.append(input.data() + at, n));
            }
            at += n;
        }
        ASSERT_EQ(p.finish(), 0);
        p.stop();

        std::vector<uint8_t> joined;
        for (size_t i = 0; i < seen.blocks.size(); i++) {
            const std::vector<uint8_t> &b = seen.blocks[i];
            EXPECT_FALSE(b.empty()) << "block " << i;
            // A block goes on full, but the last; rows never straddle two.
            const size_t whole = c.throughReserve ? BLOCK - BLOCK % c.pieces[0] : BLOCK;
            if (i + 1 < seen.blocks.size()) {
                EXPECT_EQ(b.size(), whole) << "block " << i;
            }
            joined.insert(joined.end(), b.begin(), b.end());
        }
        EXPECT_EQ(joined, input);
        EXPECT_EQ(p.blocksHanded(), seen.blocks.size());
        EXPECT_FALSE(seen.changedUnderWork) << "the block in flight was filled again";
        // Where the work ran: here, on another thread, or the first block
        // here and the rest on another thread.
        for (size_t i = 0; i < seen.threads.size(); i++) {
            const bool here = seen.threads[i] == std::this_thread::get_id();
            const bool expectHere = c.start == Start::Here || (c.start == Start::ThreadAfterFirst && i == 0);
            EXPECT_EQ(here, expectHere) << "block " << i;
        }
    }
}

TEST(BlockPipeline, TheFirstErrorStopsTheBlocksAfterIt)
{
    for (Start start : {Start::Here, Start::ThreadNow, Start::ThreadAfterFirst}) {
        SCOPED_TRACE((int)start);
        Seen seen;
        seen.failAtBlock = 2;
        seen.failWith = 28; // ENOSPC's number here; any number is passed on
        BlockPipeline p;
        p.begin(BLOCK, &Seen::work, &seen);
        startAs(p, start);
        const std::vector<uint8_t> input = pattern(10 * BLOCK);
        bool refused = false;
        for (size_t at = 0; at < input.size() && !refused; at += 16)
            refused = !p.append(input.data() + at, 16);
        EXPECT_TRUE(refused) << "appending goes on failing once the work failed";
        EXPECT_EQ(p.finish(), 28);
        EXPECT_EQ(p.error(), 28);
        EXPECT_EQ(p.reserve(1), nullptr);
        EXPECT_FALSE(p.append(input.data(), 1));
        EXPECT_EQ(p.finish(), 28) << "the first error is kept";
        p.stop();
        // The failing block was the last the work saw: none after it.
        EXPECT_EQ(seen.blocks.size(), 2u);
    }
}

TEST(BlockPipeline, BeginsAgainAfterStop)
{
    Seen seen;
    seen.failAtBlock = 1;
    seen.failWith = 5;
    BlockPipeline p;
    p.begin(BLOCK, &Seen::work, &seen);
    ASSERT_TRUE(p.startThread());
    const std::vector<uint8_t> input = pattern(3 * BLOCK);
    p.append(input.data(), input.size());
    EXPECT_EQ(p.finish(), 5);
    // A new beginning forgets the error and the thread.
    seen.failAtBlock = 0;
    seen.blocks.clear();
    p.begin(BLOCK, &Seen::work, &seen);
    EXPECT_FALSE(p.threaded());
    EXPECT_TRUE(p.append(input.data(), input.size()));
    EXPECT_EQ(p.finish(), 0);
    EXPECT_EQ(seen.blocks.size(), 3u);
}

} // namespace
