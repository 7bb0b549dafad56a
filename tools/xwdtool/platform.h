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

// Renames `from` over `to`, replacing an existing file. False on failure.
bool replaceFile(const std::string &from, const std::string &to);

// Removes a file; silent when it is not there.
void removeFile(const std::string &path);

bool fileExists(const std::string &path);
bool isDirectory(const std::string &path);

// Length in bytes of a regular file (beyond 4 GiB too). False when there is
// none at `path`.
bool fileLength(const std::string &path, uint64_t &bytes);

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

// Number of processors available to the tool (at least 1).
unsigned processorCount();

// This process's id, for unique temporary names.
unsigned long processId();

// Text of the last system error (errno), for messages.
std::string lastSystemError();

} // namespace xwdtool
