/*
 * Takes one output from its operand to its final place. decide() sets how_, on which the later
 * steps branch, so it runs first; then come open(), the writing, and commit() or discard(). A file
 * being replaced keeps its content until commit() renames the finished temporary over it, while
 * standard output and streams get their bytes directly or from the spool that settle() copies. The
 * destructor discards, so a caller may leave early without cleaning up.
 */
#include "io/output_target.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "io/output_file.h"
#include "io/input_operand.h"

namespace xwdtool {

const char KEPT_BY_NO_CLOBBER[] = "exists; kept (--no-clobber)";

namespace {

const int STANDARD_OUTPUT_FD = 1;

std::string errorText(int error) { return std::strerror(error); }

// The file name of a path, without its directory.
std::string fileNamePart(const std::string &path) { return path.substr(directoryPart(path).size()); }

} // namespace

OutputTarget::OutputTarget(const std::string &operand)
    : operand_(operand), name_(isStandardStream(operand) ? STANDARD_OUTPUT_NAME : operand)
{
}

OutputDecision OutputTarget::decide(const OutputRules &rules, std::string &why)
{
    if (isStandardStream(operand_)) {
        how_ = How::StandardOutput;
        return OutputDecision::Write;
    }
    switch (pathKind(operand_)) {
    case PathKind::Directory:
        why = "is a directory";
        return OutputDecision::Refuse;
    case PathKind::Stream:
        how_ = How::Stream;
        return OutputDecision::Write;
    case PathKind::Regular: {
        FileIdentity identity;
        // Checked ahead of noClobber, so an output that is also an input is refused and not merely
        // reported as kept.
        if (fileIdentity(operand_, identity))
            for (const FileIdentity &input : rules.inputs)
                if (input == identity) {
                    why = "would overwrite its input";
                    return OutputDecision::Refuse;
                }
        if (rules.noClobber) {
            why = KEPT_BY_NO_CLOBBER;
            return OutputDecision::Keep;
        }
        replacing_ = true;
        break;
    }
    // A link whose target does not exist counts as missing on POSIX and comes this way too; the
    // new file is then made where the link points.
    case PathKind::Missing:
    case PathKind::Other:
        break;
    }
    if (!resolveLinks(operand_, resolved_)) {
        why = cannotWriteOutput(errorText(errno));
        return OutputDecision::Refuse;
    }
    noClobber_ = rules.noClobber;
    // A rename needs permission on the folder, not on the file it replaces, which is why --force
    // can get past this.
    if (replacing_ && !writableInPlace(resolved_)) {
        if (!rules.force) {
            why = cannotWriteOutput(errorText(EACCES) + "; --force replaces it");
            return OutputDecision::Refuse;
        }
        readOnly_ = true;
    }
    if (replacing_)
        fileOwner(resolved_, mode_, owner_, group_);
    how_ = How::Replace;
    return OutputDecision::Write;
}

bool OutputTarget::open(std::string &why)
{
    switch (how_) {
    case How::Undecided:
        why = cannotWriteOutput("no decision made");
        return false;
    case How::StandardOutput:
        return true;
    case How::Stream:
        // On POSIX, opening a FIFO for writing waits here until some process opens it for reading.
        streamFd_ = openExisting(operand_, true);
        if (streamFd_ < 0) {
            why = cannotWriteOutput(errorText(errno));
            return false;
        }
        return true;
    case How::Replace:
        break;
    }
    // The temporary goes into the folder of the resolved file, not of the link, because a rename
    // works only within one file system.
    if (!temporary_.createBeside(directoryPart(resolved_))) {
        why = cannotWriteOutput(errorText(errno));
        return false;
    }
    return true;
}

int OutputTarget::descriptor() const
{
    switch (how_) {
    case How::StandardOutput:
        return STANDARD_OUTPUT_FD;
    case How::Stream:
        return streamFd_;
    case How::Replace:
        return temporary_.descriptor();
    case How::Undecided:
        break;
    }
    return -1;
}

std::string OutputTarget::fileForModule(std::string &why)
{
    if (how_ == How::Replace)
        return temporary_.pathOfDescriptor();
    // An existing spool is also what tells settle() that there is something to copy out.
    if (!spool_.createInTemporaryDirectory("out")) {
        why = "cannot make a temporary file (" + errorText(errno) + ")";
        return std::string();
    }
    return spool_.pathOfDescriptor();
}

// Copies the spool the module wrote to the streamed target.
bool OutputTarget::copySpoolOut(std::string &why)
{
    // A stream of its own starts at byte 0, wherever the module's writing left off.
    std::FILE *in = std::fopen(spool_.pathOfDescriptor().c_str(), "rb");
    if (in == nullptr) {
        why = "cannot read the temporary file (" + errorText(errno) + ")";
        return false;
    }
    OutputFile out;
    out.attach(descriptor(), toStandardOutput());
    std::vector<unsigned char> buffer(OutputFile::BLOCK_BYTES);
    size_t n;
    bool ok = true;
    while (ok && (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
        ok = out.write(buffer.data(), n);
    const bool readFailed = std::ferror(in) != 0;
    std::fclose(in);
    // finish() stands on the left of && so that it runs after a failed write too; otherwise the
    // last blocks would go unchecked.
    ok = out.finish() && ok;
    spool_.remove();
    if (!ok)
        why = cannotWriteOutput(out.failure());
    else if (readFailed)
        why = "cannot read the temporary file";
    return ok && !readFailed;
}

// A streamed target after its last byte: the spool copied out, the FIFO or
// device closed.
bool OutputTarget::settle(std::string &why)
{
    if (spool_.descriptor() >= 0 || !spool_.path().empty())
        if (!copySpoolOut(why))
            return false;
    if (how_ == How::Stream) {
        // The member is cleared before the close, so that discard() cannot close the same number
        // again, even when this close fails.
        const int fd = streamFd_;
        streamFd_ = -1;
        if (!closeDescriptor(fd)) {
            why = cannotWriteOutput(errorText(errno));
            return false;
        }
    }
    return true;
}

bool OutputTarget::commit(std::string &why)
{
    // A repeated call after success does nothing, neither asking the condition nor renaming again.
    if (committed_)
        return true;
    if (condition_ && !condition_(why))
        return false;
    if (how_ != How::Replace) {
        committed_ = settle(why);
        return committed_;
    }
    const int fd = temporary_.descriptor();
    // Without the flush, a crash soon after the rename could leave the name on a file whose data
    // never reached the disk, with the old content gone. A new name has no old content to lose.
    if (replacing_ && !flushToDisk(fd)) {
        why = cannotWriteOutput(errorText(errno));
        return false;
    }
    if (replacing_)
        setFileOwner(fd, mode_, owner_, group_); // the replaced file's
    else
        setFileMode(fd, newFileMode());
    // Owner and mode are set through the descriptor, so they come before this. The close comes
    // before the rename because it can still report a write error, and then the target must stay
    // as it was.
    if (!temporary_.closeDescriptor()) {
        why = cannotWriteOutput(errorText(errno));
        return false;
    }
    bool renamed;
    int error;
    {
        // A read-only file (replaced with --force) lets no rename on
        // Windows replace it: its attribute goes for the rename, and the new
        // file takes it.
        ReadOnlyLifted lifted(resolved_, readOnly_);
        renamed = temporary_.renameTo(fileNamePart(resolved_), !noClobber_);
        // Taken before ReadOnlyLifted's destructor runs, whose system calls could change errno.
        error = errno;
    }
    if (!renamed) {
        // A kept file still makes commit() return false; keptExisting() lets the caller tell it
        // from a real failure.
        keptExisting_ = noClobber_ && error == EEXIST;
        why = keptExisting_ ? std::string(KEPT_BY_NO_CLOBBER) : cannotWriteOutput(errorText(error));
        return false;
    }
    committed_ = true;
    return true;
}

void OutputTarget::discard()
{
    temporary_.remove();
    spool_.remove();
    if (streamFd_ >= 0) {
        closeDescriptor(streamFd_);
        streamFd_ = -1;
    }
}

} // namespace xwdtool
