#if defined(_WIN32)
#define _CRT_RAND_S // rand_s: the system's own random numbers
#endif
#include "temporary_files.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sys/random.h>
#include <time.h>
#include <unistd.h>
#endif

#include "platform.h"

namespace xwdtool {

namespace {

// The registry: one slot per temporary file that exists, holding its path.
// A slot goes FREE -> CLAIMED (being filled or emptied by its owner) ->
// LIVE (the file exists) -> CLAIMED -> FREE, or, once, LIVE -> HANDLER when
// the signal handler takes it to remove the file; a slot the handler took
// is never reused, so the path it reads cannot change under it. Every
// batch job holds at most one temporary at a time (jobs are at most 1024),
// and the tool's own spools are a few more.
enum SlotState { FREE = 0, CLAIMED = 1, LIVE = 2, HANDLER = 3 };
const int SLOTS = 1024 + 64;
struct Slot {
    std::atomic<int> state;
    std::atomic<char *> path;
};
Slot gSlots[SLOTS];
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<char *>::is_always_lock_free,
              "the signal handler reads the registry without locks");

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

void removePath(const char *path)
{
#if defined(_WIN32)
    DeleteFileA(path);
#else
    unlink(path);
#endif
}

// Removes every file still registered; safe in a signal handler.
void removeRegistered()
{
    for (Slot &s : gSlots) {
        int expected = LIVE;
        if (s.state.compare_exchange_strong(expected, HANDLER)) {
            const char *p = s.path.load();
            if (p != nullptr)
                removePath(p);
        }
    }
}

extern "C" void removeTemporariesOnSignal(int signal)
{
    gEnding.store(true);
    for (int waited = 0; gMaking.load() > 0 && waited < 1000; waited++)
        pauseBriefly();
    removeRegistered();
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
        sigaddset(&held, SIGINT);
        sigaddset(&held, SIGTERM);
        sigaddset(&held, SIGHUP);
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

// Gives a slot back after its file was renamed or removed; a slot the
// signal handler holds stays its (the process is ending).
void releaseSlot(int slot)
{
    int expected = LIVE;
    if (!gSlots[slot].state.compare_exchange_strong(expected, CLAIMED))
        return;
    std::free(gSlots[slot].path.exchange(nullptr));
    gSlots[slot].state.store(FREE);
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

int createNew(const std::string &path)
{
#if defined(_WIN32)
    return ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_LARGEFILE, 0600);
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

} // namespace

void prepareTemporaryFiles()
{
#if !defined(_WIN32)
    gUmask = (unsigned)::umask(022);
    ::umask((mode_t)gUmask);
#endif
    std::atexit(removeTemporariesAtExit);
    std::signal(SIGINT, removeTemporariesOnSignal);
    std::signal(SIGTERM, removeTemporariesOnSignal);
#if !defined(_WIN32)
    std::signal(SIGHUP, removeTemporariesOnSignal);
#endif
}

unsigned newFileMode() { return 0666u & ~gUmask; }

bool TemporaryFile::create(const std::string &prefix, const std::string &suffix)
{
    remove();
    MakingSection section;
    if (gEnding.load()) {
        errno = EINTR;
        return false;
    }
    const int slot = claimSlot();
    if (slot < 0) {
        errno = EMFILE;
        return false;
    }
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string random;
        if (!randomName(random)) {
            gSlots[slot].state.store(FREE);
            return false;
        }
        const std::string path = prefix + random + suffix;
        char *copy = static_cast<char *>(std::malloc(path.size() + 1));
        if (copy == nullptr) {
            gSlots[slot].state.store(FREE);
            errno = ENOMEM;
            return false;
        }
        std::memcpy(copy, path.c_str(), path.size() + 1);
        const int fd = createNew(path);
        if (fd < 0) {
            const int error = errno;
            std::free(copy);
            if (error == EEXIST)
                continue;
            gSlots[slot].state.store(FREE);
            errno = error;
            return false;
        }
        gSlots[slot].path.store(copy);
        gSlots[slot].state.store(LIVE);
        fd_ = fd;
        slot_ = slot;
        path_ = path;
        return true;
    }
    gSlots[slot].state.store(FREE);
    errno = EEXIST;
    return false;
}

bool TemporaryFile::createInTemporaryDirectory(const char *tag)
{
    return create(temporaryDirectory() + "xwdtool-" + tag + "-", "");
}

std::string TemporaryFile::pathOfDescriptor() const
{
    return nameOfDescriptor(fd_, path_);
}

bool TemporaryFile::closeDescriptor()
{
    if (fd_ < 0)
        return true;
    const int fd = fd_;
    fd_ = -1;
    return xwdtool::closeDescriptor(fd);
}

bool TemporaryFile::renameOver(const std::string &target)
{
    if (slot_ < 0)
        return false;
    closeDescriptor();
    if (!replaceFile(path_, target))
        return false;
    releaseSlot(slot_);
    slot_ = -1;
    path_.clear();
    return true;
}

void TemporaryFile::remove()
{
    closeDescriptor();
    if (slot_ < 0)
        return;
    removePath(path_.c_str());
    releaseSlot(slot_);
    slot_ = -1;
    path_.clear();
}

} // namespace xwdtool
