// The one file a job reads. It is opened once when the job begins, and every
// reader of the job (its kind from the first bytes, fltInfo, the module's
// loads, the PNG, BMP, PNM, JPEG, WebP, TIFF and GIF readers) opens that
// very file again by the descriptor's name (nameOfDescriptor): a name
// replaced meanwhile, by a rename or otherwise, changes nothing. A
// compressed input is then decompressed into a spool of the job's own,
// removed when the job ends, so that a batch holds the spools of the jobs
// running only. What was opened (its length and modification time) is noted
// before anything is read of it, so that the job can tell whether it changed
// while it was read.
#pragma once

#include <string>

#include "io/input_operand.h"
#include "io/platform.h"
#include "io/temporary_files.h"

namespace xwdtool {

class JobInput {
public:
    JobInput() = default;
    ~JobInput() { close(); }
    JobInput(const JobInput &) = delete;
    JobInput &operator=(const JobInput &) = delete;

    // Opens the file `operand` gives (and decompresses it). False with
    // `why` set when it cannot; a file that is no longer the one the
    // operand was when the run began "changed while it was read" (when
    // `asIdentified`: the run identified its inputs before).
    bool open(const InputOperand &operand, std::string &why, bool asIdentified = true);
    bool isOpen() const { return fd_ >= 0; }
    // The file opened (for the outputs it may not replace).
    const FileIdentity &identity() const { return identity_; }

    // The name every reader of the job opens.
    const std::string &path() const { return path_; }
    // How messages name it.
    const std::string &name() const { return name_; }
    // "gzip" ... when it was decompressed; null otherwise.
    const char *compression() const { return compression_; }
    // Whether the file opened (the compressed one, when it was) still has
    // the length and modification time it had when it was opened.
    bool unchanged() const;

private:
    bool openFile(const InputOperand &operand, std::string &why, bool asIdentified);
    void close();

    int fd_ = -1;      // the operand's file
    int spoolFd_ = -1; // the decompressed spool, for reading
    TemporaryFile spool_;
    std::string path_, name_;
    FileIdentity identity_;
    FileState state_;
    bool stateKnown_ = false;
    const char *compression_ = nullptr;
};

// What is said of an input that changed while it was read.
extern const char CHANGED_WHILE_READ[];

} // namespace xwdtool
