/*
 * Passes rows to a RowWriter, either straight from push() or through a worker thread that receives
 * them in blocks. begin() picks the route and records it in threaded_, which push() and finish()
 * follow. On the threaded route a writer's failure may surface only in a later push() or in
 * finish(), so finish() must be called before the result is trusted.
 */
#include "formats/row_pipeline.h"

#include <cstring>
#include <new>

#include "io/output_file.h"
#include "picture/obtained.h"

namespace xwdtool {

void RowPipeline::begin(size_t rowBytes, uint32_t rows)
{
    rowBytes_ = rowBytes;
    const uint32_t rowsPerBlock =
        rowBytes >= OutputFile::BLOCK_BYTES ? 1u : (uint32_t)(OutputFile::BLOCK_BYTES / rowBytes);
    if ((uint64_t)rows <= 2u * rowsPerBlock || rowBytes == 0 || writer_.rowsAreCheap())
        return;
    if (!obtained([&] { worker_.begin((size_t)rowsPerBlock * rowBytes, &RowPipeline::work, this); }))
        return; // rows go to the writer one by one
    threaded_ = worker_.startThread();
    if (!threaded_)
        worker_.stop();
}

bool RowPipeline::push(const uint8_t *row)
{
    // Reading is counted here on both routes; writing is counted after the writer accepts the row,
    // which on the threaded route happens in work().
    progress_.rowsRead(1);
    if (!threaded_) {
        if (!writer_.row(row))
            return false;
        progress_.rowsWritten(1);
        return true;
    }
    uint8_t *at = worker_.reserve(rowBytes_);
    if (at == nullptr)
        return false;
    std::memcpy(at, row, rowBytes_);
    return worker_.commit(rowBytes_);
}

bool RowPipeline::finish()
{
    if (!threaded_)
        return true;
    // work() returns 0 for success, hence the comparison.
    const bool ok = worker_.finish() == 0;
    worker_.stop();
    return ok;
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
