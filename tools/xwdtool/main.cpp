// xwdtool: the reference host of the XWD filter module.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "help_text.h"
#include "output_file.h"
#include "platform.h"
#include "temporary_files.h"
#include "usage_error.h"

#ifndef XWDTOOL_VERSION
#error "the build defines XWDTOOL_VERSION (the project's version)"
#endif

using namespace xwdtool;

int main(int argc, char **argv)
{
    setBinaryStdio();
    ignoreBrokenPipeSignal();
    // Comes before the commands below, which may make temporaries or start threads: by then the
    // handlers must be in place and the umask noted.
    prepareTemporaryFiles();
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.empty())
            throw UsageError("", "no command given");
        const std::string command = args[0];
        std::vector<std::string> rest(args.begin() + 1, args.end());
        if (command == "--help" || command == "-h" || command == "help") {
            // Looks only at the first word after the help word: "help convert more" prints the
            // convert text, and a word not known here gets the general text, still with status 0.
            if (!rest.empty() && rest[0] == "info")
                std::fputs(INFO_HELP, stdout);
            else if (!rest.empty() && rest[0] == "convert")
                std::fputs(CONVERT_HELP, stdout);
            else
                std::fputs(TOOL_HELP, stdout);
            return 0;
        }
        if (command == "--version" || command == "-V") {
            std::printf("xwdtool %s\n", XWDTOOL_VERSION);
            return 0;
        }
        if (command == "info")
            return runInfoCommand(rest);
        if (command == "convert")
            return runConvertCommand(rest);
        throw UsageError("", "unknown command '" + command + "'");
    } catch (const UsageError &e) {
        // With an empty command, as in the two errors thrown above, the hint names "xwdtool
        // --help"; an error raised for "convert" starts "xwdtool: convert: " and points to
        // "xwdtool convert --help".
        std::string where = e.command().empty() ? std::string() : e.command() + ": ";
        std::string help = e.command().empty() ? "xwdtool --help" : "xwdtool " + e.command() + " --help";
        std::fprintf(stderr, "xwdtool: %s%s\nTry '%s' for more information.\n", where.c_str(), e.what(), help.c_str());
        return EXIT_USAGE;
    }
}
