// The --help text of the tool and of each command.
#pragma once

namespace xwdtool {

extern const char TOOL_HELP[];
extern const char INFO_HELP[];
extern const char CONVERT_HELP[];

} // namespace xwdtool
