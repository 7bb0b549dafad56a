// The few things the tool needs from the operating system, behind one face
// for Linux and Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace xwdtool {

// Directory holding the running executable, without a trailing separator.
std::string executableDirectory();

// Separator between a directory and a file name on this platform.
char pathSeparator();

// True when the stream (1 stdout, 2 stderr) is a terminal.
bool isTerminal(int fd);

// Standard output and error carry bytes unchanged (no CR LF on Windows).
void setBinaryStdio();

bool fileExists(const std::string &path);
bool isDirectory(const std::string &path);

// Length in bytes of a regular file (beyond 4 GiB too). False when there is
// none at `path`.
bool fileLength(const std::string &path, uint64_t &bytes);

// What says a file changed: its length and the time it was last written.
struct FileState {
    uint64_t length = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedFraction = 0; // nanoseconds (Linux) or 100 ns units (Windows)
    bool operator==(const FileState &o) const
    {
        return length == o.length && modifiedSeconds == o.modifiedSeconds && modifiedFraction == o.modifiedFraction;
    }
    bool operator!=(const FileState &o) const { return !(*this == o); }
};
// False when there is no regular file at `path`.
bool fileState(const std::string &path, FileState &state);
// The state of the file open on `fd`, whatever its name leads to now.
bool fileStateOf(int fd, FileState &state);

// One name in a directory: a subdirectory (not followed when it is a
// link to one) or anything else.
struct DirectoryEntry {
    std::string name;
    bool directory = false;
};

// The entries of `path` but "." and "..", in no particular order. False
// when it cannot be read.
bool listDirectory(const std::string &path, std::vector<DirectoryEntry> &entries);

// Makes `path` and the directories above it that are missing. False when
// it is not a directory afterwards.
bool makeDirectories(const std::string &path);

// The same file or directory (device and inode; on Windows the full path).
bool sameFile(const std::string &a, const std::string &b);

// Which file a name leads to, links followed: the device and inode (on
// Windows the volume and file index). Two names with equal identities are
// one file, whatever links or hard links lie between them.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity &o) const { return device == o.device && inode == o.inode; }
};
bool fileIdentity(const std::string &path, FileIdentity &identity);

// What a name leads to, links followed: nothing, a regular file, a
// directory, something that is read or written as a stream of bytes and
// cannot be opened twice to the same effect (a FIFO, a character device, a
// pipe such as a process substitution's /dev/fd/N), or anything else.
enum class PathKind { Missing, Regular, Directory, Stream, Other };
PathKind pathKind(const std::string &path);

// The name a chain of symbolic links starting at `path` ends at, which need
// not exist yet (a dangling link names the file to be made); `path` itself
// when it is no link. False when the chain cannot be followed (a loop, or a
// link that cannot be read).
bool resolveLinks(const std::string &path, std::string &resolved);

// The directory part of a path with its separator ("" when it has none).
std::string directoryPart(const std::string &path);

// A descriptor of the existing file (or FIFO or device) at `path`, for
// reading or for writing (not truncated, not created); -1 with errno set.
int openExisting(const std::string &path, bool forWriting);
// A descriptor of the file at `path` for reading, opened without waiting
// on a FIFO or device (which a job's file never is: the caller checks what
// it opened); -1 with errno set.
int openForReading(const std::string &path);
// A name by which the file open on `fd` (opened by `path`) is opened again
// even if `path` were replaced meanwhile: descriptorName's on Linux; `path`
// itself on Windows, where a file opened by openForReading cannot be
// renamed, renamed over or removed while it is open (it shares no delete).
std::string nameOfDescriptor(int fd, const std::string &path);
// What `fd` gives, up to `n` bytes, read as it comes (a read interrupted
// by a signal is tried again): the count, 0 at the end, -1 (errno set).
int readDescriptor(int fd, uint8_t *p, size_t n);
// Moves a descriptor back to the start of its file.
bool rewindDescriptor(int fd);
// Closes a descriptor; false (errno set) when the close fails.
bool closeDescriptor(int fd);

// Number of processors available to the tool (at least 1).
unsigned processorCount();

// Reads up to `n` bytes from `fd`: how many, 0 at the end, -1 with errno
// set.
int readSome(int fd, unsigned char *p, size_t n);
// Moves the position of `fd`, or of the stream `f`, as lseek and fseek do
// (SEEK_SET, SEEK_CUR, SEEK_END), beyond 4 GiB too: the new position, or -1.
int64_t seekDescriptor(int fd, int64_t offset, int whence);
int64_t seekStream(std::FILE *f, int64_t offset, int whence);
// Writes up to `n` bytes to `fd` with the system's own write (on Windows
// the C library's _write turns a full disk into EINVAL and forgets the
// system's error): how many, or -1.
int writeSome(int fd, const uint8_t *p, size_t n);
// The error number of the last failed writeSome, from the system's own
// reason where it keeps one.
int writeErrorNumber();
// The file's data and size on disk before it takes another's place; false
// (errno set) when that fails. A file system that cannot sync has nothing
// to flush.
bool flushToDisk(int fd);

// The permission bits, owner and group of the file at `path`, links
// followed, for the file that replaces it; false when they are not known
// (always on Windows, where a new file takes its folder's permissions).
bool fileOwner(const std::string &path, uint32_t &mode, uint32_t &owner, uint32_t &group);
// The file open on `fd` takes `owner` and `group` where the system lets us
// (root, or a group of ours; else the group alone), then `mode`: changing
// the owner may clear set-id bits. Nothing on Windows.
void setFileOwner(int fd, uint32_t mode, uint32_t owner, uint32_t group);
// The file open on `fd` takes the permission bits `mode`. Nothing on Windows.
void setFileMode(int fd, uint32_t mode);

// A folder held for the files made in it: a descriptor on Linux (which
// follows the folder wherever it is moved), a handle on Windows that lets
// no one delete or rename it while it is held. NO_FOLDER, errno set, when
// it cannot be had; `folder` "" is the current one.
const intptr_t NO_FOLDER = -1;
intptr_t openFolder(const std::string &folder);
void closeFolder(intptr_t folder);
// What the calls below take for the file `name` in a held folder, named
// `folder` (with its separator) when it was held: its name in the folder on
// Linux, its path on Windows, where no call takes a folder's handle.
std::string nameInFolder(const std::string &folder, const std::string &name);
// Makes the new file `name` (as nameInFolder gives it) in the held folder
// for writing, readable and writable by its owner only, refusing whatever
// is there already (a link too): its descriptor, or -1 with errno set
// (EEXIST when the name is taken).
int createNewFileIn(intptr_t folder, const std::string &name);
// Renames `from` to `to` in the held folder (both as nameInFolder gives
// them), replacing a file of that name, or with `replace` false only when
// there is none: false with errno EEXIST when there is, with no moment at
// which one made meanwhile could be replaced. False, errno set, on failure.
bool renameInFolder(intptr_t folder, const char *from, const std::string &to, bool replace);
// Removes the file `name` (as nameInFolder gives it) from the held folder;
// safe in a signal handler.
void removeFromFolder(intptr_t folder, const char *name);

// Whether the user may write the existing file at `path` in place, as cp
// asks (the effective ids, as an open would take them; root may). On
// Windows: whether it lacks the read-only attribute.
bool writableInPlace(const std::string &path);
// While it lives, the file at `path` has no read-only attribute, when
// `lift` and it had one (a rename on Windows cannot replace a read-only
// file); then the file at `path` takes it again. Nothing on Linux, where
// the folder's permissions decide a rename.
class ReadOnlyLifted {
public:
    ReadOnlyLifted(const std::string &path, bool lift);
    ~ReadOnlyLifted();
    ReadOnlyLifted(const ReadOnlyLifted &) = delete;
    ReadOnlyLifted &operator=(const ReadOnlyLifted &) = delete;

private:
    std::string path_;
    unsigned long attributes_ = 0; // before, with the read-only one (0: nothing lifted)
};

// The folder temporaries go in, with its separator at the end: $TMPDIR or
// /tmp, the user's temporary folder on Windows.
std::string temporaryFolder();
// A name that opens the file open on `fd` again (/proc/self/fd/N), or ""
// where the system has none.
std::string descriptorName(int fd);
// Fills `out` with the system's own random bytes; false when it cannot.
bool systemRandomBytes(unsigned char *out, size_t n);
// The mask of permission bits new files do not get (umask), read once at
// the start: 022 on Windows.
unsigned readCreationMask();

// Installs `handler` for the signals that end the tool: interrupt and
// terminate, and on Linux hang-up and quit; a signal the tool was started
// with ignored (as a shell's background job ignores SIGINT and SIGQUIT)
// stays ignored. On Linux interrupted calls restart and the handler runs
// with the others held.
void catchEndingSignals(void (*handler)(int));
// A reader that went away or a file size limit is a failed write, told by
// its error (EPIPE, EFBIG), not a signal that ends the tool: SIGPIPE and
// SIGXFSZ ignored. Nothing on Windows.
void ignoreWriteSignals();
// Whether a failed write's error says that the reader of a pipe (standard
// output, or a FIFO written into) went away: EPIPE, as SIGPIPE is ignored
// (on Windows also EINVAL, which the C library gives for standard output).
bool readerWentAway(int error, bool standardOutput);
// Ends the process as a reader that went away ends cat: the default action
// of SIGPIPE (status 141 to a shell); on Windows, which has no such signal,
// exit status 1.
[[noreturn]] void endByBrokenPipe();
// Waits about a millisecond; safe in a signal handler.
void pauseBriefly();
// Removes the file at `path`; safe in a signal handler.
void removeFileNow(const char *path);

// While it lives, the signals that end the tool are held off in this thread
// (on Windows they are handled on a thread of their own: nothing is held).
class EndingSignalsHeld {
public:
    EndingSignalsHeld();
    ~EndingSignalsHeld();
    EndingSignalsHeld(const EndingSignalsHeld &) = delete;
    EndingSignalsHeld &operator=(const EndingSignalsHeld &) = delete;

private:
    alignas(8) unsigned char previous_[128]; // the thread's signal mask before
};

// Text of the last system error (errno), for messages.
std::string lastSystemError();

// A system's error code as errno: on Windows a Windows error code as the
// errno Linux gives in its place (ENOSPC for a full disk, EPIPE for a pipe
// whose reader went away), so that both systems tell it in the same words;
// on Linux the error number it is.
int systemErrorNumber(unsigned long code);

} // namespace xwdtool
