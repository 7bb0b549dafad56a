// The kernel operations over in-memory files: reads copy from the file's
// bytes, writes go into a buffer kept between runs, so repeated saves of
// the same size allocate nothing after the first.
#include "bench_kernel.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "module/kernel/zelkorn.h"

namespace {

constexpr uint32_t kFirstCapacity = 65536u;
constexpr uint32_t kMaxFileBytes = 0x7FFFFFFFu;
constexpr int32_t kMaxTableEntries = 256;

// A written file's bytes: grown by realloc, like a plain C buffer, so that
// growing never clears or copies more than the heap itself does.
class WriteBuffer {
public:
    WriteBuffer() = default;
    ~WriteBuffer() { std::free(bytes_); }
    WriteBuffer(const WriteBuffer &) = delete;
    WriteBuffer &operator=(const WriteBuffer &) = delete;
    WriteBuffer &operator=(WriteBuffer &&other) noexcept
    {
        std::swap(bytes_, other.bytes_);
        std::swap(capacity_, other.capacity_);
        return *this;
    }

    uint8_t *data() { return bytes_; }
    const uint8_t *data() const { return bytes_; }
    bool empty() const { return bytes_ == nullptr; }

    // Room for `end` bytes, doubling from kFirstCapacity; false when none.
    bool reserve(uint64_t end)
    {
        if (end <= capacity_)
            return true;
        uint64_t capacity = capacity_ ? capacity_ : kFirstCapacity;
        while (capacity < end)
            capacity *= 2u;
        void *p = capacity <= SIZE_MAX ? std::realloc(bytes_, static_cast<size_t>(capacity)) : nullptr;
        if (p == nullptr)
            return false;
        bytes_ = static_cast<uint8_t *>(p);
        capacity_ = capacity;
        return true;
    }

private:
    uint8_t *bytes_ = nullptr;
    uint64_t capacity_ = 0;
};

struct File {
    std::array<char, 256> name{}; // empty: a free slot
    const uint8_t *data = nullptr; // an input file's bytes (not owned)
    WriteBuffer owned;             // a written file's bytes, kept across truncation
    uint32_t size = 0;

    bool inUse() const { return name[0] != '\0'; }
    bool named(const char *n) const { return inUse() && std::strcmp(name.data(), n) == 0; }
    const uint8_t *bytes() const { return owned.empty() ? data : owned.data(); }
};

struct Handle {
    File *file = nullptr; // null: free
    uint32_t position = 0;
    bool writable = false;
};

std::array<File, 16> gFiles;
std::array<Handle, 16> gHandles;
int32_t gBlocks = 0;
std::array<uint8_t, 1024> gPaletteStore{};

File *findFile(const char *name)
{
    for (File &f : gFiles)
        if (f.named(name))
            return &f;
    return nullptr;
}

File *newFile(const char *name)
{
    for (File &f : gFiles) {
        if (!f.inUse()) {
            std::strncpy(f.name.data(), name, f.name.size() - 1);
            return &f;
        }
    }
    return nullptr;
}

Handle *handleOf(int32_t h)
{
    return h >= 0 && h < static_cast<int32_t>(gHandles.size()) && gHandles[h].file ? &gHandles[h] : nullptr;
}

} // namespace

void bkAddFile(const char *name, const uint8_t *data, uint32_t size)
{
    File *f = findFile(name);
    if (f == nullptr)
        f = newFile(name);
    if (f == nullptr)
        return;
    f->data = data;
    f->size = size;
}

const uint8_t *bkFileData(const char *name, uint32_t *size)
{
    File *f = findFile(name);
    *size = f ? f->size : 0;
    return f ? f->bytes() : nullptr;
}

void bkReset()
{
    gFiles = {};
    gHandles = {};
}

uint32_t bkOpenHandles()
{
    uint32_t n = 0;
    for (const Handle &h : gHandles)
        n += h.file != nullptr;
    return n;
}

int32_t bkLiveBlocks()
{
    return gBlocks;
}

extern "C" {

int32_t XWDCALL krnOpen(const char *fileName, int32_t flags, int32_t)
{
    if (fileName == nullptr)
        return -1;
    File *f = findFile(fileName);
    if (f == nullptr && (flags & KRN_O_CREAT))
        f = newFile(fileName);
    if (f == nullptr)
        return -1;
    if (flags & KRN_O_TRUNC) {
        if (f->owned.empty())
            f->data = nullptr;
        f->size = 0;
    }
    for (size_t h = 0; h < gHandles.size(); h++) {
        if (gHandles[h].file == nullptr) {
            gHandles[h] = Handle{f, 0, (flags & KRN_O_RDWR) != 0};
            return static_cast<int32_t>(h);
        }
    }
    return -1;
}

int32_t XWDCALL krnClose(int32_t handle)
{
    Handle *h = handleOf(handle);
    if (h == nullptr)
        return -1;
    h->file = nullptr;
    return 0;
}

int32_t XWDCALL krnRead(int32_t handle, void *buffer, uint32_t count)
{
    Handle *h = handleOf(handle);
    if (h == nullptr)
        return -1;
    const File &f = *h->file;
    uint32_t avail = h->position < f.size ? f.size - h->position : 0;
    uint32_t n = count < avail ? count : avail;
    if (n)
        std::memcpy(buffer, f.bytes() + h->position, n);
    h->position += n;
    return static_cast<int32_t>(n);
}

int32_t XWDCALL krnSeek(int32_t handle, int32_t offset, int32_t origin)
{
    Handle *h = handleOf(handle);
    if (h == nullptr || offset < 0 || origin != 0)
        return -1;
    h->position = static_cast<uint32_t>(offset);
    return offset;
}

int32_t XWDCALL krnWrite(int32_t handle, const void *buffer, uint32_t count)
{
    Handle *h = handleOf(handle);
    if (h == nullptr || !h->writable)
        return -1;
    File &f = *h->file;
    uint64_t end = static_cast<uint64_t>(h->position) + count;
    if (end > kMaxFileBytes || !f.owned.reserve(end))
        return -1;
    // Bytes skipped by a seek past the end read as zeros, even over what an
    // earlier run left in the buffer.
    if (h->position > f.size)
        std::memset(f.owned.data() + f.size, 0, h->position - f.size);
    if (count)
        std::memcpy(f.owned.data() + h->position, buffer, count);
    h->position = static_cast<uint32_t>(end);
    if (end > f.size)
        f.size = static_cast<uint32_t>(end);
    return static_cast<int32_t>(count);
}

void *XWDCALL krnAlloc(uint32_t size)
{
    void *p = std::malloc(size ? size : 1u);
    gBlocks += p != nullptr;
    return p;
}

void XWDCALL krnFree(void *block)
{
    gBlocks--;
    std::free(block);
}

// Palettes: one store, good for one load at a time; the host never reads
// it here.
KrnPalette XWDCALL krnGreyPalette(int32_t bits)
{
    return bits >= 1 && bits <= 8 ? gPaletteStore.data() : nullptr;
}

KrnPalette XWDCALL krnColorPalette(int32_t bits)
{
    return bits == 1 || bits == 4 || bits == 8 ? gPaletteStore.data() : nullptr;
}

KrnPalette XWDCALL krnPaletteFromTable(const void *table, int32_t count)
{
    if (count < 0 || count > kMaxTableEntries)
        return nullptr;
    if (count > 0)
        std::memcpy(gPaletteStore.data(), table, static_cast<size_t>(count) * 4u);
    return gPaletteStore.data();
}

int32_t XWDCALL krnSetBitmapPalette(void *, KrnPalette, int32_t)
{
    return 0;
}

} // extern "C"
