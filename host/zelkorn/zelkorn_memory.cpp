// Memory of the kernel stand-in: the C heap. Every block is known by its
// address and size while it lives (a table sorted by address), so that the
// host can ask how many bytes of a block lie from an address on
// (zkBlockBytesFrom): the host reads no further than the module's own
// block when it takes a row the module delivered, whatever that row's
// picture is.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "zelkorn_host.h"

namespace {

struct Block {
    uintptr_t address;
    uint32_t size;
};

// Held while the table is read or changed: a few steps of a binary search
// or a move, so a spin; the C runtime alone (no threads library).
class SpinLock {
public:
    void lock()
    {
        while (flag_.test_and_set(std::memory_order_acquire)) {
        }
    }
    void unlock() { flag_.clear(std::memory_order_release); }

private:
    std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
};

class Hold {
public:
    explicit Hold(SpinLock &lock) : lock_(lock) { lock_.lock(); }
    ~Hold() { lock_.unlock(); }
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

private:
    SpinLock &lock_;
};

struct Blocks {
    SpinLock lock;
    Block *table = nullptr; // sorted by address
    size_t count = 0, room = 0;

    // The index of the first block at or after `address`.
    size_t lowerBound(uintptr_t address) const
    {
        size_t lo = 0, hi = count;
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (table[mid].address < address)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }
    bool add(uintptr_t address, uint32_t size)
    {
        if (count == room) {
            const size_t more = room ? room * 2 : 64;
            Block *grown = static_cast<Block *>(std::realloc(table, more * sizeof(Block)));
            if (grown == nullptr)
                return false;
            table = grown;
            room = more;
        }
        const size_t at = lowerBound(address);
        std::memmove(table + at + 1, table + at, (count - at) * sizeof(Block));
        table[at] = Block{address, size};
        count++;
        return true;
    }
    void remove(uintptr_t address)
    {
        const size_t at = lowerBound(address);
        if (at < count && table[at].address == address) {
            std::memmove(table + at, table + at + 1, (count - at - 1) * sizeof(Block));
            count--;
        }
    }
};

Blocks gBlocks; // constant-initialized: no constructor runs

Blocks &blocks() { return gBlocks; }

} // namespace

extern "C" {

XWDEXPORT void *XWDCALL krnAlloc(uint32_t size)
{
    void *block = std::malloc(size ? static_cast<size_t>(size) : 1u);
    if (block == nullptr)
        return nullptr;
    Blocks &b = blocks();
    Hold hold(b.lock);
    if (!b.add(reinterpret_cast<uintptr_t>(block), size)) { // a block that cannot be known is none
        std::free(block);
        return nullptr;
    }
    return block;
}

XWDEXPORT void XWDCALL krnFree(void *block)
{
    if (block == nullptr)
        return;
    {
        Blocks &b = blocks();
        Hold hold(b.lock);
        b.remove(reinterpret_cast<uintptr_t>(block));
    }
    std::free(block);
}

XWDEXPORT uint32_t XWDCALL zkBlockBytesFrom(const void *address)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    Blocks &b = blocks();
    Hold hold(b.lock);
    size_t i = b.lowerBound(at);
    if (i < b.count && b.table[i].address == at)
        return b.table[i].size;
    if (i == 0)
        return 0;
    const Block &before = b.table[i - 1]; // the block starting before the address
    const uintptr_t end = before.address + before.size;
    return at < end ? static_cast<uint32_t>(end - at) : 0u;
}

} // extern "C"
