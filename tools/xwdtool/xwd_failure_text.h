// What went wrong with an XWD file, in words, for a status of fltInfo or
// fltLoad: "words (FLT_ERR_NAME)".
#pragma once

#include <string>

#include "module/records/status.h"

namespace xwdtool {

std::string describeXwdFailure(const std::string &path, FltStatus status);

// Whether the first eight bytes of the file at `path`, or of what it holds
// when it is compressed, are those of an XWD file, as the module probes
// them: header_size and file_version, X11 (7, at least 100 bytes) or X10
// (6, at least 40).
bool startsAsXwd(const std::string &path);

} // namespace xwdtool
