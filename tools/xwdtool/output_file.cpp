#include "output_file.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace xwdtool {

namespace {

#if defined(_WIN32)
int openForWriting(const char *path) { return ::_open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE); }
int writeSome(int fd, const uint8_t *p, size_t n) { return ::_write(fd, p, (unsigned)n); }
int closeFile(int fd) { return ::_close(fd); }
#else
int openForWriting(const char *path) { return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); }
int writeSome(int fd, const uint8_t *p, size_t n) { return (int)::write(fd, p, n); }
int closeFile(int fd) { return ::close(fd); }
#endif

const int STANDARD_OUTPUT = 1;

} // namespace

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
            return n == 0 ? ENOSPC : errno;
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
    if (fd_ >= 0 && !standardOutput_)
        closeFile(fd_);
}

bool OutputFile::create(const std::string &path)
{
    fd_ = openForWriting(path.c_str());
    if (fd_ < 0) {
        fail();
        return false;
    }
    block_.resize(BLOCK_BYTES);
    return true;
}

bool OutputFile::useStandardOutput()
{
    fd_ = STANDARD_OUTPUT;
    standardOutput_ = true;
    block_.resize(BLOCK_BYTES);
    return true;
}

void OutputFile::fail()
{
    if (failed_)
        return;
    failed_ = true;
    if (errno == EPIPE || (standardOutput_ && errno == EINVAL))
        failure_ = "the reader closed the pipe before the picture was complete";
    else
        failure_ = std::strerror(errno);
}

bool OutputFile::writeNow(const uint8_t *bytes, size_t count)
{
    size_t done = 0;
    while (!failed_ && done < count) {
        int n = writeSome(fd_, bytes + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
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
    written_ += backgroundWritten_;
    backgroundWritten_ = 0;
    if (error != 0) {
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
    if (!collectBackground()) {
        used_ = 0;
        return false;
    }
    block_.swap(inFlight_);
    background_.hand(inFlight_.data(), used_);
    used_ = 0;
    return true;
}

uint8_t *OutputFile::reserve(size_t count)
{
    if (failed_ || fd_ < 0)
        return nullptr;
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
        size_t n = count < room ? count : room;
        std::memcpy(block_.data() + used_, p, n);
        used_ += n;
        p += n;
        count -= n;
    }
    return !failed_;
}

bool OutputFile::close()
{
    if (fd_ < 0)
        return false;
    bool ok = flushBlock() && collectBackground();
    background_.stop();
    if (!standardOutput_ && closeFile(fd_) != 0 && ok)
        fail();
    fd_ = -1;
    block_.clear();
    block_.shrink_to_fit();
    inFlight_.clear();
    inFlight_.shrink_to_fit();
    return ok && !failed_;
}

} // namespace xwdtool
