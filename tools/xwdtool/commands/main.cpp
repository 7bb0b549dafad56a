// xwdtool: the reference host of the XWD filter module.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/help_text.h"
#include "io/output_file.h"
#include "io/platform.h"
#include "io/temporary_files.h"
#include "commands/usage_error.h"

#ifndef XWDTOOL_VERSION
#error "the build defines XWDTOOL_VERSION (the project's version)"
#endif

using namespace xwdtool;

namespace {

// What a command printed reached standard output in full (help, version,
// listings): else one line and exit status 1, as for every other output.
int printed()
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return 0;
    const int error = errno;
    endIfReaderWentAway(error, true);
    std::fprintf(stderr, "xwdtool: standard output: %s\n", cannotWriteOutput(writeFailureReason(error)).c_str());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    prepareTemporaryFiles(); // the handlers first: before any file is made
    setBinaryStdio();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return usageError("", "no command given");
    const std::string command = args[0];
    std::vector<std::string> rest(args.begin() + 1, args.end());
    if (command == "--help" || command == "-h" || command == "help") {
        if (!rest.empty() && rest[0] == "info")
            std::fputs(INFO_HELP, stdout);
        else if (!rest.empty() && rest[0] == "convert")
            std::fputs(CONVERT_HELP, stdout);
        else
            std::fputs(TOOL_HELP, stdout);
        return printed();
    }
    if (command == "--version" || command == "-V") {
        std::printf("xwdtool %s\n", XWDTOOL_VERSION);
        return printed();
    }
    if (command == "info") {
        const int status = runInfoCommand(rest);
        return status == 0 ? printed() : status;
    }
    if (command == "convert") {
        const int status = runConvertCommand(rest);
        return status == 0 ? printed() : status;
    }
    return usageError("", "unknown command '" + command + "'");
}
