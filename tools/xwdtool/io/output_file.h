// The bytes of a converted picture on their way to a descriptor (a
// temporary file beside the target, a FIFO or device written directly, or
// standard output: OutputTarget decides), written in blocks of about 1 MiB
// so that a picture of any size costs few system calls. The first block is
// written here; from the second on, each full block is written by a thread
// of its own while the next one fills (a BlockPipeline).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "io/block_pipeline.h"

namespace xwdtool {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Bytes gathered before they are handed to the system in one write.
    static const size_t BLOCK_BYTES = 1u << 20;

    // Writes to `fd`, which stays open (its owner closes it).
    // `standardOutput`: the descriptor is standard output.
    void attach(int fd, bool standardOutput);

    // Appends `count` bytes; false once any write has failed.
    bool write(const void *bytes, size_t count);
    // Room for `count` bytes at the end of the block, to be filled by the
    // caller and counted with commit(); null once a write has failed.
    // `count` must not exceed BLOCK_BYTES.
    uint8_t *reserve(size_t count);
    void commit(size_t count);

    // Writes what is gathered and lets the descriptor go; false when any
    // write failed.
    bool finish();

    bool failed() const { return failed_; }
    bool toStandardOutput() const { return standardOutput_; }
    // Why the first write failed, in words: "No space left on device"; the
    // same words on every system. (A reader that went away ends the tool
    // instead.)
    const std::string &failure() const { return failure_; }
    uint64_t bytesWritten() const { return written_.load(std::memory_order_relaxed); }

private:
    // The pipeline's work: one block written whole.
    static int writeBlock(void *context, const uint8_t *bytes, size_t count);
    // Takes the pipeline's first error; false once any write has failed.
    bool noteOutcome();
    void fail(int error);

    int fd_ = -1;
    bool standardOutput_ = false;
    bool failed_ = false;
    std::string failure_;
    BlockPipeline blocks_;
    std::atomic<uint64_t> written_{0}; // counted by whichever thread writes
};

// Ends the tool as cat ends, quietly (endForBrokenPipe), when a failed
// write's error says that the reader of a pipe went away (readerWentAway);
// else returns.
void endIfReaderWentAway(int error, bool standardOutput);

// Why a write failed, in words: the system's reason ("No space left on
// device").
std::string writeFailureReason(int error);

// "cannot write the output file (why)": how every failed output is told.
std::string cannotWriteOutput(const std::string &why);

} // namespace xwdtool
