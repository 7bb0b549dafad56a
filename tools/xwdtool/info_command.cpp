// xwdtool info: the module's description of each file, then the header's.
#include <cstdio>

#include "commands.h"
#include "filter_module.h"
#include "help_text.h"
#include "info_field.h"
#include "json_text.h"
#include "option_reader.h"
#include "standard_input.h"
#include "xwd_decoder.h"
#include "xwd_failure_text.h"
#include "xwd_header_details.h"

namespace xwdtool {

namespace {

std::string formatName(uint32_t format)
{
    if (format == FORMAT_XWD_X11)
        return "X11";
    if (format == FORMAT_XWD_X10)
        return "X10";
    return std::to_string(format);
}

InfoFields describe(const std::string &path, const XwdFileInfo &info)
{
    InfoFields fields;
    addText(fields, "format", formatName(info.format));
    addNumber(fields, "width", info.width);
    addNumber(fields, "height", info.height);
    addNumber(fields, "bits_per_pixel", info.bitsPerPixel);
    addNumber(fields, "image_size", info.imageSize);
    addText(fields, "compression", info.compression);
    appendXwdHeaderDetails(path, fields);
    return fields;
}

void printText(const InfoFields &fields)
{
    for (const InfoField &f : fields)
        std::printf("%s: %s\n", f.key.c_str(), f.value.c_str());
}

// Writes the separator before an object and leaves the line open after it, so that no comma
// follows the last one; runInfoCommand ends the line when it closes the array. Numeric values go
// out unquoted.
void printJson(const std::string &path, const InfoFields &fields, bool first)
{
    std::printf("%s  {\n    \"file\": %s", first ? "" : ",\n", jsonQuoted(path).c_str());
    for (const InfoField &f : fields)
        std::printf(",\n    %s: %s", jsonQuoted(f.key).c_str(),
                    f.numeric ? f.value.c_str() : jsonQuoted(f.value).c_str());
    std::printf("\n  }");
}

} // namespace

// Describes the files one after another and carries on past one that fails. The result is 0 when
// all were described, and 1 when the module did not load or some file failed; a call without files
// throws UsageError.
int runInfoCommand(const std::vector<std::string> &args)
{
    bool json = false;
    std::string modulePath;
    std::vector<std::string> files;
    OptionReader options("info", args);
    while (options.next()) {
        if (!options.isOption())
            files.push_back(options.current());
        else if (options.is("--help", "-h")) {
            std::fputs(INFO_HELP, stdout);
            return 0;
        } else if (options.is("--json"))
            json = true;
        else if (options.is("--module"))
            modulePath = options.value();
        else
            options.unknown();
    }
    if (files.empty())
        throw UsageError("info", "no file given");

    FilterModule module;
    std::string error;
    // Loaded once for all files and before the opening bracket, so a failure here prints nothing
    // on standard output.
    if (!loadFilterModule(chooseModulePath(modulePath), module, error)) {
        std::fprintf(stderr, "xwdtool: %s\n", error.c_str());
        return 1;
    }

    int exitStatus = 0;
    bool first = true;
    if (json)
        std::printf("[\n");
    for (const std::string &operand : files) {
        // `-` is standard input, read whole into a temporary file first.
        std::string path = operand, name = operand;
        // From here `path` is the file to read and `name` what messages call it; the JSON keeps
        // the operand as typed, `-` included.
        if (isStandardStream(operand)) {
            name = STANDARD_INPUT_NAME;
            if (!spoolStandardInput(path, error)) {
                std::fflush(stdout);
                std::fprintf(stderr, "xwdtool: %s\n", error.c_str());
                exitStatus = 1;
                continue;
            }
        }
        XwdFileInfo info;
        FltStatus status = describeXwdFile(module, path, info);
        if (status != FLT_SUCCESS) {
            // What is buffered for standard output goes out first, so that the message appears
            // after the files described before it.
            std::fflush(stdout);
            std::fprintf(stderr, "xwdtool: %s: %s\n", name.c_str(), describeXwdFailure(path, status).c_str());
            exitStatus = 1;
            continue;
        }
        InfoFields fields = describe(path, info);
        if (json) {
            printJson(operand, fields, first);
        } else {
            if (!first)
                std::printf("\n");
            printText(fields);
        }
        // Cleared only after a file was printed: when the first of two fails, the second is
        // printed without a leading comma or blank line.
        first = false;
    }
    // With no file printed this gives an empty array, its two brackets on lines of their own.
    if (json)
        std::printf("%s]\n", first ? "" : "\n");
    std::fflush(stdout);
    return exitStatus;
}

} // namespace xwdtool
