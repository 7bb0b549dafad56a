// How much of a compressed dump is decompressed. Its XWD header comes
// first, and once the fixed part of it is in, the header says what the dump
// holds (the header, the window name, the colour map and the image): the
// stream may give that and DECOMPRESSED_ALLOWANCE bytes more (trailing
// bytes, ignored as in a plain file). A stream that passes the limit is
// refused as soon as it does, the rest never decompressed, so a small
// bomb costs its header's worth and not 2 GiB. What starts as no XWD
// header is kept to its first XWD_HEADER_READ_BYTES: the module refuses it
// in its own words. Nothing passes MAX_DECOMPRESSED_BYTES.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "io/decompression.h"

namespace xwdtool {

// The most a compressed input may hold: the module reads no XWD file whose
// data lies beyond its 31-bit offsets.
constexpr uint64_t MAX_DECOMPRESSED_BYTES = 1ull << 31;
// What a compressed dump may hold beyond what its header announces.
constexpr uint64_t DECOMPRESSED_ALLOWANCE = 1ull << 20;

class DecompressedLimit : public DecompressionBudget {
public:
    // The stream passes the limit once it gives more than the header
    // announces and the allowance.
    Verdict take(const uint8_t *bytes, size_t count, size_t &kept) override;
    // "decompressed, it holds more than ...".
    std::string refusal() const override;

private:
    uint8_t head_[100] = {}; // the fixed header of either variant
    size_t headBytes_ = 0;
    uint64_t seen_ = 0;
    uint64_t limit_ = MAX_DECOMPRESSED_BYTES;
    uint64_t announced_ = 0; // 0 until the header is known
    bool dump_ = true;       // the head is an XWD header (or not yet known)
};

} // namespace xwdtool
