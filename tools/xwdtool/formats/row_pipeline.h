// Rows on their way to a writer. A picture larger than two blocks of about
// 1 MiB goes through a thread of its own: the module's rows are gathered
// into a block, and while the writer converts and writes one block there
// the module reads and decodes the next. A writer whose rows cost no more
// than gathering them would (PPM, BMP) takes them as they come instead;
// its output's blocks are still written by a thread of their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io/block_pipeline.h"
#include "formats/row_writer.h"
#include "io/progress_bar.h"

namespace xwdtool {

class RowPipeline {
public:
    RowPipeline(RowWriter &writer, ProgressBar &progress) : writer_(writer), progress_(progress) {}
    ~RowPipeline() { worker_.stop(); }
    RowPipeline(const RowPipeline &) = delete;
    RowPipeline &operator=(const RowPipeline &) = delete;

    // Rows of `rowBytes` each, `rows` of them to come.
    void begin(size_t rowBytes, uint32_t rows);
    // One row to the writer; false when the writer failed.
    bool push(const uint8_t *row);
    // Hands over the last rows and waits for the writer; false when it failed.
    bool finish();

private:
    // On the pipeline's thread: every row of a block to the writer.
    static int work(void *context, const uint8_t *bytes, size_t count);

    RowWriter &writer_;
    ProgressBar &progress_;
    BlockPipeline worker_;
    bool threaded_ = false;
    size_t rowBytes_ = 0;
};

} // namespace xwdtool
