/*
 * Implements the krn functions in memory so that tests can watch and disturb them. The C entry
 * points at the end forward to one shared TestKernel, whose operations act on maps of files,
 * handles, blocks and palettes and add a CallRecord to the log. Before acting, operations that can
 * be made to fail ask shouldFail, which counts the call and looks for a fault armed for that
 * number. Misuse, such as an unknown handle or a foreign block, is added to an error list and the
 * run continues.
 */
#include "test_kernel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "module/kernel/zelkorn.h"

namespace tk {

// Built on first use, so it is ready even for code that runs during static initialisation.
TestKernel &kernel()
{
    static TestKernel instance;
    return instance;
}

// There is no default case, so compiler switch warnings can point at a Call without a name.
const char *callName(Call c)
{
    switch (c) {
    case Call::Alloc: return "krnAlloc";
    case Call::Free: return "krnFree";
    case Call::Open: return "krnOpen";
    case Call::Close: return "krnClose";
    case Call::Read: return "krnRead";
    case Call::Seek: return "krnSeek";
    case Call::Write: return "krnWrite";
    case Call::GreyPalette: return "krnGreyPalette";
    case Call::ColorPalette: return "krnColorPalette";
    case Call::PaletteFromTable: return "krnPaletteFromTable";
    case Call::SetBitmapPalette: return "krnSetBitmapPalette";
    case Call::Row: return "RowCallback";
    case Call::Prepare: return "prepareCallback";
    case Call::Fetch: return "fetchRowsCallback";
    case Call::Release: return "releaseCallback";
    }
    return "?";
}

void TestKernel::noteHostCall(Call call, const void *block, uint32_t index, int32_t result)
{
    CallRecord r{call};
    r.block = block;
    r.size = index;
    r.result = result;
    record(r);
}

// The maps hold raw pointers as keys, so the memory must be freed before the assignment discards
// them. The assignment also restores default limits, turns recording on and drops the bound
// callback.
void TestKernel::reset()
{
    for (auto &b : blocks_)
        std::free(b.first);
    for (auto &p : palettes_)
        delete[] static_cast<uint8_t *>(p.first);
    *this = TestKernel();
}

// The files are moved out first because reset would destroy them.
void TestKernel::resetKeepingFiles()
{
    std::map<std::string, std::vector<uint8_t>> files = std::move(files_);
    reset();
    files_ = std::move(files);
}

// The call log, the errors and the live objects stay. A fault on the third alloc that has already
// fired will fire again on the third alloc after this.
void TestKernel::clearCounts()
{
    for (auto &c : counts_)
        c = 0;
    allocSizes_.clear();
    setPaletteCalls_.clear();
    seeks_.clear();
}

void TestKernel::addFile(const std::string &name, std::vector<uint8_t> bytes)
{
    // Replaces earlier contents, but a cut set for this name stays in force.
    files_[name] = std::move(bytes);
}

bool TestKernel::loadFileFromDisk(const std::string &name, const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    files_[name] = std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool TestKernel::hasFile(const std::string &name) const
{
    return files_.count(name) != 0;
}

const std::vector<uint8_t> &TestKernel::file(const std::string &name) const
{
    // Gives unknown names something to refer to. The result looks like an empty file, so use
    // hasFile to tell them apart.
    static const std::vector<uint8_t> none;
    auto it = files_.find(name);
    return it == files_.end() ? none : it->second;
}

// n counts from the last reset or clearCounts, not from now: after two reads, 3 means the next
// one. Arming the same call again replaces its shortBy.
void TestKernel::failNth(Op op, uint32_t n, int32_t shortBy)
{
    faults_[{static_cast<int>(op), n}] = shortBy;
}

// Must run exactly once per operation, since each call advances the counter. A fault stays in the
// map but is passed once the counter moves on. shortBy is written only when a fault is found.
bool TestKernel::shouldFail(Op op, int32_t *shortBy)
{
    uint32_t n = ++counts_[static_cast<int>(op)];
    auto it = faults_.find({static_cast<int>(op), n});
    if (it == faults_.end())
        return false;
    if (shortBy)
        *shortBy = it->second;
    return true;
}

const PaletteObject *TestKernel::palette(const void *p) const
{
    // The cast only matches the map's key type; the pointer is never dereferenced.
    auto it = palettes_.find(const_cast<void *>(p));
    return it == palettes_.end() ? nullptr : &it->second;
}

std::string TestKernel::report() const
{
    std::ostringstream s;
    s << "live blocks " << blocks_.size() << ", live handles " << handles_.size();
    for (auto &e : errors_)
        s << "; " << e;
    return s.str();
}

int32_t TestKernel::open(const char *name, int32_t flags, int32_t permission)
{
    int32_t handle = openFile(name, flags, permission);
    CallRecord r{Call::Open};
    r.handle = handle;
    r.flags = flags;
    r.permission = permission;
    record(r);
    return handle;
}

int32_t TestKernel::openFile(const char *name, int32_t flags, int32_t permission)
{
    // Checked before anything changes, so an injected failure neither creates nor truncates the
    // file.
    if (shouldFail(Op::Open, nullptr))
        return -1;
    if (name == nullptr) {
        errors_.push_back("krnOpen with a null name");
        return -1;
    }
    Handle h;
    h.name = name;
    h.pos = openPosition_;
    h.writable = (flags & KRN_O_RDWR) != 0;
    if (flags & KRN_O_CREAT) {
        // Only reported; the file is still created.
        if (!(permission & KRN_PERM_WRITE))
            errors_.push_back("file created without write permission");
        // Indexing the map creates a missing file. An existing one keeps its contents unless
        // truncation is asked for.
        if (!files_.count(h.name) || (flags & KRN_O_TRUNC))
            files_[h.name].clear();
    } else if (!files_.count(h.name)) {
        return -1;
    }
    // Numbers count up instead of being reused after a close, so a stale handle is reported rather
    // than reaching a newer file.
    int32_t handle = nextHandle_++;
    handles_[handle] = h;
    openedTotal_++;
    return handle;
}

int32_t TestKernel::close(int32_t handle)
{
    CallRecord r{Call::Close};
    r.handle = handle;
    // The call is counted even if the handle turns out not to be open.
    r.result = shouldFail(Op::Close, nullptr) ? -1 : 0;
    if (!handles_.erase(handle)) {
        errors_.push_back("krnClose of a handle not open: " + std::to_string(handle));
        r.result = -1;
    }
    record(r);
    return r.result;
}

int32_t TestKernel::read(int32_t handle, void *buffer, uint32_t count)
{
    CallRecord r{Call::Read};
    r.block = buffer;
    r.size = count;
    r.handle = handle;
    auto at = handles_.find(handle);
    // Taken before readFile moves the position; an unknown handle is logged with 0.
    r.position = at == handles_.end() ? 0u : at->second.pos;
    r.result = readFile(handle, buffer, count);
    record(r);
    return r.result;
}

int32_t TestKernel::readFile(int32_t handle, void *buffer, uint32_t count)
{
    int32_t shortBy = 0;
    bool fail = shouldFail(Op::Read, &shortBy);
    auto it = handles_.find(handle);
    if (it == handles_.end()) {
        errors_.push_back("krnRead on a handle not open");
        return -1;
    }
    if (fail && shortBy < 0)
        return -1;
    // Handles keep a name, not the data, so several handles on one file see each other's writes.
    const std::vector<uint8_t> &data = files_[it->second.name];
    auto cut = cuts_.find(it->second.name);
    // For a 100-byte file cut at 60, a read of 20 at position 50 has 10 bytes available and
    // returns 10; a fault with shortBy 3 makes that 7.
    size_t length = cut == cuts_.end() ? data.size() : std::min(data.size(), cut->second);
    // The comparison keeps the unsigned subtraction from wrapping when the position lies past the
    // end.
    uint64_t avail = it->second.pos < length ? length - it->second.pos : 0;
    uint64_t n = count < avail ? count : avail;
    if (fail)
        n = n > (uint64_t)shortBy ? n - (uint64_t)shortBy : 0;
    if (n)
        std::memcpy(buffer, data.data() + it->second.pos, (size_t)n);
    it->second.pos += (uint32_t)n;
    return (int32_t)n;
}

int32_t TestKernel::seek(int32_t handle, int32_t offset, int32_t origin)
{
    CallRecord r{Call::Seek};
    // A negative offset is logged as its unsigned pattern, so -1 appears as 0xFFFFFFFF.
    r.size = (uint32_t)offset;
    r.handle = handle;
    r.result = seekFile(handle, offset, origin);
    record(r);
    return r.result;
}

int32_t TestKernel::seekFile(int32_t handle, int32_t offset, int32_t origin)
{
    counts_[static_cast<int>(Op::Seek)]++;
    auto it = handles_.find(handle);
    if (it == handles_.end()) {
        errors_.push_back("krnSeek on a handle not open");
        return -1;
    }
    // Logged before the offset is checked, so refused negative seeks are listed too.
    seeks_.push_back({handle, offset});
    // Another origin is reported, then the offset is still taken from the start of the file.
    if (origin != 0)
        errors_.push_back("krnSeek with origin " + std::to_string(origin));
    if (offset < 0)
        return -1;
    // A position past the end is accepted: reads there return 0 and writes extend the file.
    it->second.pos = (uint32_t)offset;
    return offset;
}

int32_t TestKernel::write(int32_t handle, const void *buffer, uint32_t count)
{
    CallRecord r{Call::Write};
    r.block = buffer;
    r.size = count;
    r.handle = handle;
    auto at = handles_.find(handle);
    r.position = at == handles_.end() ? 0u : at->second.pos;
    r.result = writeFile(handle, buffer, count);
    record(r);
    return r.result;
}

int32_t TestKernel::writeFile(int32_t handle, const void *buffer, uint32_t count)
{
    int32_t shortBy = 0;
    bool fail = shouldFail(Op::Write, &shortBy);
    auto it = handles_.find(handle);
    if (it == handles_.end()) {
        errors_.push_back("krnWrite on a handle not open");
        return -1;
    }
    if (!it->second.writable) {
        errors_.push_back("krnWrite on a read-only handle");
        return -1;
    }
    // A negative shortBy writes nothing and leaves the position alone.
    if (fail && shortBy < 0)
        return -1;
    uint32_t n = count;
    if (fail)
        n = n > (uint32_t)shortBy ? n - (uint32_t)shortBy : 0;
    std::vector<uint8_t> &data = files_[it->second.name];
    // resize fills any gap with zeros: writing 2 bytes at position 10 of a 4-byte file makes it 12
    // bytes long, with bytes 4 to 9 zero.
    if (data.size() < (size_t)it->second.pos + n)
        data.resize((size_t)it->second.pos + n);
    if (n)
        std::memcpy(data.data() + it->second.pos, buffer, n);
    it->second.pos += n;
    return (int32_t)n;
}

void *TestKernel::alloc(uint32_t size)
{
    CallRecord r{Call::Alloc};
    r.size = size;
    r.block = allocBlock(size);
    record(r);
    return const_cast<void *>(r.block);
}

void *TestKernel::allocBlock(uint32_t size)
{
    // Refused requests are listed as well, since this comes before the checks.
    allocSizes_.push_back(size);
    if (shouldFail(Op::Alloc, nullptr) || size > allocLimit_)
        return nullptr;
    // Before any memory is touched: a bound that a block would break is
    // reported while the block is still only a number.
    if (liveBytes_ + size > liveBound_ && overBound_)
        overBound_(size, liveBytes_);
    // Exactly the size asked, so the sanitizers see any access past it;
    // filled with garbage, since the contents of a block are not defined.
    void *p = std::malloc(size ? size : 1);
    if (p == nullptr)
        return nullptr;
    std::memset(p, 0xA5, size);
    // The size is kept so that free can take it off liveBytes_.
    blocks_[p] = size;
    liveBytes_ += size;
    if (liveBytes_ > peakLiveBytes_)
        peakLiveBytes_ = liveBytes_;
    return p;
}

// Logged before the lookup, so wrong frees appear in the call record too. Only blocks found in the
// map reach std::free; a null or foreign pointer becomes an error and touches no memory.
void TestKernel::free(void *block)
{
    CallRecord r{Call::Free};
    r.block = block;
    record(r);
    auto it = blocks_.find(block);
    if (it == blocks_.end()) {
        errors_.push_back(block == nullptr ? "krnFree(NULL)" : "krnFree of a block not held (double or foreign free)");
        return;
    }
    std::free(block);
    liveBytes_ -= it->second;
    blocks_.erase(it);
}

// The one-byte allocation serves only as a unique address for the caller to hold; the colours live
// in the map. Palettes last until reset.
void *TestKernel::newPalette(PaletteObject p)
{
    void *key = new uint8_t[1];
    palettes_[key] = std::move(p);
    return key;
}

void *TestKernel::greyPalette(int32_t bits)
{
    CallRecord r{Call::GreyPalette};
    r.size = (uint32_t)bits;
    r.block = makeGreyPalette(bits);
    record(r);
    return const_cast<void *>(r.block);
}

// Spreads the greys evenly from 0 to 255: 2 bits give 0, 85, 170 and 255. The range check on bits
// also keeps n - 1 above zero. The three palette makers share one fault counter.
void *TestKernel::makeGreyPalette(int32_t bits)
{
    if (shouldFail(Op::Palette, nullptr) || bits < 1 || bits > 8)
        return nullptr;
    PaletteObject p{PaletteObject::Grey, bits, {}};
    int32_t n = 1 << bits;
    for (int32_t i = 0; i < n; i++) {
        uint8_t v = (uint8_t)(i * 255 / (n - 1));
        p.entries.insert(p.entries.end(), {v, v, v, 0});
    }
    return newPalette(std::move(p));
}

void *TestKernel::colorPalette(int32_t bits)
{
    CallRecord r{Call::ColorPalette};
    r.size = (uint32_t)bits;
    r.block = makeColorPalette(bits);
    record(r);
    return const_cast<void *>(r.block);
}

void *TestKernel::makeColorPalette(int32_t bits)
{
    if (shouldFail(Op::Palette, nullptr) || (bits != 1 && bits != 4 && bits != 8))
        return nullptr;
    PaletteObject p{PaletteObject::Color, bits, {}};
    // Four bytes for each of the 2^bits entries, all zero: 4 bits give 64 bytes.
    p.entries.assign((size_t)(4u << bits), 0);
    return newPalette(std::move(p));
}

void *TestKernel::paletteFromTable(const void *table, int32_t count)
{
    CallRecord r{Call::PaletteFromTable};
    r.size = (uint32_t)count;
    r.block = makeTablePalette(table, count);
    record(r);
    return const_cast<void *>(r.block);
}

// Copies the entries, so the table may go away afterwards. With count 0 the table is not read and
// the palette is empty.
void *TestKernel::makeTablePalette(const void *table, int32_t count)
{
    if (shouldFail(Op::Palette, nullptr) || count < 0)
        return nullptr;
    PaletteObject p{PaletteObject::Table, 0, {}};
    const uint8_t *t = static_cast<const uint8_t *>(table);
    if (count > 0)
        p.entries.assign(t, t + 4 * (size_t)count);
    return newPalette(std::move(p));
}

// A null palette is accepted without an error, and an unknown one is reported but still logged.
// Nothing is written to the bitmap.
int32_t TestKernel::setBitmapPalette(void *bitmap, void *palette, int32_t count)
{
    if (palette != nullptr && !palettes_.count(palette))
        errors_.push_back("krnSetBitmapPalette with an object the kernel did not make");
    setPaletteCalls_.push_back({bitmap, palette, count});
    CallRecord r{Call::SetBitmapPalette};
    r.block = palette;
    r.size = (uint32_t)count;
    r.result = 1;
    record(r);
    return 1;
}

}  // namespace tk

extern "C" {
// These have C linkage and hold no logic of their own; counting, faults and logging all happen in
// the members they call.
int32_t XWDCALL krnOpen(const char *n, int32_t f, int32_t p) { return tk::kernel().open(n, f, p); }
int32_t XWDCALL krnClose(int32_t h) { return tk::kernel().close(h); }
int32_t XWDCALL krnRead(int32_t h, void *b, uint32_t c) { return tk::kernel().read(h, b, c); }
int32_t XWDCALL krnSeek(int32_t h, int32_t o, int32_t r) { return tk::kernel().seek(h, o, r); }
int32_t XWDCALL krnWrite(int32_t h, const void *b, uint32_t c) { return tk::kernel().write(h, b, c); }
void *XWDCALL krnAlloc(uint32_t s) { return tk::kernel().alloc(s); }
void XWDCALL krnFree(void *b) { tk::kernel().free(b); }
KrnPalette XWDCALL krnGreyPalette(int32_t b) { return tk::kernel().greyPalette(b); }
KrnPalette XWDCALL krnColorPalette(int32_t b) { return tk::kernel().colorPalette(b); }
KrnPalette XWDCALL krnPaletteFromTable(const void *t, int32_t c) { return tk::kernel().paletteFromTable(t, c); }
int32_t XWDCALL krnSetBitmapPalette(void *bm, KrnPalette p, int32_t c) { return tk::kernel().setBitmapPalette(bm, p, c); }
}
