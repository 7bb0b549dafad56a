/*
 * Gathers output bytes in a block and writes blocks to a descriptor, the first on the caller's
 * thread and later ones on a background thread if one can be had. Bytes enter through reserve() or
 * write(); flushBlock() swaps the filled block with the one in flight, so that filling and writing
 * overlap. The first failure is kept and stops further writing. attach() must come first and
 * finish() last, since finish() sends out the last block and tells the final outcome.
 */
#include "output_file.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace xwdtool {

namespace {

#if defined(_WIN32)
// The system's own write: the C library's _write turns a full disk into
// EINVAL and forgets the system's error.
int writeSome(int fd, const uint8_t *p, size_t n)
{
    HANDLE h = (HANDLE)_get_osfhandle(fd);
    DWORD done = 0;
    if (h == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    // At most 1 GiB goes out in one call, so that the count fits the int returned; the callers
    // loop for the rest.
    const DWORD chunk = n > 0x40000000u ? 0x40000000u : (DWORD)n;
    if (!WriteFile(h, p, chunk, &done, NULL))
        return done > 0 ? (int)done : -1;
    return (int)done;
}
#else
int writeSome(int fd, const uint8_t *p, size_t n) { return (int)::write(fd, p, n); }
#endif

} // namespace

int writeErrorNumber()
{
#if defined(_WIN32)
    // The system's codes become errno numbers, so that failures are worded alike on each platform;
    // a code not listed is told as EIO.
    switch (GetLastError()) {
    case ERROR_SUCCESS:
        return errno;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
        return EPIPE;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    default:
        return EIO;
    }
#endif
    return errno;
}

namespace {

// The background thread's work: one block written whole.
int writeBlock(void *context, const uint8_t *bytes, size_t count)
{
    const BlockTarget *t = (const BlockTarget *)context;
    size_t done = 0;
    while (done < count) {
        int n = writeSome(t->fd, bytes + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0 ? ENOSPC : writeErrorNumber();
        done += (size_t)n;
        *t->written += (uint64_t)n; // read by the other thread only after finish()
    }
    return 0;
}

} // namespace

void ignoreBrokenPipeSignal()
{
#if !defined(_WIN32)
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

OutputFile::~OutputFile()
{
    background_.stop(); // before the descriptor it writes to goes
}

void OutputFile::attach(int fd, bool standardOutput)
{
    fd_ = fd;
    standardOutput_ = standardOutput;
    block_.resize(BLOCK_BYTES);
}

std::string writeFailureReason(int error, bool standardOutput)
{
    // EINVAL counts as a closed pipe on standard output only; elsewhere it keeps its own text.
    if (error == EPIPE || (standardOutput && error == EINVAL))
        return "the reader closed the pipe before the output was complete";
    // An error of 0 would read as success, so it is told as EIO.
    return std::strerror(error != 0 ? error : EIO);
}

std::string cannotWriteOutput(const std::string &why) { return "cannot write the output file (" + why + ")"; }

void OutputFile::fail()
{
    // The first failure is the cause; later ones must not replace its reason.
    if (failed_)
        return;
    failed_ = true;
    failure_ = writeFailureReason(errno, standardOutput_);
}

bool OutputFile::writeNow(const uint8_t *bytes, size_t count)
{
    size_t done = 0;
    while (!failed_ && done < count) {
        int n = writeSome(fd_, bytes + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // fail() takes its reason from errno, so the number goes there first. A write of zero
            // bytes sets no error and is told as a full disk.
            errno = n == 0 ? ENOSPC : writeErrorNumber();
            fail();
            break;
        }
        done += (size_t)n;
        written_ += (uint64_t)n;
    }
    return !failed_;
}

// Waits for the block in flight and takes its outcome.
bool OutputFile::collectBackground()
{
    if (!background_.running())
        return !failed_;
    int error = background_.finish();
    // The worker's count is added only once its block is done, then zeroed so that the next block
    // does not count it again.
    written_ += backgroundWritten_;
    backgroundWritten_ = 0;
    if (error != 0) {
        // errno is separate in each thread, so the worker's number is set here for fail() to read.
        errno = error;
        fail();
    }
    return !failed_;
}

bool OutputFile::flushBlock()
{
    if (used_ == 0 || failed_) {
        used_ = 0;
        return !failed_;
    }
    // The first block is written here; a picture that needs a second one
    // gets the thread (one that cannot be had leaves the writes here).
    if (!backgroundTried_ && written_ > 0) {
        // Noted before the start, so that a thread that cannot be had is not asked for again at
        // each block.
        backgroundTried_ = true;
        target_.fd = fd_;
        target_.written = &backgroundWritten_;
        if (background_.start(writeBlock, &target_))
            inFlight_.resize(block_.size());
    }
    if (!background_.running()) {
        writeNow(block_.data(), used_);
        used_ = 0;
        return !failed_;
    }
    // The worker may still be reading inFlight_, so its block must be done before the swap.
    if (!collectBackground()) {
        used_ = 0;
        return false;
    }
    // Both blocks have the same size, so the swap leaves a whole empty block to fill, with no
    // bytes copied.
    block_.swap(inFlight_);
    background_.hand(inFlight_.data(), used_);
    used_ = 0;
    return true;
}

uint8_t *OutputFile::reserve(size_t count)
{
    if (failed_ || fd_ < 0)
        return nullptr;
    // A flush leaves one empty block, so count must not exceed the block's size. used_ does not
    // move here.
    if (block_.size() - used_ < count && !flushBlock())
        return nullptr;
    return block_.data() + used_;
}

bool OutputFile::write(const void *bytes, size_t count)
{
    const uint8_t *p = (const uint8_t *)bytes;
    while (count > 0) {
        size_t room = block_.size() - used_;
        if (room == 0) {
            if (!flushBlock())
                return false;
            continue;
        }
        if (failed_ || fd_ < 0)
            return false;
        // With 10 bytes of room and 25 to write, 10 fill the block, the flush empties it and 15
        // start the next. A block filled exactly waits for the next call.
        size_t n = count < room ? count : room;
        std::memcpy(block_.data() + used_, p, n);
        used_ += n;
        p += n;
        count -= n;
    }
    return !failed_;
}

bool OutputFile::finish()
{
    if (fd_ < 0)
        return false;
    bool ok = flushBlock() && collectBackground();
    background_.stop();
    // The descriptor is forgotten, not closed: that stays with the caller.
    fd_ = -1;
    block_.clear();
    block_.shrink_to_fit();
    inFlight_.clear();
    inFlight_.shrink_to_fit();
    return ok && !failed_;
}

} // namespace xwdtool
