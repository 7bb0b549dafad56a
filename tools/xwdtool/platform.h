// The few things the tool needs from the operating system, behind one face
// for Linux and Windows.
#pragma once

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


// Text of the last system error (errno), for messages.
std::string lastSystemError();

#if defined(_WIN32)
// A Windows error code as the errno Linux gives in its place (ENOSPC for a
// full disk, EPIPE for a pipe whose reader went away), so that both
// systems tell it in the same words.
int systemErrorNumber(unsigned long code);
#endif

} // namespace xwdtool
