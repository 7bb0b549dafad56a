// The test kernel: the eleven kernel operations over in-memory files,
// with fault injection and accounting of every block, handle and palette,
// and a record of every call in the order it was made (the harnesses add
// their host callbacks to it). One instance per process (the operations
// are free functions); tests reset it before use and check it is clean
// afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tk {

enum class Op { Alloc, Open, Read, Write, Seek, Palette, Close, Count };

struct PaletteObject {
    enum Kind { Grey, Color, Table } kind;
    int32_t bits;                  // Grey/Color
    std::vector<uint8_t> entries;  // 4 bytes each: blue, green, red, 0
};

// One entry of the call record: a kernel operation, or a host callback
// that a harness noted.
enum class Call {
    Alloc, Free, Open, Close, Read, Seek, Write,
    GreyPalette, ColorPalette, PaletteFromTable, SetBitmapPalette,
    Row,                      // the load's RowCallback
    Prepare, Fetch, Release,  // the save callbacks
};

struct CallRecord {
    Call call;
    // Alloc: the block granted (null: refused). Free: the block. Read,
    // Write: the buffer. Palettes: the object made (null: refused).
    // SetBitmapPalette: the palette. Row: the row data.
    const void *block = nullptr;
    // Alloc: bytes asked. Read, Write: bytes asked. Seek: the offset.
    // Grey/ColorPalette: bits. PaletteFromTable, SetBitmapPalette: count.
    // Row, Fetch: the row index.
    uint32_t size = 0;
    int32_t handle = -1;      // Open: the handle made (-1: refused); Close, Read, Seek, Write: the handle
    int32_t result = 0;       // Close, Read, Seek, Write and the callbacks: what they returned
    uint32_t position = 0;    // Read, Write: the file position before
    int32_t flags = 0;        // Open: the flags asked
    int32_t permission = 0;   // Open: the permission asked
};

const char *callName(Call c);

struct SetPaletteCall {
    void *bitmap;
    void *palette;
    int32_t count;
};

class TestKernel {
public:
    // Forget everything: files, faults, counters, live objects.
    void reset();
    // The same, but the files stay (uncut).
    void resetKeepingFiles();

    // Files live in memory under their name. Files that are not registered
    // fail to open for reading.
    void addFile(const std::string &name, std::vector<uint8_t> bytes);
    bool loadFileFromDisk(const std::string &name, const std::string &path);
    bool hasFile(const std::string &name) const;
    const std::vector<uint8_t> &file(const std::string &name) const;
    // Reads of the file see only its first `length` bytes, as if it ended
    // there; file() still gives every byte. Cutting it elsewhere later
    // costs nothing, unlike a copy per length.
    void cutFile(const std::string &name, size_t length) { cuts_[name] = length; }

    // Fail the n-th call (1-based) of an operation. A failed read or write
    // returns `shortBy` bytes fewer than asked (at least 0); -1 returns -1.
    // A failed alloc, open or palette returns null / -1. A failed close
    // returns -1 and still releases the handle, as a close that reports a
    // deferred write error does.
    void failNth(Op op, uint32_t n, int32_t shortBy = 1);
    // Refuse every krnAlloc above this size (default 512 MiB), as a real
    // 32-bit kernel would.
    void setAllocLimit(uint32_t bytes) { allocLimit_ = bytes; }
    // Called by krnAlloc, before any memory is allocated or touched, when
    // granting `size` bytes would make the bytes held at once exceed
    // `bound`; gets the request and the bytes held before it. A request
    // refused anyway (a fault, above the size limit) is not held and does
    // not count. When the callback returns, the block is granted.
    using OverBound = std::function<void(uint32_t size, uint64_t liveBefore)>;
    void setLiveBytesBound(uint64_t bound, OverBound onOverBound)
    {
        liveBound_ = bound;
        overBound_ = std::move(onOverBound);
    }
    // Bytes of the blocks held now, and the most held at once since reset.
    uint64_t liveBytes() const { return liveBytes_; }
    uint64_t peakLiveBytes() const { return peakLiveBytes_; }
    // The record of calls is kept unless switched off (it is on after reset).
    void setRecording(bool on) { recording_ = on; }
    const std::vector<CallRecord> &calls() const { return calls_; }
    // A host callback, noted in the record by a harness.
    void noteHostCall(Call call, const void *block = nullptr, uint32_t index = 0, int32_t result = 0);
    // Handles start here (0 by default: 0 is a valid handle).
    void setFirstHandle(int32_t h) { nextHandle_ = h; }
    // Where a newly opened handle stands (0 by default), whether it read
    // or created the file: the module must not rely on it, and seeks.
    void setOpenPosition(uint32_t position) { openPosition_ = position; }

    uint32_t count(Op op) const { return counts_[static_cast<int>(op)]; }
    // Start counting calls (and so the n of failNth) afresh; faults armed
    // before stay armed against the new counts.
    void clearCounts();
    const std::vector<uint32_t> &allocSizes() const { return allocSizes_; }
    const std::vector<SetPaletteCall> &setPaletteCalls() const { return setPaletteCalls_; }
    const std::vector<std::pair<int32_t, int32_t>> &seeks() const { return seeks_; }  // (handle, offset)
    const PaletteObject *palette(const void *p) const;

    size_t liveBlocks() const { return blocks_.size(); }
    size_t liveHandles() const { return handles_.size(); }
    size_t openedHandles() const { return openedTotal_; }
    const std::vector<std::string> &errors() const { return errors_; }
    // True when nothing obtained is still held and nothing went wrong.
    bool clean() const { return errors_.empty() && blocks_.empty() && handles_.empty(); }
    std::string report() const;

    // Kernel operations (called by the C entry points).
    int32_t open(const char *name, int32_t flags, int32_t permission);
    int32_t close(int32_t handle);
    int32_t read(int32_t handle, void *buffer, uint32_t count);
    int32_t seek(int32_t handle, int32_t offset, int32_t origin);
    int32_t write(int32_t handle, const void *buffer, uint32_t count);
    void *alloc(uint32_t size);
    void free(void *block);
    void *greyPalette(int32_t bits);
    void *colorPalette(int32_t bits);
    void *paletteFromTable(const void *table, int32_t count);
    int32_t setBitmapPalette(void *bitmap, void *palette, int32_t count);

private:
    struct Handle {
        std::string name;
        uint32_t pos = 0;
        bool writable = false;
    };
    bool shouldFail(Op op, int32_t *shortBy);
    // The operations themselves; the public ones record each call.
    int32_t openFile(const char *name, int32_t flags, int32_t permission);
    int32_t readFile(int32_t handle, void *buffer, uint32_t count);
    int32_t seekFile(int32_t handle, int32_t offset, int32_t origin);
    int32_t writeFile(int32_t handle, const void *buffer, uint32_t count);
    void *allocBlock(uint32_t size);
    void *makeGreyPalette(int32_t bits);
    void *makeColorPalette(int32_t bits);
    void *makeTablePalette(const void *table, int32_t count);
    void *newPalette(PaletteObject p);
    void record(const CallRecord &r)
    {
        if (recording_)
            calls_.push_back(r);
    }

    std::map<std::string, std::vector<uint8_t>> files_;
    std::map<std::string, size_t> cuts_;
    std::map<int32_t, Handle> handles_;
    std::map<void *, uint32_t> blocks_;
    std::map<void *, PaletteObject> palettes_;
    std::map<std::pair<int, uint32_t>, int32_t> faults_;
    uint32_t counts_[static_cast<int>(Op::Count)] = {};
    std::vector<uint32_t> allocSizes_;
    std::vector<SetPaletteCall> setPaletteCalls_;
    std::vector<std::pair<int32_t, int32_t>> seeks_;
    std::vector<std::string> errors_;
    std::vector<CallRecord> calls_;
    bool recording_ = true;
    uint64_t liveBytes_ = 0, peakLiveBytes_ = 0;
    uint64_t liveBound_ = UINT64_MAX;
    OverBound overBound_;
    uint32_t allocLimit_ = 512u << 20;
    int32_t nextHandle_ = 0;
    uint32_t openPosition_ = 0;
    size_t openedTotal_ = 0;
};

TestKernel &kernel();

}  // namespace tk
