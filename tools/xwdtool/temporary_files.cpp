#if defined(_WIN32)
#define _CRT_RAND_S // rand_s: the system's own random numbers
#endif
#include "temporary_files.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <pthread.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>
#endif

#include "platform.h"

namespace xwdtool {

namespace {

// The registry: one slot per temporary file that exists, holding how to
// remove it (on Linux its folder's descriptor and its name there; on
// Windows its path). A slot goes FREE -> CLAIMED (being filled or emptied
// by its owner) -> LIVE (the file exists) -> CLAIMED -> FREE, or, once,
// LIVE -> HANDLER when the signal handler (or the end for a broken pipe)
// takes it to remove the file; a slot the handler took is never reused and
// its owner then neither frees its name nor closes its folder, so what the
// handler reads cannot change under it. Every batch job holds at most one
// temporary at a time (jobs are at most 1024), and the tool's own spools
// are a few more.
enum SlotState { FREE = 0, CLAIMED = 1, LIVE = 2, HANDLER = 3 };
const int SLOTS = 1024 + 64;
struct Slot {
    std::atomic<int> state;
    std::atomic<char *> name;
    std::atomic<intptr_t> folder;
};
Slot gSlots[SLOTS];
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<char *>::is_always_lock_free &&
                  std::atomic<intptr_t>::is_always_lock_free,
              "the signal handler reads the registry without locks");

// What an output's temporary is called beside it: short, so that it fits
// wherever the output's own name fits (a name of 255 bytes included).
const char OUTPUT_TEMPORARY_PREFIX[] = ".xwdtool-";
const intptr_t NO_FOLDER = -1;

#if !defined(_WIN32)
// The signals that end the tool after its temporaries are removed.
const int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
#else
const int ENDING_SIGNALS[] = {SIGINT, SIGTERM};
#endif

// Set by the signal handler; files are no longer made once it is. Threads
// between making a file and registering it are counted, and the handler
// waits for them.
std::atomic<bool> gEnding{false};
std::atomic<int> gMaking{0};
unsigned gUmask = 022;

void pauseBriefly()
{
#if defined(_WIN32)
    Sleep(1);
#else
    struct timespec t = {0, 1000000};
    nanosleep(&t, nullptr); // async-signal-safe
#endif
}

// Removes the file a slot names; safe in a signal handler.
void removeEntry(intptr_t folder, const char *name)
{
#if defined(_WIN32)
    (void)folder;
    DeleteFileA(name);
#else
    unlinkat((int)folder, name, 0);
#endif
}

// Removes every file still registered; safe in a signal handler.
void removeRegistered()
{
    for (Slot &s : gSlots) {
        int expected = LIVE;
        if (s.state.compare_exchange_strong(expected, HANDLER)) {
            const char *name = s.name.load();
            if (name != nullptr)
                removeEntry(s.folder.load(), name);
        }
    }
}

// Stops the making of files and removes those that exist.
void removeEverything()
{
    gEnding.store(true);
    for (int waited = 0; gMaking.load() > 0 && waited < 1000; waited++)
        pauseBriefly();
    removeRegistered();
}

extern "C" void removeTemporariesOnSignal(int signal)
{
    removeEverything();
    std::signal(signal, SIG_DFL);
    std::raise(signal); // delivered when the handler returns: the signal's own status
}

extern "C" void removeTemporariesAtExit() { removeRegistered(); }

// The section between making a file and registering it: the tool's signals
// are held off in this thread, and the handler (in another thread) waits
// for it to end.
class MakingSection {
public:
    MakingSection()
    {
#if !defined(_WIN32)
        sigset_t held;
        sigemptyset(&held);
        for (int s : ENDING_SIGNALS)
            sigaddset(&held, s);
        pthread_sigmask(SIG_BLOCK, &held, &previous_);
#endif
        gMaking.fetch_add(1);
    }
    ~MakingSection()
    {
        gMaking.fetch_sub(1);
#if !defined(_WIN32)
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
#endif
    }
    MakingSection(const MakingSection &) = delete;
    MakingSection &operator=(const MakingSection &) = delete;

private:
#if !defined(_WIN32)
    sigset_t previous_;
#endif
};

int claimSlot()
{
    for (int i = 0; i < SLOTS; i++) {
        int expected = FREE;
        if (gSlots[i].state.compare_exchange_strong(expected, CLAIMED))
            return i;
    }
    return -1;
}

// Gives a slot back after its file was renamed or removed; false when the
// signal handler holds it (the process is ending): its name and folder are
// then the handler's.
bool releaseSlot(int slot)
{
    int expected = LIVE;
    if (!gSlots[slot].state.compare_exchange_strong(expected, CLAIMED))
        return false;
    std::free(gSlots[slot].name.exchange(nullptr));
    gSlots[slot].folder.store(NO_FOLDER);
    gSlots[slot].state.store(FREE);
    return true;
}

bool randomBytes(unsigned char *out, size_t n)
{
#if defined(_WIN32)
    for (size_t i = 0; i < n; i++) {
        unsigned int v = 0;
        if (rand_s(&v) != 0)
            return false;
        out[i] = (unsigned char)v;
    }
    return true;
#else
    size_t got = 0;
    while (got < n) {
        ssize_t r = getrandom(out + got, n - got, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        got += (size_t)r;
    }
    return true;
#endif
}

// Twelve characters of [0-9A-Za-z]: 71 bits no one can guess.
bool randomName(std::string &out)
{
    static const char ALPHABET[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    unsigned char bytes[12];
    if (!randomBytes(bytes, sizeof bytes))
        return false;
    out.clear();
    for (unsigned char b : bytes)
        out += ALPHABET[b % 62u];
    return true;
}

// Opens `folder` for the files made in it: a descriptor on Linux (which
// follows the folder wherever it is moved), a handle on Windows that lets
// no one delete or rename it. NO_FOLDER, errno set, when it cannot be had.
intptr_t openFolder(const std::string &folder)
{
    const std::string name = folder.empty() ? std::string(".") : folder;
#if defined(_WIN32)
    // Read access, so that the handle counts in the system's check of
    // sharing; no FILE_SHARE_DELETE, so that renaming the folder fails.
    HANDLE h = CreateFileA(name.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        errno = systemErrorNumber(GetLastError());
        return NO_FOLDER;
    }
    return (intptr_t)h;
#else
    const int fd = ::open(name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? NO_FOLDER : (intptr_t)fd;
#endif
}

void closeFolder(intptr_t folder)
{
    if (folder == NO_FOLDER)
        return;
#if defined(_WIN32)
    CloseHandle((HANDLE)folder);
#else
    ::close((int)folder);
#endif
}

// The new file `name` in the folder (on Windows `name` is its path).
int createNew(intptr_t folder, const std::string &name)
{
#if defined(_WIN32)
    (void)folder;
    return ::_open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    return ::openat((int)folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_LARGEFILE,
                    0600);
#endif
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
    return d.back() == '/' ? d : d + "/";
#endif
}

// The name the registry removes a slot's file by: its name in its folder
// on Linux, its path on Windows.
std::string registryName(const std::string &folder, const std::string &name)
{
#if defined(_WIN32)
    return folder + name;
#else
    (void)folder;
    return name;
#endif
}

#if !defined(_WIN32)
// The rename that refuses an existing name, on a file system that cannot
// refuse it in the rename itself (renameat2 without RENAME_NOREPLACE): a
// hard link refuses it just as well, and the temporary's name then goes.
// Where neither is possible (no hard links) the name is looked up first,
// the one case with a moment between the look and the rename.
bool renameWithoutReplacing(int folder, const char *from, const char *to)
{
    if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP)
        return false;
    if (::linkat(folder, from, folder, to, 0) == 0) {
        ::unlinkat(folder, from, 0);
        return true;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP && errno != EMLINK)
        return false;
    struct stat st;
    if (::fstatat(folder, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return errno == ENOENT && ::renameat(folder, from, folder, to) == 0;
}
#endif

} // namespace

void prepareTemporaryFiles()
{
#if !defined(_WIN32)
    gUmask = (unsigned)::umask(022);
    ::umask((mode_t)gUmask);
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);
    struct sigaction ending;
    std::memset(&ending, 0, sizeof ending);
    ending.sa_handler = removeTemporariesOnSignal;
    ending.sa_flags = SA_RESTART;
    sigemptyset(&ending.sa_mask);
    for (int s : ENDING_SIGNALS)
        sigaddset(&ending.sa_mask, s);
    for (int s : ENDING_SIGNALS) {
        struct sigaction was;
        if (sigaction(s, nullptr, &was) == 0 && was.sa_handler == SIG_IGN)
            continue;
        sigaction(s, &ending, nullptr);
    }
#else
    for (int s : ENDING_SIGNALS)
        std::signal(s, removeTemporariesOnSignal);
#endif
    std::atexit(removeTemporariesAtExit);
}

unsigned newFileMode() { return 0666u & ~gUmask; }

void endForBrokenPipe()
{
    removeEverything();
#if defined(_WIN32)
    _exit(1);
#else
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
    std::raise(SIGPIPE);
    _exit(128 + SIGPIPE);
#endif
}

bool TemporaryFile::create(const std::string &folder, const std::string &prefix)
{
    remove();
    MakingSection section;
    if (gEnding.load()) {
        errno = EINTR;
        return false;
    }
    const intptr_t held = openFolder(folder);
    if (held == NO_FOLDER)
        return false;
    if (!createIn(held, folder, prefix)) {
        const int error = errno;
        closeFolder(held);
        errno = error;
        return false;
    }
    ownsFolder_ = true;
    return true;
}

bool TemporaryFile::createIn(intptr_t held, const std::string &folder, const std::string &prefix)
{
    const int slot = claimSlot();
    if (slot < 0) {
        errno = EMFILE;
        return false;
    }
    auto giveUp = [&](int error) {
        gSlots[slot].state.store(FREE);
        errno = error;
        return false;
    };
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string random;
        if (!randomName(random))
            return giveUp(errno != 0 ? errno : EIO);
        const std::string name = prefix + random;
        const std::string entry = registryName(folder, name);
        char *copy = static_cast<char *>(std::malloc(entry.size() + 1));
        if (copy == nullptr)
            return giveUp(ENOMEM);
        std::memcpy(copy, entry.c_str(), entry.size() + 1);
        const int fd = createNew(held, entry);
        if (fd < 0) {
            const int error = errno;
            std::free(copy);
            if (error == EEXIST)
                continue;
            return giveUp(error);
        }
        gSlots[slot].folder.store(held);
        gSlots[slot].name.store(copy);
        gSlots[slot].state.store(LIVE);
        fd_ = fd;
        slot_ = slot;
        folder_ = held;
        path_ = folder + name;
        return true;
    }
    return giveUp(EEXIST);
}

bool TemporaryFile::createInTemporaryDirectory(const char *tag)
{
    remove();
    MakingSection section;
    if (gEnding.load()) {
        errno = EINTR;
        return false;
    }
    // One descriptor of the temporary directory for every spool (a batch
    // may spool a thousand inputs), taken at the first and kept.
    struct Shared {
        std::string path = temporaryDirectory();
        intptr_t held = openFolder(path);
        int error = errno;
    };
    static const Shared shared;
    if (shared.held == NO_FOLDER) {
        errno = shared.error;
        return false;
    }
    ownsFolder_ = false;
    return createIn(shared.held, shared.path, std::string("xwdtool-") + tag + "-");
}

bool TemporaryFile::createBeside(const std::string &folder) { return create(folder, OUTPUT_TEMPORARY_PREFIX); }

std::string TemporaryFile::pathOfDescriptor() const
{
#if !defined(_WIN32)
    if (fd_ >= 0) {
        std::string viaDescriptor = "/proc/self/fd/" + std::to_string(fd_);
        if (::access(viaDescriptor.c_str(), F_OK) == 0)
            return viaDescriptor;
    }
#endif
    return path_;
}

bool TemporaryFile::closeDescriptor()
{
    if (fd_ < 0)
        return true;
    const int fd = fd_;
    fd_ = -1;
    return xwdtool::closeDescriptor(fd);
}

void TemporaryFile::letGo()
{
    if (releaseSlot(slot_) && ownsFolder_)
        closeFolder(folder_);
    slot_ = -1;
    folder_ = NO_FOLDER;
    path_.clear();
}

bool TemporaryFile::renameTo(const std::string &name, bool replace)
{
    if (slot_ < 0)
        return false;
    closeDescriptor();
    const char *from = gSlots[slot_].name.load();
#if defined(_WIN32)
    const std::string to = directoryPart(path_) + name;
    if (!MoveFileExA(from, to.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
        const DWORD error = GetLastError();
        errno = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? EEXIST : systemErrorNumber(error);
        return false;
    }
#else
    const int folder = (int)folder_;
    const bool moved = replace ? ::renameat(folder, from, folder, name.c_str()) == 0
                               : renameWithoutReplacing(folder, from, name.c_str());
    if (!moved)
        return false;
#endif
    letGo();
    return true;
}

void TemporaryFile::remove()
{
    closeDescriptor();
    if (slot_ < 0)
        return;
    removeEntry(folder_, gSlots[slot_].name.load());
    letGo();
}

} // namespace xwdtool
