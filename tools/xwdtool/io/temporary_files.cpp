#include "io/temporary_files.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/platform.h"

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
            const char *name = s.name.load();
            if (name != nullptr)
                removeFromFolder(s.folder.load(), name);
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
    ignoreWriteSignals();
    catchEndingSignals(removeTemporariesOnSignal);
    std::atexit(removeTemporariesAtExit);
}

unsigned newFileMode() { return 0666u & ~gUmask; }

void endForBrokenPipe()
{
    removeEverything();
    endByBrokenPipe();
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
        const std::string entry = nameInFolder(folder, name);
        char *copy = static_cast<char *>(std::malloc(entry.size() + 1));
        if (copy == nullptr)
            return giveUp(ENOMEM);
        std::memcpy(copy, entry.c_str(), entry.size() + 1);
        const int fd = createNewFileIn(held, entry);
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
        std::string path = temporaryFolder();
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

std::string TemporaryFile::pathOfDescriptor() const { return nameOfDescriptor(fd_, path_); }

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
    if (!renameInFolder(folder_, from, nameInFolder(directoryPart(path_), name), replace))
        return false;
    letGo();
    return true;
}

void TemporaryFile::remove()
{
    closeDescriptor();
    if (slot_ < 0)
        return;
    removeFromFolder(folder_, gSlots[slot_].name.load());
    letGo();
}

} // namespace xwdtool
