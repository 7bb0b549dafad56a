// The most memory the module may hold at once for an input: the bytes of
// the file it loads or describes, or of the bitmap it saves.
//
// A load holds a header, a colour map, a row buffer, a host row of up to
// width * 4 bytes and, for bit planes, a row per plane and a merged row.
// The drivers obtain them only once the file is seen to hold the first row
// they read (and the colour map before it), so the file pays for them: a
// 16-bit row becomes a host row twice its size (3 times the stored row held
// at once), and a single-row XYPixmap of 9 planes holds at most 41 / 9 of
// its planes. The files of tests/fixtures/corpus and fuzz/corpus hold at
// most 1.2 times their size (tests/reliability/memory_bound_test.cpp
// prints the table). The fixed part covers the header and the conversion
// blocks of small files with room to spare, and no more: the fuzzers
// (fuzz/fuzz_checks.h) fail any input that makes the module hold more.
#pragma once

#include <cstdint>

namespace tk {

constexpr uint64_t kHeldBytesPerInputByte = 4;
constexpr uint64_t kHeldBytesFixed = 64u << 10;

constexpr uint64_t heldBytesBound(uint64_t inputBytes)
{
    return kHeldBytesPerInputByte * inputBytes + kHeldBytesFixed;
}

}  // namespace tk
