/*
 * Makes temporary files for the tool and copies standard input into one of them. createExclusive()
 * creates each file and hands its path to registerForRemoval(), which puts it in a fixed table;
 * removeAll() later empties that table, at exit or from a signal handler. The table is plain
 * character arrays with an atomic count, so the handler needs no allocation to read it. The path
 * of a finished copy of standard input is remembered for later calls.
 */
#include "standard_input.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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
#include "platform.h"

namespace xwdtool {

const char STANDARD_INPUT_NAME[] = "standard input";
const char STANDARD_OUTPUT_NAME[] = "standard output";

namespace {

// Paths to remove at the end, kept where a signal handler can reach them
// without allocating.
const int MAX_TEMPORARIES = 4;
// The terminating null takes one byte, so the longest path that fits has 1023 characters.
const size_t PATH_ROOM = 1024;
char gTemporaries[MAX_TEMPORARIES][PATH_ROOM];
std::atomic<int> gTemporaryCount{0};
std::atomic<unsigned> gTemporarySerial{0};
std::string gSpooledPath;

void removeAll()
{
    for (int i = 0; i < gTemporaryCount.load() && i < MAX_TEMPORARIES; i++)
        if (gTemporaries[i][0] != '\0') {
#if defined(_WIN32)
            DeleteFileA(gTemporaries[i]);
#else
            unlink(gTemporaries[i]);
#endif
            // An emptied slot is skipped if this runs again, so a path already dealt with is not
            // removed a second time.
            gTemporaries[i][0] = '\0';
        }
}

extern "C" void removeOnSignal(int signal)
{
    removeAll();
    // The default action must be back before the signal is raised again: the process then ends by
    // the signal itself, and its parent sees that instead of an ordinary exit.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void registerForRemoval(const std::string &path)
{
    // The hooks go in with the first temporary file, so a run that makes none keeps the default
    // signal handling.
    static bool handlersSet = false;
    if (!handlersSet) {
        handlersSet = true;
        std::atexit(removeAll);
        std::signal(SIGINT, removeOnSignal);
        std::signal(SIGTERM, removeOnSignal);
#if !defined(_WIN32)
        std::signal(SIGHUP, removeOnSignal);
#endif
    }
    int slot = gTemporaryCount.load();
    if (slot >= MAX_TEMPORARIES || path.size() >= PATH_ROOM)
        return;
    std::memcpy(gTemporaries[slot], path.c_str(), path.size() + 1);
    // The count rises only after the whole path is in place, so a handler that interrupts this
    // function does not read a half-copied slot.
    gTemporaryCount.store(slot + 1);
}

std::string temporaryDirectory()
{
#if defined(_WIN32)
    char buffer[MAX_PATH + 1];
    DWORD n = GetTempPathA(MAX_PATH, buffer);
    if (n == 0 || n > MAX_PATH)
        return ".\\";
    return std::string(buffer, n);
#else
    const char *dir = std::getenv("TMPDIR");
    std::string d = dir != nullptr && *dir != '\0' ? dir : "/tmp";
    // Callers append a file name directly, so the result must end in a separator: "/var/tmp"
    // becomes "/var/tmp/".
    return d.back() == '/' ? d : d + "/";
#endif
}

// Creates a new file of the tool's own; its descriptor, or -1.
int createExclusive(const char *tag, std::string &path)
{
    for (int attempt = 0; attempt < 100; attempt++) {
        // Process 4321 first tries a name ending in "xwdtool-stdin-4321-0". The serial grows on
        // every attempt, so if that name is taken the next try ends in 1.
        path = temporaryDirectory() + "xwdtool-" + tag + "-" + std::to_string(processId()) + "-" +
               std::to_string(gTemporarySerial.fetch_add(1));
#if defined(_WIN32)
        int fd = ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
#endif
        if (fd >= 0) {
            registerForRemoval(path);
            return fd;
        }
        // Only a name already in use is worth another attempt; a missing directory or refused
        // access would fail the same way each time.
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

void closeDescriptor(int fd)
{
#if defined(_WIN32)
    ::_close(fd);
#else
    ::close(fd);
#endif
}

} // namespace

std::string makeToolTemporaryFile(const char *tag)
{
    std::string path;
    int fd = createExclusive(tag, path);
    if (fd < 0)
        return std::string();
    closeDescriptor(fd);
    return path;
}

void removeToolTemporaryFile(const std::string &path)
{
    if (!path.empty())
        removeFile(path);
}

bool spoolStandardInput(std::string &path, std::string &error)
{
    if (!gSpooledPath.empty()) {
        path = gSpooledPath;
        return true;
    }
    std::string spool;
    int fd = createExclusive("stdin", spool);
    if (fd < 0) {
        error = "cannot make a temporary file for standard input (" + lastSystemError() + ")";
        return false;
    }
    closeDescriptor(fd);
    OutputFile out;
    if (!out.create(spool)) {
        error = "cannot make a temporary file for standard input (" + out.failure() + ")";
        return false;
    }
    std::vector<unsigned char> buffer(OutputFile::BLOCK_BYTES);
    for (;;) {
        size_t n = std::fread(buffer.data(), 1, buffer.size(), stdin);
        if (n > 0 && !out.write(buffer.data(), n))
            break;
        // A short read means the end of the input or an error, told apart by ferror() below. Input
        // that fills the buffer exactly twice needs a third read, which returns 0 and ends the
        // loop.
        if (n < buffer.size())
            break;
    }
    const bool readFailed = std::ferror(stdin) != 0;
    if (!out.close() || readFailed) {
        error = readFailed ? "cannot read standard input (" + lastSystemError() + ")"
                           : "cannot copy standard input to a temporary file (" + out.failure() + ")";
        return false;
    }
    // Set only once the copy is complete. Standard input cannot be read through again, so later
    // calls depend on this path.
    gSpooledPath = path = spool;
    return true;
}

} // namespace xwdtool
