/*
 * Ties a job to one opened file. open() starts from a closed state, and openFile() opens the
 * operand, checks its identity, notes its state, and for compressed data points path_ at a
 * decompressed spool. After that, identity_ and state_ still describe the compressed file.
 */
#include "commands/job_input.h"

#include "io/decompression.h"
#include "xwd/decompressed_limit.h"
#include "xwd/xwd_failure_text.h"

namespace xwdtool {

const char CHANGED_WHILE_READ[] = "changed while it was read";

bool JobInput::open(const InputOperand &operand, std::string &why, bool asIdentified)
{
    close();
    if (openFile(operand, why, asIdentified))
        return true;
    // openFile() can give up with a descriptor or a spool in hand; this releases them, so isOpen()
    // is false after a failure.
    close();
    return false;
}

bool JobInput::openFile(const InputOperand &operand, std::string &why, bool asIdentified)
{
    name_ = operand.name;
    fd_ = openForReading(operand.path);
    if (fd_ < 0) {
        why = describeXwdFailure(operand.path, FLT_ERR_OPEN); // as the module's open says it
        return false;
    }
    const std::string opened = nameOfDescriptor(fd_, operand.path);
    const bool identified = fileIdentity(opened, identity_);
    // An operand with no identity noted earlier passes unchecked.
    if (asIdentified && operand.identified && (!identified || !(identity_ == operand.identity))) {
        why = CHANGED_WHILE_READ;
        return false;
    }
    stateKnown_ = fileStateOf(fd_, state_);
    path_ = opened;
    const Compression compression = compressionOfDescriptor(fd_);
    if (compression == Compression::None)
        return true;
    DecompressedLimit limit;
    if (!spoolDecompressed(fd_, compression, limit, spool_, why))
        return false;
    spoolFd_ = openForReading(spool_.path());
    if (spoolFd_ < 0) {
        why = "cannot read it back from its temporary file (" + lastSystemError() + ")";
        return false;
    }
    path_ = nameOfDescriptor(spoolFd_, spool_.path());
    compression_ = compressionName(compression);
    return true;
}

bool JobInput::unchanged() const
{
    FileState now;
    // A state never obtained counts as unchanged, but one that cannot be read again counts as
    // changed.
    return !stateKnown_ || (fileStateOf(fd_, now) && now == state_);
}

void JobInput::close()
{
    if (spoolFd_ >= 0)
        closeDescriptor(spoolFd_);
    spoolFd_ = -1;
    // Its descriptor is closed first, since some systems refuse to delete an open file.
    spool_.remove();
    if (fd_ >= 0)
        closeDescriptor(fd_);
    fd_ = -1;
    compression_ = nullptr;
    stateKnown_ = false;
}

} // namespace xwdtool
