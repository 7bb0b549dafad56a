/*
 * Takes one output from the decision whether it may be written to its final place. decide()
 * chooses between standard output, an existing stream and a temporary renamed over the target; the
 * later steps follow that choice through how_. For a replaced file, the old one keeps its contents
 * until commit() renames the temporary, so an earlier failure leaves them as they were. For a
 * streamed target, commit() copies out the module's spool, if there is one. The order is decide(),
 * open(), then commit(), or discard() to give up.
 */
#include "output_target.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "output_file.h"
#include "input_operand.h"

namespace xwdtool {

const char KEPT_BY_NO_CLOBBER[] = "exists; kept (--no-clobber)";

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

// Whether the user may write the existing file at `path` in place, as cp
// asks (the effective ids, as an open would take them; root may). On
// Windows: whether it lacks the read-only attribute.
bool writableInPlace(const std::string &path)
{
#if defined(_WIN32)
    const DWORD a = GetFileAttributesA(path.c_str());
    return a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_READONLY) == 0;
#else
    // Only a refusal of permission counts as not writable; with other errors the answer is yes,
    // and the later steps meet and report the real trouble.
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 || (errno != EACCES && errno != EPERM);
#endif
}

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
        // Returns before the noClobber test, which concerns regular files only: a stream is
        // written under that rule too.
        how_ = How::Stream;
        return OutputDecision::Write;
    case PathKind::Regular: {
        FileIdentity identity;
        // Tested before noClobber, so that an output that is also an input is refused, not told as
        // kept.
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
    case PathKind::Missing:
    case PathKind::Other:
        break;
    }
    // From here on resolved_ is used, not the operand: it gives the temporary's folder, the final
    // name and the mode to copy.
    if (!resolveLinks(operand_, resolved_)) {
        why = cannotWriteOutput(errorText(errno));
        return OutputDecision::Refuse;
    }
    noClobber_ = rules.noClobber;
    // A rename asks for leave to write the folder, not the file, so without this test a read-only
    // file would be replaced unasked.
    if (replacing_ && !writableInPlace(resolved_)) {
        if (!rules.force) {
            why = cannotWriteOutput(errorText(EACCES) + "; --force replaces it");
            return OutputDecision::Refuse;
        }
        readOnly_ = true;
    }
#if !defined(_WIN32)
    struct stat64 st;
    if (replacing_ && stat64(resolved_.c_str(), &st) == 0) {
        // Keeps the permission, set-id and sticky bits and drops the file type: 0100644 becomes
        // 0644.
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
    // Made in the target's own folder because a rename cannot cross file systems.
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
    // A file to be replaced is written by the module directly in its temporary; for a streamed
    // target the module fills a spool, which settle() copies out.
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
    // Opened anew, so reading starts at the first byte wherever the spool's own descriptor stands.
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
    // Asked before fclose(), after which the stream can no longer be used.
    const bool readFailed = std::ferror(in) != 0;
    std::fclose(in);
    // finish() stands first so that it runs after a failed write too, and its background thread is
    // stopped.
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
    // Either sign shows that a spool was made, even if its descriptor is closed by now. Removing
    // the spool clears both, so it is not copied twice.
    if (spool_.descriptor() >= 0 || !spool_.path().empty())
        if (!copySpoolOut(why))
            return false;
    if (how_ == How::Stream) {
        const int fd = streamFd_;
        // Cleared before the close, so that a later discard() does not close the same number
        // again.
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
    if (how_ != How::Replace) {
        committed_ = settle(why);
        return committed_;
    }
    const int fd = temporary_.descriptor();
    // Without this, a crash soon after the rename could leave neither the old contents nor the
    // new. A target that did not exist has nothing to lose, so the wait is spared.
    if (replacing_ && !flushToDisk(fd)) {
        why = cannotWriteOutput(errorText(errno));
        return false;
    }
#if !defined(_WIN32)
    // The temporary was made with mode 0600, so each branch must set the final one; for a new file
    // under umask 022 that is 0644.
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
    // Closed here, not left to renameTo(), which ignores the result: a write error told only at
    // the close must stop the rename.
    if (!temporary_.closeDescriptor()) {
        why = cannotWriteOutput(errorText(errno));
        return false;
    }
#if defined(_WIN32)
    // A read-only file (replaced with --force) lets no rename replace it:
    // the attribute goes for the rename, and the new file takes it.
    const DWORD attributes = readOnly_ ? GetFileAttributesA(resolved_.c_str()) : INVALID_FILE_ATTRIBUTES;
    if (attributes != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesA(resolved_.c_str(), attributes & ~(DWORD)FILE_ATTRIBUTE_READONLY);
#endif
    const bool renamed = temporary_.renameTo(fileNamePart(resolved_), !noClobber_);
    // Saved at once, before the calls below can change errno.
    const int error = errno;
#if defined(_WIN32)
    // After a failed rename this path still names the old file, which gets its attribute back.
    if (attributes != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesA(resolved_.c_str(), attributes);
#endif
    if (!renamed) {
        // A file that appeared after decide() found none is told in the same words as one found
        // there.
        keptExisting_ = noClobber_ && error == EEXIST;
        why = keptExisting_ ? std::string(KEPT_BY_NO_CLOBBER) : cannotWriteOutput(errorText(error));
        return false;
    }
    committed_ = true;
    return true;
}

void OutputTarget::discard()
{
    // After a successful commit() both removals find nothing, since the rename ended the
    // temporary's hold on its file.
    temporary_.remove();
    spool_.remove();
    if (streamFd_ >= 0) {
        closeDescriptor(streamFd_);
        streamFd_ = -1;
    }
}

} // namespace xwdtool
