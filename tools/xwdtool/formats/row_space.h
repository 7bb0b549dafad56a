// A row's worth of room in an OutputFile's block, or beside it when a
// row is longer than a block.
#pragma once

#include <cstdint>
#include <vector>

#include "io/output_file.h"

namespace xwdtool {

class RowSpace {
public:
    // Room for `count` bytes, to be followed by put(count); null when the
    // output has failed.
    uint8_t *take(OutputFile &out, size_t count)
    {
        if (count <= OutputFile::BLOCK_BYTES)
            return out.reserve(count);
        spare_.resize(count);
        return spare_.data();
    }
    bool put(OutputFile &out, size_t count)
    {
        if (count <= OutputFile::BLOCK_BYTES) {
            out.commit(count);
            return !out.failed();
        }
        return out.write(spare_.data(), count);
    }

private:
    std::vector<uint8_t> spare_;
};

} // namespace xwdtool
