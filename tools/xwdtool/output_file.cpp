#include "output_file.h"

#include <cerrno>
#include <cstring>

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

void ignoreBrokenPipeSignal()
{
#if !defined(_WIN32)
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

OutputFile::~OutputFile()
{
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

bool OutputFile::flushBlock()
{
    size_t done = 0;
    while (!failed_ && done < used_) {
        int n = writeSome(fd_, block_.data() + done, used_ - done);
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
    used_ = 0;
    return !failed_;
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
    bool ok = flushBlock();
    if (!standardOutput_ && closeFile(fd_) != 0 && ok)
        fail();
    fd_ = -1;
    block_.clear();
    block_.shrink_to_fit();
    return ok && !failed_;
}

} // namespace xwdtool
