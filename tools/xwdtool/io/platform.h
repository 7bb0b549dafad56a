// The few things the tool needs from the operating system, behind one face
// for Linux and Windows.
#pragma once

#include <cstddef>
#include <cstdint>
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

// Renames `from` over `to`, replacing an existing file. False on failure.
bool replaceFile(const std::string &from, const std::string &to);

// Removes a file; silent when it is not there.
void removeFile(const std::string &path);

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
};
// False when there is no regular file at `path`.
bool fileState(const std::string &path, FileState &state);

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
// Closes a descriptor; false (errno set) when the close fails.
bool closeDescriptor(int fd);

// Number of processors available to the tool (at least 1).
unsigned processorCount();

// Reads up to `n` bytes from `fd`: how many, 0 at the end, -1 with errno
// set.
int readSome(int fd, unsigned char *p, size_t n);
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

// Makes a new file at `path` for writing, readable and writable by its
// owner only, refusing whatever is there already (a link too): its
// descriptor, or -1 with errno set (EEXIST when the name is taken).
int createNewFile(const std::string &path);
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
// terminate, and on Linux hang-up.
void catchEndingSignals(void (*handler)(int));
// A broken pipe is told to the writer as an error (EPIPE), not by a signal.
void ignoreBrokenPipeSignal();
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

} // namespace xwdtool
