// `-` as an input: standard input copied to a temporary file, since the
// kernel opens inputs by name and the module seeks in them. The file is
// removed when the tool ends, however it ends: normally, through exit(),
// or by SIGINT, SIGTERM, SIGHUP or SIGPIPE.
#pragma once

#include <string>

namespace xwdtool {

// The operand that names standard input or output.
inline bool isStandardStream(const std::string &operand) { return operand == "-"; }

// How messages name standard input and standard output.
extern const char STANDARD_INPUT_NAME[];
extern const char STANDARD_OUTPUT_NAME[];

// Copies standard input to a new temporary file and returns its path; the
// same path on later calls. False with `error` set when it cannot.
bool spoolStandardInput(std::string &path, std::string &error);

// A temporary file of the tool's own in the system's temporary directory
// (for an XWD written to standard output), removed as the spooled input
// is. Empty when none can be made.
std::string makeToolTemporaryFile(const char *tag);
void removeToolTemporaryFile(const std::string &path);

} // namespace xwdtool
