/* Files of the kernel stand-in: the kernel's open flags carried out with
 * the platform's own descriptors. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdint.h>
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

int32_t XWDCALL krnOpen(const char *fileName, int32_t flags, int32_t permission)
{
    if (fileName == NULL)
        return -1;
    int fd = ZK_OPEN(fileName, platformOpenFlags(flags), platformPermission(permission));
    return fd < 0 ? -1 : (int32_t)fd;
}

int32_t XWDCALL krnClose(int32_t handle)
{
    return ZK_CLOSE(handle) == 0 ? 0 : -1;
}

int32_t XWDCALL krnRead(int32_t handle, void *buffer, uint32_t count)
{
    uint8_t *p = (uint8_t *)buffer;
    uint32_t done = 0;
    if (count > 0x7FFFFFFFu)
        return -1;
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

int32_t XWDCALL krnWrite(int32_t handle, const void *buffer, uint32_t count)
{
    const uint8_t *p = (const uint8_t *)buffer;
    uint32_t done = 0;
    if (count > 0x7FFFFFFFu)
        return -1;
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

int32_t XWDCALL krnSeek(int32_t handle, int32_t offset, int32_t origin)
{
    int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    long pos = (long)ZK_LSEEK(handle, (long)offset, whence);
    return pos < 0 ? -1 : (int32_t)pos;
}
