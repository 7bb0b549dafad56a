#include "io/temporary_files.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "io/platform.h"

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

// Removes every file still registered; safe in a signal handler.
void removeRegistered()
{
    for (Slot &s : gSlots) {
        int expected = LIVE;
        if (s.state.compare_exchange_strong(expected, HANDLER)) {
            const char *p = s.path.load();
            if (p != nullptr)
                removeFileNow(p);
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
    MakingSection() { gMaking.fetch_add(1); }
    ~MakingSection() { gMaking.fetch_sub(1); }
    MakingSection(const MakingSection &) = delete;
    MakingSection &operator=(const MakingSection &) = delete;

private:
    EndingSignalsHeld held_; // held before the count goes up, let go after it goes down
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

// Twelve characters of [0-9A-Za-z]: 71 bits no one can guess.
bool randomName(std::string &out)
{
    static const char ALPHABET[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    unsigned char bytes[12];
    if (!systemRandomBytes(bytes, sizeof bytes))
        return false;
    out.clear();
    for (unsigned char b : bytes)
        out += ALPHABET[b % 62u];
    return true;
}

} // namespace

void prepareTemporaryFiles()
{
    gUmask = readCreationMask();
    std::atexit(removeTemporariesAtExit);
    catchEndingSignals(removeTemporariesOnSignal);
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
        const int fd = createNewFile(path);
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
    return create(temporaryFolder() + "xwdtool-" + tag + "-", "");
}

std::string TemporaryFile::pathOfDescriptor() const
{
    if (fd_ >= 0) {
        std::string viaDescriptor = descriptorName(fd_);
        if (!viaDescriptor.empty())
            return viaDescriptor;
    }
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
    removeFileNow(path_.c_str());
    releaseSlot(slot_);
    slot_ = -1;
    path_.clear();
}

} // namespace xwdtool
