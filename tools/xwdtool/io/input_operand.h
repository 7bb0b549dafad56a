// The one reader of input operands. The kernel opens inputs by name and the
// module seeks in them, and the tool opens an input several times (its
// kind, its description, its rows), so whatever cannot be opened twice to
// the same effect is read once and spooled to a temporary file that stands
// for it: `-` (standard input), a FIFO, a character device, a process
// substitution's /dev/fd/N. The spools are removed however the tool ends
// (see temporary_files.h). A compressed input (gzip, compress, bzip2, xz,
// zstd: told by its first bytes) is decompressed into a spool the same way,
// up to MAX_DECOMPRESSED_BYTES. Other regular files are used where they
// are.
#pragma once

#include <cstdint>
#include <string>

#include "io/platform.h"

namespace xwdtool {

// The operand that names standard input or output.
inline bool isStandardStream(const std::string &operand) { return operand == "-"; }

// How messages name standard input and standard output.
extern const char STANDARD_INPUT_NAME[];
extern const char STANDARD_OUTPUT_NAME[];

// The most a compressed input may hold: the module reads no XWD file whose
// data lies beyond its 31-bit offsets.
constexpr uint64_t MAX_DECOMPRESSED_BYTES = 1ull << 31;

struct InputOperand {
    std::string path;          // what the kernel and the readers open
    std::string name;          // how messages name it
    FileIdentity identity;     // the file itself, which no output may replace
    bool identified = false;
    const char *compression = nullptr; // "gzip" ... when it was decompressed
};

// The input an operand names, spooled when it must be. An operand given
// twice is spooled once. False with `error` set ("NAME: why") when it
// cannot be read.
bool openInputOperand(const std::string &operand, InputOperand &input, std::string &error);

} // namespace xwdtool
