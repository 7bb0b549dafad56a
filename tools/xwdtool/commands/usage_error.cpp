/*
 * Prints a command-line complaint and returns a status; ending the process is left to the caller.
 */
#include "commands/usage_error.h"

#include <cstdio>

namespace xwdtool {

int usageError(const std::string &command, const std::string &what)
{
    // The separator is joined here so that an empty command leaves no stray colon.
    std::string where = command.empty() ? std::string() : command + ": ";
    std::string help = command.empty() ? "xwdtool --help" : "xwdtool " + command + " --help";
    std::fprintf(stderr, "xwdtool: %s%s\nTry '%s' for more information.\n", where.c_str(), what.c_str(), help.c_str());
    return EXIT_USAGE;
}

} // namespace xwdtool
