/*
 * Passes a picture's bytes from the caller through a BlockPipeline to a descriptor and remembers
 * the first failure in words. attach() comes first; write(), or reserve() followed by commit(),
 * then fills blocks, which the pipeline hands to writeBlock() for the system calls. After each
 * step noteOutcome() looks for the pipeline's error on the caller's side. finish() comes last,
 * because blocks still under way report their failure only then.
 */
#include "io/output_file.h"

#include <cerrno>
#include <cstring>

#include "io/platform.h"
#include "io/temporary_files.h"

namespace xwdtool {

int OutputFile::writeBlock(void *context, const uint8_t *bytes, size_t count)
{
    OutputFile *out = (OutputFile *)context;
    size_t done = 0;
    // A short write goes on from the byte it reached. A write of 0 bytes is taken as a full disk,
    // since trying again could loop forever.
    while (done < count) {
        int n = writeSome(out->fd_, bytes + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0 ? ENOSPC : writeErrorNumber();
        done += (size_t)n;
        out->written_.fetch_add((uint64_t)n, std::memory_order_relaxed);
    }
    return 0;
}

OutputFile::~OutputFile()
{
    blocks_.stop(); // before the descriptor it writes to goes
}

void OutputFile::attach(int fd, bool standardOutput)
{
    fd_ = fd;
    standardOutput_ = standardOutput;
    blocks_.begin(BLOCK_BYTES, &OutputFile::writeBlock, this);
    blocks_.startThreadAfterFirstBlock();
}

void endIfReaderWentAway(int error, bool standardOutput)
{
    if (readerWentAway(error, standardOutput))
        endForBrokenPipe();
}

std::string writeFailureReason(int error) { return std::strerror(error != 0 ? error : EIO); }

std::string cannotWriteOutput(const std::string &why) { return "cannot write the output file (" + why + ")"; }

void OutputFile::fail(int error)
{
    errno = error;
    if (failed_)
        return;
    endIfReaderWentAway(error, standardOutput_);
    failed_ = true;
    failure_ = writeFailureReason(error);
}

bool OutputFile::noteOutcome()
{
    if (!failed_ && blocks_.error() != 0)
        fail(blocks_.error());
    return !failed_;
}

uint8_t *OutputFile::reserve(size_t count)
{
    if (failed_ || fd_ < 0)
        return nullptr;
    uint8_t *room = blocks_.reserve(count);
    return noteOutcome() ? room : nullptr;
}

void OutputFile::commit(size_t count)
{
    blocks_.commit(count);
    noteOutcome();
}

bool OutputFile::write(const void *bytes, size_t count)
{
    if (count == 0)
        return !failed_;
    if (failed_ || fd_ < 0)
        return false;
    blocks_.append((const uint8_t *)bytes, count);
    return noteOutcome();
}

bool OutputFile::finish()
{
    if (fd_ < 0)
        return false;
    blocks_.finish();
    blocks_.stop();
    noteOutcome();
    // From here on reserve() and any write() of bytes are refused, and a second finish() returns
    // false even after a good first one.
    fd_ = -1;
    return !failed_;
}

} // namespace xwdtool
