#include "output_target.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "output_file.h"
#include "input_operand.h"

namespace xwdtool {

namespace {

const int STANDARD_OUTPUT_FD = 1;

std::string errorText(int error) { return std::strerror(error); }

// The file's data and size on disk before it takes another's place.
bool flushToDisk(int fd)
{
#if defined(_WIN32)
    return ::_commit(fd) == 0;
#else
    while (::fsync(fd) != 0)
        if (errno != EINTR)
            return errno == EINVAL; // a file system that cannot sync has nothing to flush
    return true;
#endif
}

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
        if (fileIdentity(operand_, identity))
            for (const FileIdentity &input : rules.inputs)
                if (input == identity) {
                    why = "would overwrite its input";
                    return OutputDecision::Refuse;
                }
        if (rules.noClobber) {
            why = "exists; kept (--no-clobber)";
            return OutputDecision::Keep;
        }
        replacing_ = true;
        break;
    }
    case PathKind::Missing:
    case PathKind::Other:
        break;
    }
    if (!resolveLinks(operand_, resolved_)) {
        why = cannotWriteOutput(errorText(errno));
        return OutputDecision::Refuse;
    }
#if !defined(_WIN32)
    struct stat64 st;
    if (replacing_ && stat64(resolved_.c_str(), &st) == 0) {
        mode_ = (uint32_t)(st.st_mode & 07777);
        owner_ = (uint32_t)st.st_uid;
        group_ = (uint32_t)st.st_gid;
    }
#endif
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
        streamFd_ = openExisting(operand_, true);
        if (streamFd_ < 0) {
            why = cannotWriteOutput(errorText(errno));
            return false;
        }
        return true;
    case How::Replace:
        break;
    }
    const std::string prefix = directoryPart(resolved_) + "." + fileNamePart(resolved_) + ".";
    if (!temporary_.create(prefix, ".tmp")) {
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
    if (!spool_.createInTemporaryDirectory("out")) {
        why = "cannot make a temporary file (" + errorText(errno) + ")";
        return std::string();
    }
    return spool_.pathOfDescriptor();
}

// Copies the spool the module wrote to the streamed target.
bool OutputTarget::copySpoolOut(std::string &why)
{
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
    if (committed_)
        return true;
    if (condition_ && !condition_(why))
        return false;
    if (how_ != How::Replace) {
        committed_ = settle(why);
        return committed_;
    }
    const int fd = temporary_.descriptor();
    if (replacing_ && !flushToDisk(fd)) {
        why = cannotWriteOutput(errorText(errno));
        return false;
    }
#if !defined(_WIN32)
    if (replacing_) {
        // The owner where the system lets us (root, or a group of ours),
        // then the mode: changing the owner may clear set-id bits.
        if (::fchown(fd, (uid_t)owner_, (gid_t)group_) != 0)
            (void)!::fchown(fd, (uid_t)-1, (gid_t)group_);
        ::fchmod(fd, (mode_t)mode_);
    } else {
        ::fchmod(fd, (mode_t)newFileMode());
    }
#endif
    if (!temporary_.closeDescriptor()) {
        why = cannotWriteOutput(errorText(errno));
        return false;
    }
    if (!temporary_.renameOver(resolved_)) {
        why = cannotWriteOutput(errorText(errno));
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
