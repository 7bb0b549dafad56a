// What went wrong with an XWD file, in words, for a status of fltInfo or
// fltLoad: "words (FLT_ERR_NAME)".
#pragma once

#include <cstdint>
#include <string>

#include "module/records/status.h"

namespace xwdtool {

std::string describeXwdFailure(const std::string &path, FltStatus status);

// Whether a file of `bytes` lies beyond the offsets the module's kernel
// seeks to (2 GiB in the host ABI's 32-bit builds; never in the 64-bit
// ones): such a file is not handed to the module, which would fail on it
// part way, and is refused in the words describeXwdFailure gives for it
// (FLT_ERR_OPEN): "is 3.0 GiB: beyond the 2 GiB the 32-bit module's file
// offsets reach".
bool beyondModuleOffsets(uint64_t bytes);

// Whether the first eight bytes of the file at `path`, or of what it holds
// when it is compressed, are those of an XWD file, as the module probes
// them: header_size and file_version, X11 (7, at least 100 bytes) or X10
// (6, at least 40).
bool startsAsXwd(const std::string &path);

} // namespace xwdtool
