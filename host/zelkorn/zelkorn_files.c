/* Files of the kernel stand-in: the kernel's open flags carried out with
 * the platform's own descriptors, and reads served from read-ahead
 * windows.
 *
 * Readers of bit-plane dumps fetch, for every image row, one short row of
 * each plane, the planes lying a whole plane apart in the file: a seek and
 * a short read per plane per row. Each handle opened by krnOpen therefore
 * keeps its own position and up to ZK_WINDOWS windows of the file, one per
 * region recently read; a seek only moves the position, and a read that
 * falls inside a window is a copy. A read that misses refills the window
 * that ended where it starts (the same region, moving on) or else the one
 * used least recently. Long reads go straight to the file. Writes go
 * straight to the file at the handle's position and drop the windows they
 * overlap, so any mix of seeks, reads and writes on one handle sees what
 * the plain file would show. Handles are meant to be closed by krnClose;
 * writes made to the same file through other handles are not seen by a
 * handle's windows. */
#include <errno.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

#if defined(_WIN32)
#include <io.h>
#define ZK_OPEN _open
#define ZK_CLOSE _close
#define ZK_READ _read
#define ZK_WRITE _write
#define ZK_LSEEK _lseek
#else
#include <unistd.h>
#define ZK_OPEN open
#define ZK_CLOSE close
#define ZK_READ read
#define ZK_WRITE write
#define ZK_LSEEK lseek
#ifndef O_BINARY
#define O_BINARY 0
#endif
#endif

#include "zelkorn_host.h"

#define ZK_WINDOW_BYTES 65536u
#define ZK_WINDOWS 32u              /* regions per handle: one per plane of a 32-plane dump */
#define ZK_DIRECT_BYTES 16384u      /* reads at least this long bypass the windows */
#define ZK_MAX_BUFFERED_HANDLES 1024 /* higher descriptors work unbuffered */
#define ZK_MAX_POSITION 0x7FFFFFFFu

typedef struct ZkWindow {
    uint8_t *data; /* ZK_WINDOW_BYTES, obtained at first use */
    uint32_t start;
    uint32_t length; /* 0: holds nothing */
    uint32_t lastUse;
} ZkWindow;

typedef struct ZkFile {
    uint32_t position;   /* the handle's position */
    uint32_t osPosition; /* the descriptor's, when osKnown */
    int osKnown;
    uint32_t clock;
    uint32_t lastHit;
    ZkWindow windows[ZK_WINDOWS];
} ZkFile;

/* One state per descriptor opened by krnOpen; each is used by the thread
 * that holds the handle, the table itself is shared. */
static _Atomic(ZkFile *) zkFiles[ZK_MAX_BUFFERED_HANDLES];

static ZkFile *fileOf(int32_t handle)
{
    if (handle < 0 || handle >= ZK_MAX_BUFFERED_HANDLES)
        return NULL;
    return atomic_load_explicit(&zkFiles[handle], memory_order_acquire);
}

static int platformOpenFlags(int32_t flags)
{
    int out = (flags & KRN_O_RDWR) ? O_RDWR : O_RDONLY;
    if (flags & KRN_O_BINARY)
        out |= O_BINARY;
    if (flags & KRN_O_TRUNC)
        out |= O_TRUNC;
    if (flags & KRN_O_CREAT)
        out |= O_CREAT;
#if !defined(_WIN32)
    out |= O_CLOEXEC;
#endif
    return out;
}

static int platformPermission(int32_t permission)
{
#if defined(_WIN32)
    int mode = _S_IREAD;
    if (permission & KRN_PERM_WRITE)
        mode |= _S_IWRITE;
#else
    /* Files are always readable, as on the host's own platform; the write
     * bit decides whether they are writable. The umask applies. */
    int mode = 0444;
    if (permission & KRN_PERM_WRITE)
        mode |= 0222;
#endif
    return mode;
}

/* The descriptor's own read and write: as many bytes as asked unless the
 * file ends or fails; -1 when it fails before any byte. */
static int32_t readDescriptor(int32_t handle, uint8_t *p, uint32_t count)
{
    uint32_t done = 0;
    while (done < count) {
        uint32_t chunk = count - done;
        if (chunk > 0x40000000u)
            chunk = 0x40000000u;
        int n = (int)ZK_READ(handle, p + done, chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return done ? (int32_t)done : -1;
        }
        if (n == 0)
            break;
        done += (uint32_t)n;
    }
    return (int32_t)done;
}

static int32_t writeDescriptor(int32_t handle, const uint8_t *p, uint32_t count)
{
    uint32_t done = 0;
    while (done < count) {
        uint32_t chunk = count - done;
        if (chunk > 0x40000000u)
            chunk = 0x40000000u;
        int n = (int)ZK_WRITE(handle, p + done, chunk);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return done ? (int32_t)done : -1;
        }
        if (n == 0)
            break;
        done += (uint32_t)n;
    }
    return (int32_t)done;
}

static int32_t seekDescriptor(int32_t handle, int32_t offset, int32_t origin)
{
    int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    long pos = (long)ZK_LSEEK(handle, (long)offset, whence);
    return pos < 0 ? -1 : (int32_t)pos;
}

/* Puts the descriptor where the handle is. */
static int syncDescriptor(int32_t handle, ZkFile *f)
{
    if (f->osKnown && f->osPosition == f->position)
        return 1;
    if (seekDescriptor(handle, (int32_t)f->position, 0) != (int32_t)f->position) {
        f->osKnown = 0;
        return 0;
    }
    f->osPosition = f->position;
    f->osKnown = 1;
    return 1;
}

static ZkWindow *windowHolding(ZkFile *f, uint32_t position)
{
    for (uint32_t n = 1; n <= ZK_WINDOWS; n++) {
        uint32_t i = (f->lastHit + n) % ZK_WINDOWS;
        ZkWindow *w = &f->windows[i];
        if (w->length != 0u && position >= w->start && position - w->start < w->length) {
            f->lastHit = i;
            w->lastUse = ++f->clock;
            return w;
        }
    }
    return NULL;
}

/* The window to refill for a read at `position`. */
static ZkWindow *windowToRefill(ZkFile *f, uint32_t position)
{
    ZkWindow *oldest = &f->windows[0];
    for (uint32_t i = 0; i < ZK_WINDOWS; i++) {
        ZkWindow *w = &f->windows[i];
        if (w->length != 0u && w->start + w->length == position)
            return w;
    }
    for (uint32_t i = 0; i < ZK_WINDOWS; i++) {
        ZkWindow *w = &f->windows[i];
        if (w->length == 0u)
            return w;
        if (w->lastUse < oldest->lastUse)
            oldest = w;
    }
    return oldest;
}

/* Reads the window's bytes from the handle's position: 1 when it holds
 * some, 0 at the end of the file, -1 when the file fails. */
static int refillWindow(int32_t handle, ZkFile *f, ZkWindow *w)
{
    w->length = 0;
    if (w->data == NULL && (w->data = (uint8_t *)malloc(ZK_WINDOW_BYTES)) == NULL)
        return -1;
    if (!syncDescriptor(handle, f))
        return -1;
    int32_t n = readDescriptor(handle, w->data, ZK_WINDOW_BYTES);
    if (n < 0) {
        f->osKnown = 0;
        return -1;
    }
    f->osPosition += (uint32_t)n;
    if (n == 0)
        return 0;
    w->start = f->position;
    w->length = (uint32_t)n;
    w->lastUse = ++f->clock;
    return 1;
}

static void dropWindowsOver(ZkFile *f, uint32_t start, uint32_t count)
{
    for (uint32_t i = 0; i < ZK_WINDOWS; i++) {
        ZkWindow *w = &f->windows[i];
        if (w->length != 0u && start < w->start + w->length && w->start < start + count)
            w->length = 0;
    }
}

static int32_t readBuffered(int32_t handle, ZkFile *f, uint8_t *p, uint32_t count)
{
    uint32_t done = 0;
    while (done < count) {
        ZkWindow *w = windowHolding(f, f->position);
        if (w != NULL) {
            uint32_t avail = w->start + w->length - f->position;
            uint32_t n = count - done < avail ? count - done : avail;
            memcpy(p + done, w->data + (f->position - w->start), n);
            f->position += n;
            done += n;
            continue;
        }
        /* A long read takes what a window holds of it and the rest from the
         * file, so that a run of long reads never goes through a window. */
        if (count >= ZK_DIRECT_BYTES) {
            if (!syncDescriptor(handle, f))
                return done ? (int32_t)done : -1;
            int32_t n = readDescriptor(handle, p + done, count - done);
            if (n < 0) {
                f->osKnown = 0;
                return done ? (int32_t)done : -1;
            }
            f->position += (uint32_t)n;
            f->osPosition = f->position;
            done += (uint32_t)n;
            break;
        }
        int r = refillWindow(handle, f, windowToRefill(f, f->position));
        if (r < 0)
            return done ? (int32_t)done : -1;
        if (r == 0)
            break;
    }
    return (int32_t)done;
}

int32_t XWDCALL krnOpen(const char *fileName, int32_t flags, int32_t permission)
{
    if (fileName == NULL)
        return -1;
    int fd = ZK_OPEN(fileName, platformOpenFlags(flags), platformPermission(permission));
    if (fd < 0)
        return -1;
    if (fd < ZK_MAX_BUFFERED_HANDLES) {
        /* Without its state the handle simply works unbuffered. */
        ZkFile *f = (ZkFile *)calloc(1, sizeof(ZkFile));
        if (f != NULL) {
            f->osKnown = 1; /* a new descriptor is at 0 */
            atomic_store_explicit(&zkFiles[fd], f, memory_order_release);
        }
    }
    return (int32_t)fd;
}

int32_t XWDCALL krnClose(int32_t handle)
{
    if (handle >= 0 && handle < ZK_MAX_BUFFERED_HANDLES) {
        ZkFile *f = atomic_exchange_explicit(&zkFiles[handle], NULL, memory_order_acq_rel);
        if (f != NULL) {
            for (uint32_t i = 0; i < ZK_WINDOWS; i++)
                free(f->windows[i].data);
            free(f);
        }
    }
    return ZK_CLOSE(handle) == 0 ? 0 : -1;
}

int32_t XWDCALL krnRead(int32_t handle, void *buffer, uint32_t count)
{
    if (count > 0x7FFFFFFFu)
        return -1;
    ZkFile *f = fileOf(handle);
    if (f == NULL)
        return readDescriptor(handle, (uint8_t *)buffer, count);
    return readBuffered(handle, f, (uint8_t *)buffer, count);
}

int32_t XWDCALL krnWrite(int32_t handle, const void *buffer, uint32_t count)
{
    if (count > 0x7FFFFFFFu)
        return -1;
    ZkFile *f = fileOf(handle);
    if (f == NULL)
        return writeDescriptor(handle, (const uint8_t *)buffer, count);
    if (!syncDescriptor(handle, f))
        return -1;
    int32_t n = writeDescriptor(handle, (const uint8_t *)buffer, count);
    if (n < 0) {
        f->osKnown = 0;
        return n;
    }
    dropWindowsOver(f, f->position, (uint32_t)n);
    f->position += (uint32_t)n;
    f->osPosition = f->position;
    return n;
}

int32_t XWDCALL krnSeek(int32_t handle, int32_t offset, int32_t origin)
{
    ZkFile *f = fileOf(handle);
    if (f == NULL)
        return seekDescriptor(handle, offset, origin);
    int64_t base = 0;
    if (origin == 1) {
        base = f->position;
    } else if (origin == 2) {
        int32_t end = seekDescriptor(handle, 0, 2);
        if (end < 0) {
            f->osKnown = 0;
            return -1;
        }
        f->osPosition = (uint32_t)end;
        f->osKnown = 1;
        base = end;
    }
    int64_t target = base + offset;
    if (target < 0 || target > (int64_t)ZK_MAX_POSITION) {
        errno = EINVAL;
        return -1;
    }
    f->position = (uint32_t)target;
    return (int32_t)target;
}
