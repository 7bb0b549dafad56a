// The progress bar on standard error: rows done out of rows, drawn only
// when standard error is a terminal and the job is large. Lines printed
// through it while it is shown keep the bar below them.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace xwdtool {

class ProgressBar {
public:
    // `totalRows` rows make up the job of `totalPixels` pixels.
    ProgressBar(uint64_t totalRows, uint64_t totalPixels);

    // Jobs of at least this many pixels are large enough for a bar.
    static const uint64_t LARGE_JOB_PIXELS = 1u << 22;

    bool shown() const { return shown_; }

    // Another `rows` rows have been read, or written (any thread); a row
    // is done when it is both.
    void rowsRead(uint64_t rows) { advance(rows); }
    void rowsWritten(uint64_t rows) { advance(rows); }

    // A step that handles the picture as a whole (quantising its colours)
    // is `percent` done: the bar shows that step's own progress until rows
    // move again.
    void phase(const char *name, unsigned percent);

    // Prints a whole line on `stream` (stdout or stderr) without breaking the bar.
    void printLine(std::FILE *stream, const std::string &line);

    // Draws the final state and ends the bar's line.
    void finish();

private:
    void advance(uint64_t halfRows);
    void drawLocked();

    uint64_t total_; // half rows: each row is read, then written
    bool shown_;
    std::atomic<uint64_t> done_{0};
    std::atomic<unsigned> drawnPermille_{0};
    std::atomic<bool> visible_{false};
    std::atomic<bool> inPhase_{false};
    unsigned phasePercent_ = 101;
    std::mutex lock_;
};

} // namespace xwdtool
