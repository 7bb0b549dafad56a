// A writer of one kind of picture file: rows of a RowFormat in, the file's
// bytes out into an OutputFile.
#pragma once

#include <cstdint>
#include <string>

#include "io/output_file.h"
#include "picture/picture_rows.h"

namespace xwdtool {

// A writer of one kind of picture file into an OutputFile.
class RowWriter {
public:
    virtual ~RowWriter() = default;
    // Before the first row: writes what comes before the pixels. False when
    // the picture cannot be stored (with error()).
    virtual bool begin(const RowFormat &format, OutputFile &out) = 0;
    // One row, top row first, as RowFormat describes it.
    virtual bool row(const uint8_t *pixels) = 0;
    // After the last row: what comes after the pixels.
    virtual bool end() = 0;
    // True when a row costs about what copying it would (one pass through
    // it): rows then go to the writer on the thread that decodes them.
    virtual bool rowsAreCheap() const { return false; }
    // Why begin, row or end failed when the output did not.
    const std::string &error() const { return error_; }
    // A line for standard error about a picture written (a GIF's colours
    // reduced): empty when there is nothing to say.
    const std::string &remark() const { return remark_; }

protected:
    std::string error_;
    std::string remark_;
};

} // namespace xwdtool
