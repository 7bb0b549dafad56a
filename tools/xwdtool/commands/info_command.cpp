// xwdtool info: the module's description of each file, then the header's.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "formats/announced_picture.h"
#include "commands/commands.h"
#include "xwd/filter_module.h"
#include "commands/help_text.h"
#include "xwd/info_field.h"
#include "commands/json_text.h"
#include "commands/option_reader.h"
#include "io/platform.h"
#include "io/output_file.h"
#include "io/input_operand.h"
#include "commands/job_input.h"
#include "xwd/xwd_announced_layout.h"
#include "xwd/xwd_decoder.h"
#include "xwd/xwd_failure_text.h"
#include "xwd/xwd_folders.h"
#include "xwd/xwd_header_details.h"
#include "xwd/xwd_source.h"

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

InfoFields describe(const XwdSource &source)
{
    const XwdFileInfo &info = source.info();
    InfoFields fields;
    addText(fields, "format", formatName(info.format));
    addNumber(fields, "width", info.width);
    addNumber(fields, "height", info.height);
    addNumber(fields, "bits_per_pixel", info.bitsPerPixel);
    addNumber(fields, "image_size", info.imageSize);
    addText(fields, "compression", info.compression);
    appendXwdHeaderDetails(source.header().data(), source.header().size(), fields);
    return fields;
}

// One line for a file, as identify gives: "a.xwd: X11 ZPixmap 71x45,
// depth 8, PseudoColor, 256-entry colour map" (or "no colour map"), then
// ", truncated" or ", cannot be loaded" where so.
std::string briefLine(const std::string &name, const InfoFields &fields, const XwdShortfall &shortfall,
                      bool loadable)
{
    auto field = [&fields](const char *key) {
        for (const InfoField &f : fields)
            if (f.key == key)
                return f.value;
        return std::string("?");
    };
    std::string line = name + ": " + field("format") + " " + field("pixmap_format") + " " + field("width") + "x" +
                       field("height") + ", depth " + field("depth") + ", " + field("visual_class") + ", " +
                       (field("ncolors") == "0" ? std::string("no colour map") : field("ncolors") + "-entry colour map");
    if (shortfall.part != nullptr)
        line += ", truncated";
    else if (!loadable)
        line += ", cannot be loaded";
    return line;
}

void printText(const std::string &name, const InfoFields &fields)
{
    std::printf("file: %s\n", name.c_str());
    for (const InfoField &f : fields)
        std::printf("%s: %s\n", f.key.c_str(), f.value.c_str());
}

// One object of the array: the file, its fields, what a short file lacks,
// and what went wrong with it when something did.
void printJson(const std::string &path, const InfoFields &fields, const XwdShortfall &shortfall, const std::string &error,
               bool first)
{
    std::printf("%s  {\n    \"file\": %s", first ? "" : ",\n", jsonQuoted(path).c_str());
    for (const InfoField &f : fields)
        std::printf(",\n    %s: %s", jsonQuoted(f.key).c_str(),
                    f.numeric ? f.value.c_str() : jsonQuoted(f.value).c_str());
    if (shortfall.part != nullptr) {
        std::printf(",\n    \"truncated\": {\"part\": %s, \"have\": %llu, \"need\": ", jsonQuoted(shortfall.part).c_str(),
                    (unsigned long long)shortfall.have);
        if (shortfall.need == XWD_BYTES_BEYOND_RANGE)
            std::printf("null}"); // more than 2^64
        else
            std::printf("%llu}", (unsigned long long)shortfall.need);
    }
    if (!error.empty())
        std::printf(",\n    \"error\": %s", jsonQuoted(error).c_str());
    std::printf("\n  }");
}

// Printed after standard output is flushed (outputDelivered), so that the
// lines of both come in order.
void printError(const std::string &message)
{
    std::fprintf(stderr, "xwdtool: %s\n", message.c_str());
    std::fflush(stderr);
}

void printError(const std::string &name, const std::string &error) { printError(name + ": " + error); }

// Whether standard output took all that was printed; false with `error`
// in the words convert gives a write to standard output that failed.
// Asked right after each file's lines, so that errno is still the failed
// write's.
bool outputDelivered(std::string &error)
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    const int why = errno;
    endIfReaderWentAway(why, true);
    error = std::string(STANDARD_OUTPUT_NAME) + ": " + cannotWriteOutput(writeFailureReason(why));
    return false;
}

// The load a file that is described and holds all it announces is given:
// one that stops at the first row, so that a layout convert refuses is
// reported. Empty when the module takes it.
std::string loadFailureOf(const FilterModule &module, const std::string &path, const XwdFileInfo &info)
{
    FltStatus status = checkXwdLoads(module, path, info);
    return status == FLT_SUCCESS ? std::string() : "cannot be loaded: " + describeXwdFailure(path, status);
}

} // namespace

int runInfoCommand(const std::vector<std::string> &args)
{
    bool json = false, brief = false, recursive = false;
    std::string modulePath;
    std::vector<std::string> operands;
    OptionReader options("info", args);
    while (options.next()) {
        if (!options.isOption())
            operands.push_back(options.current());
        else if (options.is("--help", "-h")) {
            std::fputs(INFO_HELP, stdout);
            return 0;
        } else if (options.is("--json"))
            json = true;
        else if (options.is("--brief"))
            brief = true;
        else if (options.is("--recursive", "-r"))
            recursive = true;
        else if (options.is("--module"))
            modulePath = options.value();
        else
            options.unknown();
    }
    if (options.failed())
        return options.usage();
    if (operands.empty())
        return usageError("info", "no file given");
    if (json && brief)
        return usageError("info", "give --json or --brief, not both");

    FilterModule module;
    std::string error;
    if (!loadFilterModule(chooseModulePath(modulePath), module, error)) {
        std::fprintf(stderr, "xwdtool: %s\n", error.c_str());
        return 1;
    }

    // A folder gives its XWD files (-r those below it too), as convert's
    // batch mode finds them; one that gives none is an error.
    int exitStatus = 0;
    std::vector<std::string> files;
    for (const std::string &operand : operands) {
        if (isStandardStream(operand) || !isDirectory(operand)) {
            files.push_back(operand);
            continue;
        }
        std::vector<FoundXwd> found;
        std::vector<std::string> unreadable;
        findXwdFiles(operand, recursive, std::string(), operand.find('\\') != std::string::npos ? '\\' : '/', found,
                     unreadable);
        for (const std::string &message : unreadable)
            printError(message);
        if (found.empty() && unreadable.empty())
            printError(operand, std::string("no XWD file in it") + (recursive ? " or below it" : " (-r looks in its subdirectories)"));
        if (found.empty() || !unreadable.empty())
            exitStatus = 1;
        for (const FoundXwd &f : found)
            files.push_back(f.path);
    }

    bool first = true;
    if (json)
        std::printf("[\n");
    for (const std::string &operand : files) {
        // `-`, FIFOs and pipes are read whole into a temporary file first,
        // and a compressed file is decompressed into one, removed when
        // the file is done.
        InputOperand input;
        JobInput file;
        InfoFields fields;
        XwdShortfall shortfall;
        bool loadable = true;
        std::string failure;
        const bool spooled = openInputOperand(operand, input, failure);
        const bool opened = spooled && file.open(input, failure);
        const std::string &path = file.path(), &name = input.name;
        if (opened) {
            XwdSource source; // one opening of the file for all but the load
            source.describe(module, path);
            FltStatus status = source.infoStatus();
            if (status == FLT_SUCCESS) {
                fields = describe(source);
                if (file.compression() != nullptr)
                    addText(fields, "compressed", file.compression());
                shortfall = source.shortfall();
                if (shortfall.part != nullptr) {
                    failure = shortfall.text();
                } else {
                    failure = loadFailureOf(module, path, source.info());
                    loadable = failure.empty();
                }
            } else {
                failure = describeXwdFailure(path, status);
                if (status == FLT_ERR_READ) // a header cut short: its numbers in JSON too
                    shortfall = readXwdShortfall(path);
            }
        }
        // A file described is printed, then what is wrong with it; one that
        // could not be described has only its error (and its JSON entry).
        if (json) {
            printJson(operand, fields, shortfall, failure, first);
            first = false;
        } else if (brief && !fields.empty()) {
            std::printf("%s\n", briefLine(operand, fields, shortfall, loadable).c_str());
        } else if (!fields.empty()) {
            if (!first)
                std::printf("\n");
            printText(operand, fields);
            first = false;
        }
        if (!outputDelivered(error)) { // the files left are not examined
            printError(error);
            return 1;
        }
        if (!failure.empty()) {
            if (spooled)
                printError(name, failure);
            else
                printError(failure); // the spooling error names the input
            exitStatus = 1;
        }
    }
    if (json)
        std::printf("%s]\n", first ? "" : "\n");
    if (!outputDelivered(error)) {
        printError(error);
        return 1;
    }
    return exitStatus;
}

} // namespace xwdtool
