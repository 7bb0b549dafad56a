// Files of the kernel stand-in: the kernel's open flags carried out with
// the platform's own descriptors, and reads served from read-ahead
// windows.
//
// A reader of a Z dump asks for one row after another, each a few KiB: a
// sequential stream. Readers of bit-plane dumps fetch, for every image
// row, one short row of each plane, the planes lying a whole plane apart
// in the file: a seek and a short read per plane per row. Each handle
// opened by krnOpen therefore keeps its own position and up to kWindows
// windows of the file, one per region recently read; a seek only moves the
// position, and a read that falls inside a window is a copy. A window
// filled while at most one other holds anything (a stream, and the byte a
// reader checks first) holds 1 MiB, so that a stream costs one read call
// per MiB; one filled while more regions are read at once (the planes of an
// XY dump) holds 32 KiB, so that the windows of 32 planes together stay
// within a processor's second-level cache and each short read copies from
// there. A window that is refilled takes the size the moment asks for, so
// what a handle holds stays at a few MiB. Windows are filled by reading the file into
// memory of their own, never by mapping it: a file that another process
// truncates while it is read then ends early (a short read, which the
// reader reports) instead of raising SIGBUS in the middle of a copy. A read
// that misses refills the window that ended where it starts (the same
// region, moving on) or else the one used least recently. Reads of at
// least kDirectBytes go straight to the file. Writes go straight to the
// file at the handle's position and drop the windows they overlap, so any
// mix of seeks, reads and writes on one handle sees what the plain file
// would show. Handles are meant to be closed by krnClose, whose result is
// the close's own; writes made to the same file through other handles are
// not seen by a handle's windows.
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#if defined(_WIN32)
#include <io.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "zelkorn_host.h"

namespace {

constexpr uint32_t kLargeWindowBytes = 1u << 20;
constexpr uint32_t kSmallWindowBytes = 1u << 15;
constexpr uint32_t kStreamRegions = 2u;            // windows holding data, the refilled one included, for large ones
constexpr uint32_t kWindows = 32u;                 // regions per handle: one per plane of a 32-plane dump
constexpr uint32_t kDirectBytes = 1u << 18;        // reads at least this long bypass the windows
constexpr int32_t kMaxBufferedHandles = 1024;      // higher descriptors work unbuffered
constexpr uint32_t kMaxPosition = 0x7FFFFFFFu;
constexpr uint32_t kMaxTransfer = 0x40000000u;     // bytes handed to one read or write call

static_assert(kDirectBytes <= kLargeWindowBytes && kSmallWindowBytes <= kLargeWindowBytes,
              "a window is large or small");
static_assert(kMaxTransfer <= kMaxPosition, "one transfer stays within an int");

// The platform's descriptors.
namespace os {
#if defined(_WIN32)
int open(const char *name, int flags, int mode) { return ::_open(name, flags, mode); }
int close(int fd) { return ::_close(fd); }
int read(int fd, void *p, uint32_t n) { return ::_read(fd, p, n); }
int write(int fd, const void *p, uint32_t n) { return ::_write(fd, p, n); }
long seek(int fd, long offset, int whence) { return ::_lseek(fd, offset, whence); }
#else
int open(const char *name, int flags, int mode) { return ::open(name, flags, mode); }
int close(int fd) { return ::close(fd); }
int read(int fd, void *p, uint32_t n) { return static_cast<int>(::read(fd, p, n)); }
int write(int fd, const void *p, uint32_t n) { return static_cast<int>(::write(fd, p, n)); }
long seek(int fd, long offset, int whence) { return static_cast<long>(::lseek(fd, offset, whence)); }
#endif
} // namespace os

int platformOpenFlags(int32_t flags)
{
    int out = (flags & KRN_O_RDWR) ? O_RDWR : O_RDONLY;
#if defined(_WIN32)
    if (flags & KRN_O_BINARY)
        out |= O_BINARY;
#endif
    if (flags & KRN_O_TRUNC)
        out |= O_TRUNC;
    if (flags & KRN_O_CREAT)
        out |= O_CREAT;
#if !defined(_WIN32)
    out |= O_CLOEXEC;
#endif
    return out;
}

int platformPermission(int32_t permission)
{
#if defined(_WIN32)
    int mode = _S_IREAD;
    if (permission & KRN_PERM_WRITE)
        mode |= _S_IWRITE;
#else
    // Files are always readable, as on the host's own platform; the write
    // bit decides whether they are writable. The umask applies.
    int mode = 0444;
    if (permission & KRN_PERM_WRITE)
        mode |= 0222;
#endif
    return mode;
}

// The descriptor's own read and write: as many bytes as asked unless the
// file ends or fails; -1 when it fails before any byte.
template <typename Bytes, typename Transfer>
int32_t transferAll(Bytes *p, uint32_t count, Transfer transfer)
{
    uint32_t done = 0;
    while (done < count) {
        uint32_t chunk = count - done;
        if (chunk > kMaxTransfer)
            chunk = kMaxTransfer;
        int n = transfer(p + done, chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return done ? static_cast<int32_t>(done) : -1;
        }
        if (n == 0)
            break;
        done += static_cast<uint32_t>(n);
    }
    return static_cast<int32_t>(done);
}

int32_t readDescriptor(int32_t fd, uint8_t *p, uint32_t count)
{
    return transferAll(p, count, [fd](uint8_t *at, uint32_t n) { return os::read(fd, at, n); });
}

// The system's error of this thread's last write or close that failed
// (errno; on Windows the system's own error code, which the C library's
// errno words more vaguely), until zkTakeWriteError takes it. Per thread,
// as each thread of a host writes files of its own.
#if defined(_WIN32)
LONG volatile gErrorSlot = -1; // a TLS index, made at first use

DWORD errorSlot()
{
    const LONG slot = gErrorSlot;
    if (slot != -1)
        return static_cast<DWORD>(slot);
    const DWORD made = TlsAlloc();
    if (made == TLS_OUT_OF_INDEXES)
        return made;
    const LONG was = InterlockedCompareExchange(&gErrorSlot, static_cast<LONG>(made), -1);
    if (was == -1)
        return made;
    TlsFree(made);
    return static_cast<DWORD>(was);
}

uint32_t systemErrorNow() { return static_cast<uint32_t>(GetLastError()); }
uint32_t nothingWritten() { return ERROR_DISK_FULL; }

void keepWriteError(uint32_t error)
{
    const DWORD slot = errorSlot();
    if (slot != TLS_OUT_OF_INDEXES)
        TlsSetValue(slot, reinterpret_cast<void *>(static_cast<uintptr_t>(error)));
}

uint32_t takeWriteError()
{
    const DWORD slot = errorSlot();
    if (slot == TLS_OUT_OF_INDEXES)
        return 0;
    const uint32_t error = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(TlsGetValue(slot)));
    TlsSetValue(slot, nullptr);
    return error;
}

void clearSystemError() { SetLastError(0); }
#else
thread_local uint32_t tWriteError = 0;

uint32_t systemErrorNow() { return static_cast<uint32_t>(errno); }
uint32_t nothingWritten() { return ENOSPC; }
void keepWriteError(uint32_t error) { tWriteError = error; }

uint32_t takeWriteError()
{
    const uint32_t error = tWriteError;
    tWriteError = 0;
    return error;
}

void clearSystemError() { errno = 0; }
#endif

// Keeps the system's error of the write or close that just failed (a
// write that wrote nothing and failed nothing counts as a full disk).
void noteFailedWrite()
{
    const uint32_t error = systemErrorNow();
    keepWriteError(error != 0 ? error : nothingWritten());
}

int32_t writeDescriptor(int32_t fd, const uint8_t *p, uint32_t count)
{
    clearSystemError();
    const int32_t done = transferAll(p, count, [fd](const uint8_t *at, uint32_t n) { return os::write(fd, at, n); });
    if (done != static_cast<int32_t>(count))
        noteFailedWrite();
    return done;
}

int32_t seekDescriptor(int32_t fd, int32_t offset, int32_t origin)
{
    int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    long pos = os::seek(fd, static_cast<long>(offset), whence);
    return pos < 0 ? -1 : static_cast<int32_t>(pos);
}

// The bytes of one window, from the C heap at first use; released with it.
class WindowBytes {
public:
    WindowBytes() = default;
    ~WindowBytes() { std::free(bytes_); }
    WindowBytes(const WindowBytes &) = delete;
    WindowBytes &operator=(const WindowBytes &) = delete;

    // The window's `capacity` bytes (those it had when they are as many),
    // or null when they cannot be had.
    uint8_t *obtain(uint32_t capacity)
    {
        if (bytes_ != nullptr && capacity_ != capacity) {
            std::free(bytes_);
            bytes_ = nullptr;
        }
        if (bytes_ == nullptr) {
            bytes_ = static_cast<uint8_t *>(std::malloc(capacity));
            capacity_ = bytes_ ? capacity : 0u;
        }
        return bytes_;
    }
    const uint8_t *get() const { return bytes_; }
    uint32_t capacity() const { return capacity_; }

private:
    uint8_t *bytes_ = nullptr;
    uint32_t capacity_ = 0;
};

// A region of the file held in memory: [start, start + length).
struct Window {
    WindowBytes data;
    uint32_t start = 0;
    uint32_t length = 0; // 0: holds nothing
    uint32_t lastUse = 0;

    bool holdsAnything() const { return length != 0u; }
    uint32_t end() const { return start + length; }
    bool holds(uint32_t position) const { return holdsAnything() && position >= start && position - start < length; }
    bool overlaps(uint32_t from, uint32_t count) const
    {
        return holdsAnything() && from < end() && start < from + count;
    }
};

// The state of one descriptor opened by krnOpen: the handle's position,
// where the descriptor itself is, and the windows.
class BufferedFile {
public:
    explicit BufferedFile(int32_t fd) : fd_(fd) {}
    BufferedFile(const BufferedFile &) = delete;
    BufferedFile &operator=(const BufferedFile &) = delete;

    int32_t read(uint8_t *p, uint32_t count);
    int32_t write(const uint8_t *p, uint32_t count);
    int32_t seek(int32_t offset, int32_t origin);

private:
    bool syncDescriptor();
    Window *windowHolding(uint32_t position);
    Window &windowToRefill(uint32_t position);
    int refill(Window &w);
    void dropWindowsOver(uint32_t start, uint32_t count);

    int32_t fd_;
    uint32_t position_ = 0;   // the handle's position
    uint32_t osPosition_ = 0; // the descriptor's, when osKnown_
    bool osKnown_ = true;     // a new descriptor is at 0
    uint32_t clock_ = 0;
    uint32_t lastHit_ = 0;
    Window windows_[kWindows];
};

// Puts the descriptor where the handle is.
bool BufferedFile::syncDescriptor()
{
    if (osKnown_ && osPosition_ == position_)
        return true;
    if (seekDescriptor(fd_, static_cast<int32_t>(position_), 0) != static_cast<int32_t>(position_)) {
        osKnown_ = false;
        return false;
    }
    osPosition_ = position_;
    osKnown_ = true;
    return true;
}

// The window holding `position`, looked for from the one after the last hit.
Window *BufferedFile::windowHolding(uint32_t position)
{
    for (uint32_t n = 1; n <= kWindows; n++) {
        uint32_t i = (lastHit_ + n) % kWindows;
        Window &w = windows_[i];
        if (w.holds(position)) {
            lastHit_ = i;
            w.lastUse = ++clock_;
            return &w;
        }
    }
    return nullptr;
}

// The window to refill for a read at `position`: the one ending there, else
// the first empty one, else the one used least recently.
Window &BufferedFile::windowToRefill(uint32_t position)
{
    for (Window &w : windows_)
        if (w.holdsAnything() && w.end() == position)
            return w;
    Window *oldest = &windows_[0];
    for (Window &w : windows_) {
        if (!w.holdsAnything())
            return w;
        if (w.lastUse < oldest->lastUse)
            oldest = &w;
    }
    return *oldest;
}

// Reads the window's bytes from the handle's position: 1 when it holds
// some, 0 at the end of the file, -1 when the file fails. Large while few
// regions are read, small while many are.
int BufferedFile::refill(Window &w)
{
    w.length = 0;
    uint32_t holding = 1; // this one
    for (const Window &other : windows_)
        holding += other.holdsAnything() ? 1u : 0u;
    uint8_t *bytes = w.data.obtain(holding <= kStreamRegions ? kLargeWindowBytes : kSmallWindowBytes);
    if (bytes == nullptr)
        return -1;
    if (!syncDescriptor())
        return -1;
    int32_t n = readDescriptor(fd_, bytes, w.data.capacity());
    if (n < 0) {
        osKnown_ = false;
        return -1;
    }
    osPosition_ += static_cast<uint32_t>(n);
    if (n == 0)
        return 0;
    w.start = position_;
    w.length = static_cast<uint32_t>(n);
    w.lastUse = ++clock_;
    return 1;
}

void BufferedFile::dropWindowsOver(uint32_t start, uint32_t count)
{
    for (Window &w : windows_)
        if (w.overlaps(start, count))
            w.length = 0;
}

int32_t BufferedFile::read(uint8_t *p, uint32_t count)
{
    uint32_t done = 0;
    auto failed = [&done] { return done ? static_cast<int32_t>(done) : -1; };
    while (done < count) {
        if (const Window *w = windowHolding(position_)) {
            uint32_t avail = w->end() - position_;
            uint32_t n = count - done < avail ? count - done : avail;
            std::memcpy(p + done, w->data.get() + (position_ - w->start), n);
            position_ += n;
            done += n;
            continue;
        }
        // A long read takes what a window holds of it and the rest from the
        // file, so that a run of long reads never goes through a window.
        if (count >= kDirectBytes) {
            if (!syncDescriptor())
                return failed();
            int32_t n = readDescriptor(fd_, p + done, count - done);
            if (n < 0) {
                osKnown_ = false;
                return failed();
            }
            position_ += static_cast<uint32_t>(n);
            osPosition_ = position_;
            done += static_cast<uint32_t>(n);
            break;
        }
        Window &w = windowToRefill(position_);
        int r = refill(w);
        if (r < 0)
            return failed();
        if (r == 0)
            break;
    }
    return static_cast<int32_t>(done);
}

int32_t BufferedFile::write(const uint8_t *p, uint32_t count)
{
    if (!syncDescriptor())
        return -1;
    int32_t n = writeDescriptor(fd_, p, count);
    if (n < 0) {
        osKnown_ = false;
        return n;
    }
    dropWindowsOver(position_, static_cast<uint32_t>(n));
    position_ += static_cast<uint32_t>(n);
    osPosition_ = position_;
    return n;
}

int32_t BufferedFile::seek(int32_t offset, int32_t origin)
{
    int64_t base = 0;
    if (origin == 1) {
        base = position_;
    } else if (origin == 2) {
        int32_t end = seekDescriptor(fd_, 0, 2);
        if (end < 0) {
            osKnown_ = false;
            return -1;
        }
        osPosition_ = static_cast<uint32_t>(end);
        osKnown_ = true;
        base = end;
    }
    int64_t target = base + offset;
    if (target < 0 || target > static_cast<int64_t>(kMaxPosition)) {
        errno = EINVAL;
        return -1;
    }
    position_ = static_cast<uint32_t>(target);
    return static_cast<int32_t>(target);
}

// A BufferedFile on the C heap, destroyed (windows and all) with its owner.
struct DestroyFile {
    void operator()(BufferedFile *f) const
    {
        f->~BufferedFile();
        std::free(f);
    }
};
using OwnedFile = std::unique_ptr<BufferedFile, DestroyFile>;

OwnedFile makeFile(int32_t fd)
{
    void *block = std::malloc(sizeof(BufferedFile));
    return OwnedFile(block ? ::new (block) BufferedFile(fd) : nullptr);
}

// One state per descriptor opened by krnOpen; each is used by the thread
// that holds the handle, the table itself is shared. Zero-initialised: no
// constructor runs at load time.
std::atomic<BufferedFile *> gFiles[kMaxBufferedHandles];
static_assert(std::atomic<BufferedFile *>::is_always_lock_free, "the handle table needs no lock");

bool buffered(int32_t handle)
{
    return handle >= 0 && handle < kMaxBufferedHandles;
}

BufferedFile *fileOf(int32_t handle)
{
    return buffered(handle) ? gFiles[handle].load(std::memory_order_acquire) : nullptr;
}

} // namespace

extern "C" {

XWDEXPORT int32_t XWDCALL krnOpen(const char *fileName, int32_t flags, int32_t permission)
{
    if (fileName == nullptr)
        return -1;
    int fd = os::open(fileName, platformOpenFlags(flags), platformPermission(permission));
    if (fd < 0)
        return -1;
    if (buffered(fd)) {
        // Without its state the handle simply works unbuffered. A state left
        // by a descriptor that was closed behind the kernel's back goes now.
        OwnedFile stale(gFiles[fd].exchange(makeFile(fd).release(), std::memory_order_acq_rel));
    }
    return static_cast<int32_t>(fd);
}

XWDEXPORT int32_t XWDCALL krnClose(int32_t handle)
{
    if (buffered(handle)) {
        OwnedFile closing(gFiles[handle].exchange(nullptr, std::memory_order_acq_rel));
    }
    clearSystemError();
    if (os::close(handle) == 0)
        return 0;
    noteFailedWrite();
    return -1;
}

XWDEXPORT uint32_t XWDCALL zkTakeWriteError(void) { return takeWriteError(); }

XWDEXPORT int32_t XWDCALL krnRead(int32_t handle, void *buffer, uint32_t count)
{
    if (count > kMaxPosition)
        return -1;
    uint8_t *p = static_cast<uint8_t *>(buffer);
    BufferedFile *f = fileOf(handle);
    return f ? f->read(p, count) : readDescriptor(handle, p, count);
}

XWDEXPORT int32_t XWDCALL krnWrite(int32_t handle, const void *buffer, uint32_t count)
{
    if (count > kMaxPosition)
        return -1;
    const uint8_t *p = static_cast<const uint8_t *>(buffer);
    BufferedFile *f = fileOf(handle);
    return f ? f->write(p, count) : writeDescriptor(handle, p, count);
}

XWDEXPORT int32_t XWDCALL krnSeek(int32_t handle, int32_t offset, int32_t origin)
{
    BufferedFile *f = fileOf(handle);
    return f ? f->seek(offset, origin) : seekDescriptor(handle, offset, origin);
}

} // extern "C"
