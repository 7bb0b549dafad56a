/*
 * Gathers rows into blocks and passes each full block to a worker thread that feeds the writer, so
 * reading and writing overlap. Two buffers alternate: push() fills one while work() drains the
 * other, and handBlock() swaps them. Small pictures, cheap writers, or a failed allocation or
 * thread start leave push() calling the writer directly.
 */
#include "row_pipeline.h"

#include <cstring>
#include <new>

#include "output_file.h"

namespace xwdtool {

void RowPipeline::begin(size_t rowBytes, uint32_t rows)
{
    rowBytes_ = rowBytes;
    rowsPerBlock_ = rowBytes >= OutputFile::BLOCK_BYTES ? 1u : (uint32_t)(OutputFile::BLOCK_BYTES / rowBytes);
    if ((uint64_t)rows <= 2u * rowsPerBlock_ || rowBytes == 0 || writer_.rowsAreCheap())
        return;
    try {
        filling_.resize((size_t)rowsPerBlock_ * rowBytes);
        inFlight_.resize(filling_.size());
    } catch (const std::bad_alloc &) {
        return; // rows go to the writer one by one
    }
    threaded_ = worker_.start(&RowPipeline::work, this);
}

bool RowPipeline::push(const uint8_t *row)
{
    progress_.rowsRead(1);
    if (!threaded_) {
        if (!writer_.row(row))
            return false;
        progress_.rowsWritten(1);
        return true;
    }
    std::memcpy(filling_.data() + (size_t)filled_ * rowBytes_, row, rowBytes_);
    if (++filled_ == rowsPerBlock_)
        return handBlock();
    return true;
}

bool RowPipeline::finish()
{
    if (!threaded_)
        return true;
    bool ok = filled_ == 0 || handBlock();
    // Called even when handBlock() failed, since `ok` is tested second; the last block's result is
    // only known here.
    ok = worker_.finish() == 0 && ok;
    worker_.stop();
    return ok;
}

bool RowPipeline::handBlock()
{
    // The worker's previous block must be done before the swap, because work() still reads
    // inFlight_ until then.
    if (worker_.finish() != 0)
        return false;
    filling_.swap(inFlight_);
    worker_.hand(inFlight_.data(), (size_t)filled_ * rowBytes_);
    filled_ = 0;
    return true;
}

int RowPipeline::work(void *context, const uint8_t *bytes, size_t count)
{
    RowPipeline *p = (RowPipeline *)context;
    try { // an exception must not end the thread
        for (size_t at = 0; at + p->rowBytes_ <= count; at += p->rowBytes_) {
            if (!p->writer_.row(bytes + at))
                return 1;
            p->progress_.rowsWritten(1);
        }
    } catch (...) {
        return 1;
    }
    return 0;
}

} // namespace xwdtool
