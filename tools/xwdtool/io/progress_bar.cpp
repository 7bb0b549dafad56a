/*
 * Draws a progress line on standard error that overwrites itself in place. Reads and writes both
 * feed advance, which counts half rows atomically and takes lock_ only when a redraw is due. A
 * call to phase shows a step's percentage instead, until advance takes the line back.
 */
#include "io/progress_bar.h"

#include <cstdio>

#include "io/platform.h"

namespace xwdtool {

namespace {
const unsigned BAR_WIDTH = 40;
}

ProgressBar::ProgressBar(uint64_t totalRows, uint64_t totalPixels)
    : total_(totalRows * 2u), shown_(totalRows > 0 && totalPixels >= LARGE_JOB_PIXELS && isTerminal(2))
{
}

void ProgressBar::advance(uint64_t halfRows)
{
    if (!shown_)
        return;
    uint64_t done = done_.fetch_add(halfRows) + halfRows;
    if (done > total_)
        done = total_;
    // Cannot divide by zero: shown_ is false for a job of no rows.
    unsigned permille = (unsigned)(done * 1000u / total_);
    unsigned drawn = drawnPermille_.load();
    // Redraw only when the figure moves by a tenth of a percent, or to
    // leave a step's own progress.
    if (permille <= drawn && visible_ && !inPhase_)
        return;
    // Of threads that reach the same step together, one wins the exchange and draws; the others
    // leave it to drawLocked, which reloads done_.
    if (!drawnPermille_.compare_exchange_strong(drawn, permille) && !inPhase_)
        return;
    std::lock_guard<std::mutex> hold(lock_);
    inPhase_ = false;
    phasePercent_ = 101;
    drawLocked();
}

void ProgressBar::phase(const char *name, unsigned percent)
{
    if (!shown_)
        return;
    if (percent > 100)
        percent = 100;
    std::lock_guard<std::mutex> hold(lock_);
    if (inPhase_ && percent <= phasePercent_) // the figure never goes back
        return;
    inPhase_ = true;
    phasePercent_ = percent;
    unsigned filled = percent * BAR_WIDTH / 100u;
    char bar[BAR_WIDTH + 1];
    for (unsigned i = 0; i < BAR_WIDTH; i++)
        bar[i] = i < filled ? '#' : '.';
    bar[BAR_WIDTH] = '\0';
    std::fprintf(stderr, "\r[%s] %s %u%%\x1b[K", bar, name, percent);
    std::fflush(stderr);
    visible_ = true;
}

// The caller holds lock_, which is not recursive. With 600 rows, 300 read and 200 written, done is
// 500 of 1200: 16 of 40 cells, "250/600 rows".
void ProgressBar::drawLocked()
{
    uint64_t done = done_.load();
    if (done > total_)
        done = total_;
    unsigned filled = (unsigned)(done * BAR_WIDTH / total_);
    char bar[BAR_WIDTH + 1];
    for (unsigned i = 0; i < BAR_WIDTH; i++)
        bar[i] = i < filled ? '#' : '.';
    bar[BAR_WIDTH] = '\0';
    std::fprintf(stderr, "\r[%s] %llu/%llu rows\x1b[K", bar, (unsigned long long)(done / 2u),
                 (unsigned long long)(total_ / 2u));
    std::fflush(stderr);
    visible_ = true;
}

void ProgressBar::printLine(std::FILE *stream, const std::string &line)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (shown_ && visible_) {
        // Wipes the bar first, or its tail would show behind a shorter line.
        std::fputs("\r\x1b[K", stderr);
        std::fflush(stderr);
    }
    std::fputs(line.c_str(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
    if (shown_ && visible_)
        drawLocked();
}

void ProgressBar::finish()
{
    if (!shown_)
        return;
    std::lock_guard<std::mutex> hold(lock_);
    // Fills the bar even when fewer rows were counted.
    done_.store(total_);
    drawLocked();
    std::fputc('\n', stderr);
    std::fflush(stderr);
    visible_ = false;
}

} // namespace xwdtool
