// The library's own kernel: the file operations the module imports, over
// files named by their paths and the library's streams (library_streams.h),
// with 64-bit file offsets.
// Memory (krnAlloc) and palettes are the kernel stand-in's (host/zelkorn),
// which come from the C heap.
//
// Reads of a descriptor go through windows read with pread, one per
// region a load reads on through (the rows of a ZPixmap; each plane an
// XYPixmap interleaves), so that a load reads each byte of the file about
// once: a read that goes on where a window ends reads the next part of the
// file into that window. The first two windows hold a MiB (a ZPixmap's
// rows stream through one in few calls), the others WINDOW_BYTES; reads of
// at least WINDOW_BYTES go straight to the caller. Writes are gathered into
// one buffer, written when the module seeks elsewhere or closes the file
// (which reports a failed write).
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "library_streams.h"
#include "module/kernel/zelkorn.h"

namespace {

constexpr uint32_t WINDOW_BYTES = 128u * 1024u;
constexpr uint32_t LARGE_WINDOW_BYTES = 1024u * 1024u;
constexpr uint32_t LARGE_WINDOWS = 2u;
// An XYPixmap of 32 planes reads one row of each in turn, and the
// colour map and first row once: one window each.
constexpr uint32_t MAX_WINDOWS = 34u;
constexpr uint32_t WRITE_BUFFER_BYTES = 256u * 1024u;
constexpr int32_t MAX_HANDLES = 4096;

struct Window {
    uint8_t *bytes;
    uint32_t capacity;
    uint64_t start;
    uint32_t length; // bytes read into it
    uint64_t lastUse;
};

struct Handle {
    LibraryStream *stream;
    LibraryStream file; // the stream of a file the kernel opened by its path
    uint64_t position;
    Window windows[MAX_WINDOWS];
    uint32_t windowCount;
    uint64_t uses;
    uint8_t *writeBuffer;
    uint64_t writeStart;
    uint32_t writeFill;
};

std::atomic<Handle *> gHandles[MAX_HANDLES];

// The system's error of this thread's last write or close that failed,
// until libraryTakeWriteError takes it (a host names it to its user).
thread_local uint32_t tWriteError = 0;

Handle *handleOf(int32_t handle)
{
    return handle >= 0 && handle < MAX_HANDLES ? gHandles[handle].load(std::memory_order_acquire) : nullptr;
}

// pread until `count` bytes, the end of the file or an error.
int64_t readAt(LibraryStream *s, uint8_t *p, uint64_t count, uint64_t offset)
{
    uint64_t done = 0;
    while (done < count) {
        ssize_t n = pread(s->fd, p + done, count - done, (off_t)(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            s->error = errno;
            return -1;
        }
        if (n == 0)
            break;
        done += (uint64_t)n;
    }
    return (int64_t)done;
}

bool writeAt(LibraryStream *s, const uint8_t *p, uint64_t count, uint64_t offset)
{
    uint64_t done = 0;
    while (done < count) {
        ssize_t n = pwrite(s->fd, p + done, count - done, (off_t)(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            s->error = n < 0 ? errno : ENOSPC;
            tWriteError = (uint32_t)s->error;
            return false;
        }
        done += (uint64_t)n;
    }
    return true;
}

bool flushWrites(Handle *h)
{
    if (h->writeFill == 0u)
        return true;
    bool written = writeAt(h->stream, h->writeBuffer, h->writeFill, h->writeStart);
    h->writeFill = 0;
    return written;
}

// The window holding `position`; else the one ending there, or a new one,
// or the least recently used, read anew from `position`; null when the
// file cannot be read there.
Window *windowFor(Handle *h, uint64_t position)
{
    Window *oldest = nullptr, *endingHere = nullptr;
    for (uint32_t i = 0; i < h->windowCount; i++) {
        Window &w = h->windows[i];
        if (position >= w.start && position < w.start + w.length) {
            w.lastUse = ++h->uses;
            return &w;
        }
        if (w.start + w.length == position)
            endingHere = &w;
        if (oldest == nullptr || w.lastUse < oldest->lastUse)
            oldest = &w;
    }
    Window *choice = endingHere;
    if (choice == nullptr && h->windowCount < MAX_WINDOWS) {
        const uint32_t capacity = h->windowCount < LARGE_WINDOWS ? LARGE_WINDOW_BYTES : WINDOW_BYTES;
        uint8_t *bytes = static_cast<uint8_t *>(malloc(capacity));
        if (bytes != nullptr) {
            choice = &h->windows[h->windowCount++];
            choice->bytes = bytes;
            choice->capacity = capacity;
        }
    }
    if (choice == nullptr)
        choice = oldest;
    if (choice == nullptr)
        return nullptr;
    int64_t n = readAt(h->stream, choice->bytes, choice->capacity, position);
    choice->start = position;
    choice->length = n > 0 ? (uint32_t)n : 0u;
    choice->lastUse = ++h->uses;
    return choice->length != 0u ? choice : nullptr;
}

int32_t readDescriptor(Handle *h, uint8_t *p, uint32_t count)
{
    if (count >= WINDOW_BYTES) {
        int64_t n = readAt(h->stream, p, count, h->position);
        if (n > 0)
            h->position += (uint64_t)n;
        return (int32_t)n;
    }
    uint32_t done = 0;
    while (done < count) {
        Window *w = windowFor(h, h->position);
        if (w == nullptr)
            break;
        uint64_t inside = h->position - w->start;
        uint32_t take = (uint32_t)(w->length - inside);
        if (take > count - done)
            take = count - done;
        memcpy(p + done, w->bytes + inside, take);
        done += take;
        h->position += take;
    }
    return (int32_t)done;
}

int32_t readMemory(Handle *h, uint8_t *p, uint32_t count)
{
    const LibraryStream *s = h->stream;
    if (h->position >= s->memoryBytes)
        return 0;
    uint64_t left = s->memoryBytes - h->position;
    uint32_t take = left < count ? (uint32_t)left : count;
    memcpy(p, s->memory + h->position, take);
    h->position += take;
    return (int32_t)take;
}

// False when closing the file the kernel opened fails (a written file's
// last data may fail only there).
bool release(Handle *h)
{
    const bool closed = h->file.fd < 0 || close(h->file.fd) == 0 || errno == EINTR;
    for (uint32_t i = 0; i < h->windowCount; i++)
        free(h->windows[i].bytes);
    free(h->writeBuffer);
    free(h);
    return closed;
}

} // namespace

void nameStream(const LibraryStream *stream, StreamName *name)
{
    name->text[0] = '\0';
    memcpy(name->text + 1, &stream, sizeof stream);
}

LibraryStream *streamNamed(const char *name)
{
    if (name == nullptr || name[0] != '\0')
        return nullptr;
    LibraryStream *stream;
    memcpy(&stream, name + 1, sizeof stream);
    return stream;
}

extern "C" {

// A path is opened as the kernel stand-in opens it (files always
// readable, writable with KRN_PERM_WRITE, the umask applying); a stream the
// library made is read, or written when the library created its file for
// the module.
int32_t XWDCALL krnOpen(const char *fileName, int32_t flags, int32_t permission)
{
    if (fileName == nullptr)
        return -1;
    LibraryStream *stream = streamNamed(fileName);
    bool writing = (flags & KRN_O_CREAT) != 0;
    if (stream != nullptr && writing && stream->fd < 0)
        return -1;
    Handle *h = static_cast<Handle *>(calloc(1, sizeof(Handle)));
    if (h == nullptr)
        return -1;
    h->file.fd = -1;
    if (stream == nullptr) {
        int how = ((flags & KRN_O_RDWR) ? O_RDWR : O_RDONLY) | ((flags & KRN_O_TRUNC) ? O_TRUNC : 0) |
                  (writing ? O_CREAT : 0) | O_CLOEXEC;
        if ((h->file.fd = open(fileName, how, (permission & KRN_PERM_WRITE) ? 0666 : 0444)) < 0) {
            free(h);
            return -1;
        }
        stream = &h->file;
    }
    h->stream = stream;
    if (writing && (h->writeBuffer = static_cast<uint8_t *>(malloc(WRITE_BUFFER_BYTES))) == nullptr) {
        release(h);
        return -1;
    }
    for (int32_t i = 0; i < MAX_HANDLES; i++) {
        Handle *none = nullptr;
        if (gHandles[i].compare_exchange_strong(none, h, std::memory_order_acq_rel))
            return i;
    }
    release(h);
    return -1;
}

int32_t XWDCALL krnClose(int32_t handle)
{
    Handle *h = handle >= 0 && handle < MAX_HANDLES ? gHandles[handle].exchange(nullptr, std::memory_order_acq_rel)
                                                     : nullptr;
    if (h == nullptr)
        return -1;
    if (h->writeBuffer == nullptr) {
        release(h);
        return 0;
    }
    bool written = flushWrites(h);
    if (!release(h) && written) {
        tWriteError = (uint32_t)errno;
        written = false;
    }
    return written ? 0 : -1;
}

int32_t XWDCALL krnRead(int32_t handle, void *buffer, uint32_t count)
{
    Handle *h = handleOf(handle);
    if (h == nullptr || count > (uint32_t)INT32_MAX || h->writeBuffer != nullptr)
        return -1;
    uint8_t *p = static_cast<uint8_t *>(buffer);
    return h->stream->fd >= 0 ? readDescriptor(h, p, count) : readMemory(h, p, count);
}

int32_t XWDCALL krnWrite(int32_t handle, const void *buffer, uint32_t count)
{
    Handle *h = handleOf(handle);
    if (h == nullptr || h->writeBuffer == nullptr || count > (uint32_t)INT32_MAX)
        return -1;
    const uint8_t *p = static_cast<const uint8_t *>(buffer);
    if (h->writeFill != 0u && h->writeStart + h->writeFill != h->position && !flushWrites(h))
        return -1;
    if (h->writeFill + (uint64_t)count > WRITE_BUFFER_BYTES && !flushWrites(h))
        return -1;
    if (count >= WRITE_BUFFER_BYTES) {
        if (!writeAt(h->stream, p, count, h->position))
            return -1;
    } else {
        if (h->writeFill == 0u)
            h->writeStart = h->position;
        memcpy(h->writeBuffer + h->writeFill, p, count);
        h->writeFill += count;
    }
    h->position += count;
    return (int32_t)count;
}

// Offsets count from the start (the module's only origin); a negative one
// leaves the position as it was.
int32_t XWDCALL krnSeek(int32_t handle, KrnOffset offset, int32_t origin)
{
    Handle *h = handleOf(handle);
    if (h == nullptr || origin != 0 || offset < 0)
        return -1;
    h->position = (uint64_t)offset;
    return 0;
}

} // extern "C"

uint32_t XWDCALL libraryTakeWriteError(void)
{
    const uint32_t error = tWriteError;
    tWriteError = 0;
    return error;
}
