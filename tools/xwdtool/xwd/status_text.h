// Names and plain words for the module's status codes.
#pragma once

#include <string>

#include "module/records/status.h"

namespace xwdtool {

// "FLT_ERR_READ", or "status N" for a value outside the table.
std::string statusName(FltStatus status);

// What the status means to a user, e.g. "not an XWD file".
std::string statusWords(FltStatus status);

// "words (NAME)", the form every error message ends with.
std::string describeStatus(FltStatus status);

} // namespace xwdtool
