// A mistake in the command line: reported with a hint, exit status 2.
#pragma once

#include <string>

namespace xwdtool {

const int EXIT_USAGE = 2;

// Prints "xwdtool: COMMAND: WHAT" and where to find help (the tool's own
// when `command` is empty) to standard error; EXIT_USAGE.
int usageError(const std::string &command, const std::string &what);

} // namespace xwdtool
