// What went wrong with an XWD file, in words, for a status of fltInfo or
// fltLoad: "words (FLT_ERR_NAME)".
#pragma once

#include <string>

#include "entry/status.h"

namespace xwdtool {

std::string describeXwdFailure(const std::string &path, FltStatus status);

} // namespace xwdtool
