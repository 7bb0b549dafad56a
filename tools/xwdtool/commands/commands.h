// The tool's commands; each returns the exit status.
#pragma once

#include <string>
#include <vector>

namespace xwdtool {

int runInfoCommand(const std::vector<std::string> &args);
int runConvertCommand(const std::vector<std::string> &args);

} // namespace xwdtool
