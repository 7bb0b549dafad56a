// The one reader of input operands. The kernel opens inputs by name and the
// module seeks in them, and the tool opens an input several times (its
// kind, its description, its rows), so whatever cannot be opened twice to
// the same effect is read once and spooled to a temporary file that stands
// for it: `-` (standard input), a FIFO, a character device, a process
// substitution's /dev/fd/N. Those spools live as long as the run and are
// removed however the tool ends (see temporary_files.h). Other regular
// files are used where they are. A job then opens what the operand gives
// once (JobInput), decompressing a compressed one (gzip, compress, bzip2,
// xz, zstd: told by its first bytes) into a spool of the job's own.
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

struct InputOperand {
    std::string path;      // the file a job opens: the operand, or the spool standing for it
    std::string name;      // how messages name it
    FileIdentity identity; // the file itself, which no output may replace
    bool identified = false;
};

// The input an operand names, spooled when it must be. An operand given
// twice is spooled once. False with `error` set ("NAME: why") when it
// cannot be read.
bool openInputOperand(const std::string &operand, InputOperand &input, std::string &error);

class DecompressionBudget;
class TemporaryFile;
enum class Compression;

// The compression the file open on `fd` starts with; the descriptor is
// left at its start.
Compression compressionOfDescriptor(int fd);

// Decompresses all that `fd` gives, within `budget`, into `spool`, a new
// file in the temporary directory, and closes the spool's descriptor.
// False with `error` (why, in words) when it cannot.
bool spoolDecompressed(int fd, Compression compression, DecompressionBudget &budget, TemporaryFile &spool,
                       std::string &error);

} // namespace xwdtool
