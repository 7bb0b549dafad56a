// The tool's temporary files: outputs written beside their targets and
// inputs spooled because they cannot be opened twice. Each is made like
// mkstemp (an unpredictable name, created exclusively, never through a
// link) and is known to one registry until it is renamed into place or
// removed. However the tool ends (normally, through exit(), or by SIGINT,
// SIGTERM or SIGHUP) every temporary still known is removed: the signal
// handler does so with async-signal-safe calls only, then ends the process
// with the signal's own status.
#pragma once

#include <string>

namespace xwdtool {

// Installs the handlers and the exit hook; called once by main() before any
// thread starts. Also notes the process's umask for the modes of new files.
void prepareTemporaryFiles();

// The permission bits a new file gets here (0666 less the umask).
unsigned newFileMode();

// A temporary file of the tool's own, open for writing. Removed when it
// goes unless kept(): renamed into place or handed on.
class TemporaryFile {
public:
    TemporaryFile() = default;
    ~TemporaryFile() { remove(); }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    // Creates a new file named `prefix` followed by random characters and
    // `suffix` (the prefix ends with the directory's separator when it has
    // a directory), mode 0600. False, errno set, when none can be made.
    bool create(const std::string &prefix, const std::string &suffix);
    // A new file in the system's temporary directory, named for `tag`.
    bool createInTemporaryDirectory(const char *tag);

    int descriptor() const { return fd_; }
    const std::string &path() const { return path_; }
    // A name by which another part of the tool (or the kernel) opens this
    // very file even if its name in the directory were replaced meanwhile:
    // /proc/self/fd/N on Linux; the path itself elsewhere (where an open
    // file cannot be removed or renamed).
    std::string pathOfDescriptor() const;

    // Closes the descriptor; false (errno set) when the close fails.
    bool closeDescriptor();
    // Renames the file over `target`; false (errno set) when that fails, and
    // the file is then still the registry's, removed later.
    bool renameOver(const std::string &target);
    // Removes the file now (closing it first).
    void remove();

private:
    int fd_ = -1;
    int slot_ = -1;
    std::string path_;
};

} // namespace xwdtool
