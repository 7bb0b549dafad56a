// The one owner of a job's output. It decides, before anything is read for
// the output, how the target named on the command line is written:
//
// - `-`: standard output, streamed;
// - a FIFO or a character device (or a link to one, such as
//   /proc/self/fd/1): opened and written into directly, streamed, as cp
//   does;
// - a regular file, a name that does not exist yet, or a link to either:
//   written to a new temporary file beside the file the links end at (an
//   unpredictable name, created exclusively, never through a link), flushed
//   to disk when it replaces a file, given the mode (and, where permitted,
//   the owner) of the file it replaces, and renamed over it only when
//   complete; the links stay as they were. A failed conversion removes the
//   temporary and leaves the target as it was; so does a signal.
//
// A target that is one of the run's inputs (by device and inode, so links
// and hard links count) is refused before anything is written, and so is
// an existing file the user may not write (mode 0444: the permission cp
// needs to write it in place), unless `force`. With `noClobber` an existing
// file is kept, one made by another process during the run too: the
// rename then refuses an existing name.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "io/platform.h"
#include "io/temporary_files.h"

namespace xwdtool {

// How a kept output is told: "OUT: exists; kept (--no-clobber)".
extern const char KEPT_BY_NO_CLOBBER[];

struct OutputRules {
    bool noClobber = false;
    bool force = false; // replace a file its user may not write
    std::vector<FileIdentity> inputs; // files no output may replace
};

enum class OutputDecision { Write, Keep, Refuse };

class OutputTarget {
public:
    explicit OutputTarget(const std::string &operand);
    ~OutputTarget() { discard(); }
    OutputTarget(const OutputTarget &) = delete;
    OutputTarget &operator=(const OutputTarget &) = delete;

    // How messages name the output: the operand, or "standard output".
    const std::string &name() const { return name_; }
    bool toStandardOutput() const { return how_ == How::StandardOutput; }

    // Write, or Keep / Refuse with the reason in `why` ("exists; kept
    // (--no-clobber)", "would overwrite its input", "is a directory").
    OutputDecision decide(const OutputRules &rules, std::string &why);

    // Opens what the bytes go to. False with the reason in `why`.
    bool open(std::string &why);
    // Where the bytes go, once open.
    int descriptor() const;
    // A file name under which the module may create and write the whole
    // output itself: the temporary file (by a name that stays that file), or
    // for a streamed target a spool of the tool's own that commit() copies
    // out. Empty, with `why` set, when none can be made.
    std::string fileForModule(std::string &why);

    // A condition commit() asks first: when it says no (with the reason),
    // nothing is put in place.
    void requireBeforeCommit(std::function<bool(std::string &why)> condition) { condition_ = std::move(condition); }

    // Puts the complete output in place: flushed, its mode set, closed and
    // renamed over the target (or, streamed, the spool copied out). False
    // with the reason in `why`; the target is then as it was.
    bool commit(std::string &why);
    // Removes what was written for a target that is not committed.
    void discard();
    // The commit found a file made meanwhile at the target's name and kept
    // it (--no-clobber).
    bool keptExisting() const { return keptExisting_; }

private:
    enum class How { Undecided, StandardOutput, Stream, Replace };
    bool copySpoolOut(std::string &why);
    bool settle(std::string &why);

    std::string operand_;
    std::string name_;
    How how_ = How::Undecided;
    std::string resolved_;   // Replace: the file the links end at
    bool replacing_ = false; // Replace: a file is there now
    bool noClobber_ = false; // Replace: the rename refuses an existing name
    bool readOnly_ = false;  // Replace: the file there is read-only (Windows: replaced with --force)
    uint32_t mode_ = 0;      // Replace: its permission bits
    uint32_t owner_ = 0, group_ = 0;
    int streamFd_ = -1; // Stream: the opened FIFO or device
    TemporaryFile temporary_;
    TemporaryFile spool_; // a streamed target written by the module
    bool committed_ = false;
    std::function<bool(std::string &)> condition_;
    bool keptExisting_ = false;
};

} // namespace xwdtool
