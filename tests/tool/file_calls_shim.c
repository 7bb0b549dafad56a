/* Preloaded into the tool (LD_PRELOAD) by the suites: records the order of
 * its fsync, rename and link calls, and makes chosen ones fail, so that a
 * suite sees what no output file shows.
 *
 * XWDTOOL_SHIM_LOG   a file each call is appended to as one line:
 *                      fsync DEV:INO            (the file flushed)
 *                      rename DEV:INO NAME      (the file renamed, and the
 *                      link DEV:INO NAME         new name's last part)
 * XWDTOOL_SHIM_FAIL  words separated by commas:
 *                      fsync      fsync and fdatasync fail with EIO
 *                      renameat2  renameat2 with flags fails with EINVAL,
 *                                 as on a file system without it
 *                      linkat     linkat fails with EPERM, as on a file
 *                                 system without hard links
 * XWDTOOL_SHIM_STOP  temporary: the tool stops itself (SIGSTOP) as soon
 *                    as it has made its first temporary (.xwdtool-*), so
 *                    that a suite acts during the run however fast or
 *                    slow the run is
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int failing(const char *call)
{
    const char *list = getenv("XWDTOOL_SHIM_FAIL");
    size_t n = strlen(call);
    while (list != NULL && *list != '\0') {
        const char *end = strchr(list, ',');
        size_t len = end ? (size_t)(end - list) : strlen(list);
        if (len == n && strncmp(list, call, n) == 0)
            return 1;
        list = end ? end + 1 : NULL;
    }
    return 0;
}

static void note(const char *what, const struct stat *st, const char *name)
{
    const char *log = getenv("XWDTOOL_SHIM_LOG");
    if (log == NULL || st == NULL)
        return;
    const char *last = name ? strrchr(name, '/') : NULL;
    char line[4200];
    int len = snprintf(line, sizeof line, "%s %llu:%llu%s%s\n", what, (unsigned long long)st->st_dev,
                       (unsigned long long)st->st_ino, name ? " " : "", name ? (last ? last + 1 : name) : "");
    int saved = errno;
    int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        if (write(fd, line, (size_t)len) < 0) {
        }
        close(fd);
    }
    errno = saved;
}

static void noteDescriptor(const char *what, int fd)
{
    struct stat st;
    if (fstat(fd, &st) == 0)
        note(what, &st, NULL);
}

static void noteName(const char *what, int dirfd, const char *from, const char *to)
{
    struct stat st;
    if (fstatat(dirfd, from, &st, AT_SYMLINK_NOFOLLOW) == 0)
        note(what, &st, to);
}

#define REAL(name, type) ((type)dlsym(RTLD_NEXT, name))

static int made(int fd, const char *name, int flags)
{
    static int stopped;
    const char *stop = getenv("XWDTOOL_SHIM_STOP");
    const char *last = strrchr(name, '/');
    last = last ? last + 1 : name;
    if (fd >= 0 && stop != NULL && strcmp(stop, "temporary") == 0 && (flags & O_CREAT) && (flags & O_EXCL) &&
        strncmp(last, ".xwdtool-", 9) == 0 && !__atomic_exchange_n(&stopped, 1, __ATOMIC_SEQ_CST)) {
        int saved = errno;
        raise(SIGSTOP);
        errno = saved;
    }
    return fd;
}

/* Both names, whichever the tool's large-file setting makes it call. */
int shimOpenat(int dir, const char *name, int flags, ...) __asm__("openat");
int shimOpenat64(int dir, const char *name, int flags, ...) __asm__("openat64");

static mode_t modeOf(int flags, va_list args)
{
    return (flags & O_CREAT) ? (mode_t)va_arg(args, int) : 0;
}

int shimOpenat(int dir, const char *name, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = modeOf(flags, args);
    va_end(args);
    return made(REAL("openat", int (*)(int, const char *, int, ...))(dir, name, flags, mode), name, flags);
}

int shimOpenat64(int dir, const char *name, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = modeOf(flags, args);
    va_end(args);
    return made(REAL("openat64", int (*)(int, const char *, int, ...))(dir, name, flags, mode), name, flags);
}

int fsync(int fd)
{
    noteDescriptor("fsync", fd);
    if (failing("fsync")) {
        errno = EIO;
        return -1;
    }
    return REAL("fsync", int (*)(int))(fd);
}

int fdatasync(int fd)
{
    noteDescriptor("fsync", fd);
    if (failing("fsync")) {
        errno = EIO;
        return -1;
    }
    return REAL("fdatasync", int (*)(int))(fd);
}

int rename(const char *from, const char *to)
{
    noteName("rename", AT_FDCWD, from, to);
    return REAL("rename", int (*)(const char *, const char *))(from, to);
}

int renameat(int fromDir, const char *from, int toDir, const char *to)
{
    noteName("rename", fromDir, from, to);
    return REAL("renameat", int (*)(int, const char *, int, const char *))(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags)
{
    if (flags != 0 && failing("renameat2")) {
        errno = EINVAL;
        return -1;
    }
    noteName("rename", fromDir, from, to);
    return REAL("renameat2", int (*)(int, const char *, int, const char *, unsigned int))(fromDir, from, toDir, to,
                                                                                           flags);
}

int linkat(int fromDir, const char *from, int toDir, const char *to, int flags)
{
    if (failing("linkat")) {
        errno = EPERM;
        return -1;
    }
    noteName("link", fromDir, from, to);
    return REAL("linkat", int (*)(int, const char *, int, const char *, int))(fromDir, from, toDir, to, flags);
}
