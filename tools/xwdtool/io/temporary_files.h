// The tool's temporary files: outputs written beside their targets and
// inputs spooled because they cannot be opened twice. Each is made like
// mkstemp (an unpredictable name, created exclusively, never through a
// link) and is known to one registry until it is renamed into place or
// removed. On Linux each is made, renamed and removed relative to a
// descriptor of its folder, taken when the file is made: should the folder
// be moved (and a link planted where it was) meanwhile, the file is still
// renamed or removed where it is, and nothing is done through the link. On
// Windows, where no call takes a folder's handle, the folder is held open
// without leave to delete it while the file exists: it cannot be moved or
// removed until then.
//
// However the tool ends (normally, through exit(), by SIGINT, SIGTERM,
// SIGHUP or SIGQUIT, or because the reader of its output went away) every
// temporary still known is removed: the signal handler does so with
// async-signal-safe calls only, then ends the process with the signal's
// own status.
#pragma once

#include <cstdint>
#include <string>

namespace xwdtool {

// Installs the signal handlers (a signal the tool was started with ignored,
// as a shell's background job ignores SIGINT and SIGQUIT, stays ignored),
// ignores SIGPIPE and SIGXFSZ (a reader that went away or a file size limit
// is a failed write, told by its error) and the exit hook; called first
// by main(), before any file is made or thread started. Also notes the
// process's umask for the modes of new files.
void prepareTemporaryFiles();

// The permission bits a new file gets here (0666 less the umask).
unsigned newFileMode();

// Ends the tool as a reader that went away ends cat: every temporary
// removed, then the default action of SIGPIPE (status 141 to a shell); on
// Windows, which has no such signal, exit status 1. Nothing is printed.
[[noreturn]] void endForBrokenPipe();

// A temporary file of the tool's own, open for writing. Removed when it
// goes unless renamed into place.
class TemporaryFile {
public:
    TemporaryFile() = default;
    ~TemporaryFile() { remove(); }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    // Creates a new file in `folder` ("" for the current one; otherwise
    // ending with its separator) named `prefix` followed by random
    // characters, mode 0600. False, errno set, when none can be made.
    bool create(const std::string &folder, const std::string &prefix);
    // A new file in the system's temporary directory, named for `tag`.
    bool createInTemporaryDirectory(const char *tag);
    // A new file for an output in `folder` (as create takes it), by a short
    // hidden name (21 bytes) that fits wherever the output's own name fits.
    bool createBeside(const std::string &folder);

    int descriptor() const { return fd_; }
    // The path it was made at (its folder as named then, and its name).
    const std::string &path() const { return path_; }
    // A name by which another part of the tool (or the kernel) opens this
    // very file even if its name in the directory were replaced meanwhile:
    // /proc/self/fd/N on Linux; the path itself elsewhere (where an open
    // file cannot be removed or renamed).
    std::string pathOfDescriptor() const;

    // Closes the descriptor; false (errno set) when the close fails.
    bool closeDescriptor();
    // Renames the file to `name` in its own folder (wherever that folder is
    // now), replacing a file of that name, or with `replace` false only
    // when there is none: false with errno EEXIST when there is (with no
    // moment at which one made meanwhile could be replaced). False (errno
    // set) when the rename fails; the file is then still the registry's,
    // removed later.
    bool renameTo(const std::string &name, bool replace);
    // Removes the file now (closing it first).
    void remove();

private:
    // Makes the file in the folder `held` opens (`folder` as named).
    bool createIn(intptr_t held, const std::string &folder, const std::string &prefix);
    void letGo();

    int fd_ = -1;
    int slot_ = -1;
    intptr_t folder_ = -1; // Linux: a descriptor of the folder; Windows: a handle holding it
    bool ownsFolder_ = false; // closed with the file (the spools' one is shared)
    std::string path_;
};

} // namespace xwdtool
