// xwdtool convert: one file, or many into a directory on all processors.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <set>
#include <vector>

#include "commands/commands.h"
#include "commands/convert_job.h"
#include "xwd/filter_module.h"
#include "commands/help_text.h"
#include "commands/option_reader.h"
#include "io/output_file.h"
#include "io/parallel_for.h"
#include "io/platform.h"
#include "formats/png_writer.h"
#include "io/progress_bar.h"
#include "xwd/xwd_folders.h"
#include "commands/source_image.h"
#include "io/input_operand.h"
#include "xwd/xwd_encoder.h"
#include "xwd/xwd_failure_text.h"
#include "commands/job_input.h"
#include "io/decompression.h"
#include "xwd/xwd_announced_layout.h"
#include "xwd/xwd_header_details.h"

namespace xwdtool {

namespace {

struct ConvertCommand {
    std::vector<std::string> operands;
    std::string directory;
    std::string to;
    std::string modulePath;
    ConvertOptions options;
    bool xwdOptionGiven = false;
    bool qualityGiven = false;
    bool recursive = false;
    bool noClobber = false;
    bool force = false;
    unsigned jobs = 0;
};

// Extension of a path's file name, without the dot ("" when none).
std::string extensionOf(const std::string &path)
{
    size_t start = path.find_last_of("/\\");
    start = start == std::string::npos ? 0 : start + 1;
    size_t dot = path.rfind('.');
    return dot == std::string::npos || dot < start ? std::string() : path.substr(dot + 1);
}

// File name of a path without directory and extension (and without the
// suffix of a compressor before it: a.xwd.gz is a).
std::string stemOf(const std::string &path)
{
    size_t start = path.find_last_of("/\\");
    start = start == std::string::npos ? 0 : start + 1;
    size_t dot = path.rfind('.');
    static const char *const COMPRESSED[] = {"gz", "Z", "bz2", "xz", "zst"};
    for (const char *suffix : COMPRESSED)
        if (dot != std::string::npos && dot > start && path.compare(dot + 1, std::string::npos, suffix) == 0) {
            size_t before = path.rfind('.', dot - 1);
            if (before != std::string::npos && before > start)
                dot = before;
            break;
        }
    std::string name = dot == std::string::npos || dot <= start ? path.substr(start) : path.substr(start, dot - start);
    return name.empty() ? std::string("image") : name;
}

// Reads the command line into `c`; false when the command ends here, with
// its exit status (the help shown, or a mistake told).
bool parse(const std::vector<std::string> &args, ConvertCommand &c, int &exitStatus)
{
    OptionReader r("convert", args);
    while (r.next()) {
        if (!r.isOption()) {
            c.operands.push_back(r.current());
        } else if (r.is("--help", "-h")) {
            std::fputs(CONVERT_HELP, stdout);
            exitStatus = 0;
            return false;
        } else if (r.is("--directory", "-d")) {
            c.directory = r.value();
            if (c.directory.empty()) {
                r.refuse("option -d needs a directory");
                break;
            }
        } else if (r.is("--recursive", "-r")) {
            c.recursive = true;
        } else if (r.is("--no-clobber", "-n")) {
            c.noClobber = true;
        } else if (r.is("--force", "-f")) {
            c.force = true;
        } else if (r.is("--partial")) {
            c.options.partial = true;
        } else if (r.is("--crop")) {
            std::string v = r.value();
            if (!parseCrop(v, c.options.geometry)) {
                r.refuse("--crop takes WxH+X+Y (sizes above 0), not '" + v + "'");
                break;
            }
        } else if (r.is("--resize")) {
            std::string v = r.value();
            if (c.options.geometry.scale != GeometryRequest::Scale::None || !parseResize(v, c.options.geometry)) {
                r.refuse("--resize takes WxH, WxH!, Wx, xH or N% once (and not with --thumbnail), not '" + v + "'");
                break;
            }
        } else if (r.is("--thumbnail")) {
            std::string v = r.value();
            if (c.options.geometry.scale != GeometryRequest::Scale::None || !parseThumbnail(v, c.options.geometry)) {
                r.refuse("--thumbnail takes a size N above 0 once (and not with --resize), not '" + v + "'");
                break;
            }
        } else if (r.is("--to")) {
            c.to = r.value();
        } else if (r.is("--variant")) {
            std::string v = r.value();
            if (v == "x11" || v == "X11")
                c.options.variant = SaveVariant::X11;
            else if (v == "x10" || v == "X10")
                c.options.variant = SaveVariant::X10;
            else {
                r.refuse("--variant must be x11 or x10, not '" + v + "'");
                break;
            }
            c.xwdOptionGiven = true;
        } else if (r.is("--bits")) {
            std::string v = r.value();
            // A depth as written: one or two digits, no leading zero.
            const bool number = (v.size() == 1 || v.size() == 2) && v[0] >= '1' && v[0] <= '9' &&
                                (v.size() == 1 || (v[1] >= '0' && v[1] <= '9'));
            if (!number || !isSavedDepth(std::stoi(v))) {
                r.refuse("--bits must be " + savedDepthsInWords() + ", not '" + v + "'");
                break;
            }
            c.options.bitsPerPixel = std::stoi(v);
            c.xwdOptionGiven = true;
        } else if (r.is("--orientation")) {
            std::string v = r.value();
            if (v == "top-down")
                c.options.order = RowOrder::TopDown;
            else if (v == "bottom-up")
                c.options.order = RowOrder::BottomUp;
            else {
                r.refuse("--orientation must be top-down or bottom-up, not '" + v + "'");
                break;
            }
        } else if (r.is("--jobs", "-j")) {
            std::string v = r.value();
            char *end = nullptr;
            unsigned long n = std::strtoul(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || n == 0 || n > 1024) {
                r.refuse("--jobs must be a number from 1 to 1024, not '" + v + "'");
                break;
            }
            c.jobs = (unsigned)n;
        } else if (r.is("--png-level")) {
            std::string v = r.value();
            if (v.size() != 1 || v[0] < '0' + PNG_LEVEL_MIN || v[0] > '0' + PNG_LEVEL_MAX) {
                r.refuse("--png-level must be a number from 0 to 9, not '" + v + "'");
                break;
            }
            c.options.pngLevel = v[0] - '0';
        } else if (r.is("--quality")) {
            std::string v = r.value();
            char *end = nullptr;
            long n = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || n < 1 || n > 100) {
                r.refuse("--quality must be a number from 1 to 100, not '" + v + "'");
                break;
            }
            c.options.quality = (int)n;
            c.qualityGiven = true;
        } else if (r.is("--module")) {
            c.modulePath = r.value();
        } else {
            r.unknown();
        }
    }
    if (r.failed()) {
        exitStatus = r.usage();
        return false;
    }
    return true;
}

struct Job {
    std::string input;
    std::string subdirectory; // of the output directory, from a directory operand: "" or "a/b/"
    InputOperand source;
    std::string output;
    OutputKind kind = OutputKind::Ppm;
    JobOutcome outcome = JobOutcome::Failed;
    bool finished = false;
    std::string error;
};

// Adds up the rows and pixels of the whole run, for the progress bar: each
// input's size by its header (a compressed one's as its first bytes
// decompress). Each job opens and describes its input again, once, for
// itself.
void measure(const FilterModule &module, std::vector<Job> &jobs, uint64_t &rows, uint64_t &pixels)
{
    rows = pixels = 0;
    for (Job &j : jobs) {
        if (j.finished)
            continue;
        uint32_t width = 0, height = 0;
        uint8_t head[X11_HEADER_BYTES];
        const int got = decompressedHead(j.source.path, head, sizeof head);
        XwdAnnouncedLayout layout;
        if (got >= 0) {
            if (announcedXwdLayout(head, (size_t)got, 0, layout) && layout.fieldsKnown) {
                width = layout.width;
                height = layout.height;
            }
        } else {
            const SourceFile source = describeSource(module, j.source.path, j.source.name);
            width = source.width;
            height = source.height;
        }
        rows += height;
        pixels += (uint64_t)width * height;
    }
}

// convertFile, with running out of memory reported like any other failure
// (batch jobs run on threads, where an exception would end the tool).
JobOutcome convertGuarded(const FilterModule &module, const InputOperand &source, JobInput &in,
                          const std::string &output, OutputKind kind, const ConvertOptions &options,
                          const OutputRules &rules, ProgressBar &progress, std::string &error)
{
    try {
        return convertFile(module, source, in, output, kind, options, rules, progress, error);
    } catch (const std::exception &) {
        error = source.name + ": not enough memory for this image";
        return JobOutcome::Failed;
    }
}

// An input operand as a job opens it (spooled when it cannot be opened
// twice); its file joins those no output may replace.
bool openInput(const std::string &operand, InputOperand &input, OutputRules &rules, std::string &error)
{
    if (!openInputOperand(operand, input, error))
        return false;
    if (input.identified)
        rules.inputs.push_back(input.identity);
    return true;
}

// Standard output after the last line: a listing that could not be written
// in full is a failure of the run, told in one line.
bool standardOutputWritten()
{
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    const int error = errno;
    endIfReaderWentAway(error, true);
    std::fprintf(stderr, "xwdtool: %s: cannot write the listing (%s)\n", STANDARD_OUTPUT_NAME,
                 writeFailureReason(error).c_str());
    return false;
}

bool loadModule(const ConvertCommand &c, FilterModule &module)
{
    std::string error;
    if (loadFilterModule(chooseModulePath(c.modulePath), module, error))
        return true;
    std::fprintf(stderr, "xwdtool: %s\n", error.c_str());
    return false;
}

// The output kind --to names, when given. False with the mistake in `why`
// when it names none.
bool kindNamed(const ConvertCommand &c, OutputKind &kind, std::string &why)
{
    if (c.to.empty() || parseOutputKind(c.to, kind))
        return true;
    why = "--to must be png, ppm, pgm, pbm, pnm, bmp, xwd, jpeg, webp, tiff or gif, not '" + c.to + "'";
    return false;
}

// The options that apply to some output kinds only (--variant and --bits to
// XWD, --quality to JPEG and WebP) are given only with those. False with
// the mistake in `why` otherwise.
bool kindOptionsFit(const ConvertCommand &c, OutputKind kind, std::string &why)
{
    if (c.xwdOptionGiven && kind != OutputKind::Xwd)
        why = "--variant and --bits apply to XWD output only";
    else if (c.qualityGiven && !takesQuality(kind))
        why = "--quality applies to JPEG and WebP output only";
    else
        return true;
    return false;
}

// A file named for another kind than --to's would hold bytes its name
// belies; standard output and FIFOs have names of no kind. False with the
// mistake in `why` when `output` is such a file.
bool nameFitsKind(const std::string &output, OutputKind kind, std::string &why)
{
    OutputKind named;
    if (isStandardStream(output) || pathKind(output) == PathKind::Stream ||
        !parseOutputKind(extensionOf(output), named) || extensionFits(named, kind))
        return true;
    why = "--to " + std::string(outputKindName(kind)) + " contradicts the name '" + output + "', a ." +
          extensionOf(output) + " file: give it the extension of the kind, or leave out --to";
    return false;
}

int convertOne(const ConvertCommand &c)
{
    if (c.operands.size() != 2)
        return usageError("convert", c.operands.size() < 2 ? "give an input and an output file"
                                                          : "give one input and one output, or use -d DIR --to KIND");
    const std::string &input = c.operands[0], &output = c.operands[1];
    OutputKind kind;
    std::string why;
    if (!kindNamed(c, kind, why))
        return usageError("convert", why);
    if (!c.to.empty()) {
        if (!nameFitsKind(output, kind, why))
            return usageError("convert", why);
    } else if (isStandardStream(output)) {
        kind = OutputKind::Ppm; // as netpbm's tools write standard output
    } else if (!parseOutputKind(extensionOf(output), kind)) {
        return usageError("convert", "cannot tell the output format from '" + output +
                                         "': name it .ppm, .pgm, .pbm, .pnm, .png, .bmp, .xwd, .jpg, .webp, .tif or "
                                         ".gif, or give --to KIND");
    }
    if (!kindOptionsFit(c, kind, why))
        return usageError("convert", why);
    if (isDirectory(input))
        return usageError("convert", "'" + input + "' is a folder: convert its XWD files with -d DIR --to KIND");

    FilterModule module;
    if (!loadModule(c, module))
        return 1;
    std::vector<Job> jobs(1);
    OutputRules rules;
    rules.noClobber = c.noClobber;
    rules.force = c.force;
    std::string error;
    // The one input is opened at once: the file no output may replace is
    // the very file converted.
    InputOperand source;
    JobInput in;
    if (openInputOperand(input, source, error) && !in.open(source, why, false))
        error = source.name + ": " + why;
    if (!in.isOpen()) {
        std::fprintf(stderr, "xwdtool: %s\n", error.c_str());
        return 1;
    }
    rules.inputs.push_back(in.identity());
    jobs[0].source.path = in.path(); // measured as opened
    jobs[0].source.name = source.name;
    uint64_t rows, pixels;
    measure(module, jobs, rows, pixels);
    ProgressBar progress(rows, pixels);
    ConvertOptions options = c.options;
    options.pngThreads = c.jobs != 0 ? c.jobs : processorCount(); // a PNG is compressed on them
    JobOutcome outcome = convertGuarded(module, source, in, output, kind, options, rules, progress, error);
    progress.finish();
    if (!error.empty())
        std::fprintf(stderr, "xwdtool: %s\n", error.c_str());
    return outcome == JobOutcome::Failed ? 1 : 0;
}

int convertBatch(const ConvertCommand &c)
{
    OutputKind kind = OutputKind::Png; // what people want of screen dumps
    std::string why;
    if (!kindNamed(c, kind, why))
        return usageError("convert", why);
    if (c.operands.empty())
        return usageError("convert", "no input file given");
    for (const std::string &operand : c.operands)
        if (isStandardStream(operand))
            return usageError("convert", "standard input ('-') is converted on its own: convert - OUT");
    if (!kindOptionsFit(c, kind, why))
        return usageError("convert", why);
    if (!makeDirectories(c.directory)) {
        std::fprintf(stderr, "xwdtool: %s: cannot make the output directory (%s)\n", c.directory.c_str(),
                     lastSystemError().c_str());
        return 1;
    }

    FilterModule module;
    if (!loadModule(c, module))
        return 1;

    // Output names join DIR with the separator it already uses.
    std::string dir = c.directory;
    char separator = dir.find('\\') == std::string::npos && dir.find('/') != std::string::npos ? '/' : pathSeparator();
    if (dir.back() != '/' && dir.back() != separator)
        dir += separator;

    // A file operand is converted whatever its kind; a directory gives its
    // XWD files. A directory that gives none, or cannot be read, fails.
    std::vector<Job> jobs;
    size_t emptyDirectories = 0;
    for (const std::string &operand : c.operands) {
        if (!isDirectory(operand)) {
            Job j;
            j.input = operand;
            jobs.push_back(j);
            continue;
        }
        std::vector<std::string> unreadable;
        size_t before = jobs.size();
        std::vector<FoundXwd> found;
        findXwdFiles(operand, c.recursive, c.directory, separator, found, unreadable);
        for (const FoundXwd &f : found) {
            Job j;
            j.input = f.path;
            j.subdirectory = f.subdirectory;
            jobs.push_back(j);
        }
        for (const std::string &message : unreadable) {
            std::fprintf(stderr, "xwdtool: %s\n", message.c_str());
            emptyDirectories++;
        }
        if (jobs.size() == before && unreadable.empty()) {
            std::fprintf(stderr, "xwdtool: %s: no XWD file in it%s\n", operand.c_str(),
                         c.recursive ? " or below it" : " (-r looks in its subdirectories)");
            emptyDirectories++;
        }
    }
    std::fflush(stderr);

    // Every input is opened (FIFOs read once) before any output is made, so
    // that no output replaces one of them.
    OutputRules rules;
    rules.noClobber = c.noClobber;
    rules.force = c.force;
    std::set<std::string> taken;
    for (Job &j : jobs) {
        j.kind = kind;
        if (!openInput(j.input, j.source, rules, j.error)) {
            j.finished = true;
            continue;
        }
        j.output = dir + j.subdirectory + stemOf(j.input) + "." + outputKindExtension(kind);
        if (!taken.insert(j.output).second) {
            j.finished = true;
            j.error = j.input + ": output " + j.output + " is already written by an earlier input";
        } else if (!j.subdirectory.empty() && !makeDirectories(dir + j.subdirectory)) {
            j.finished = true;
            j.error = j.input + ": cannot make the directory " + dir + j.subdirectory + " (" + lastSystemError() + ")";
        }
    }
    uint64_t rows, pixels;
    measure(module, jobs, rows, pixels);
    ProgressBar progress(rows, pixels);

    // Lines come out in the order of the inputs, each as soon as it and
    // every input before it are done.
    std::mutex reportLock;
    size_t nextReport = 0;
    auto report = [&]() {
        while (nextReport < jobs.size() && jobs[nextReport].finished) {
            const Job &j = jobs[nextReport++];
            if (j.outcome == JobOutcome::Converted)
                progress.printLine(stdout, j.input + " -> " + j.output);
            if (!j.error.empty())
                progress.printLine(stderr, "xwdtool: " + j.error);
        }
    };

    unsigned threads = c.jobs != 0 ? c.jobs : processorCount();
    // The threads are shared among the files converted at once.
    ConvertOptions options = c.options;
    const unsigned atOnce = std::max(1u, std::min(threads, (unsigned)jobs.size()));
    options.pngThreads = std::max(1u, threads / atOnce);
    parallelFor((unsigned)jobs.size(), threads, [&](unsigned i) {
        Job &j = jobs[i];
        if (!j.finished) {
            std::string error;
            JobInput in; // opened by the job, its spool removed when the job ends
            JobOutcome outcome =
                convertGuarded(module, j.source, in, j.output, j.kind, options, rules, progress, error);
            std::lock_guard<std::mutex> hold(reportLock);
            j.outcome = outcome;
            j.error = error;
            j.finished = true;
        }
        std::lock_guard<std::mutex> hold(reportLock);
        report();
    });
    progress.finish();

    size_t failed = 0, kept = 0;
    for (const Job &j : jobs) {
        failed += j.outcome == JobOutcome::Failed ? 1 : 0;
        kept += j.outcome == JobOutcome::Kept ? 1 : 0;
    }
    if (kept != 0)
        std::printf("%zu converted, %zu kept, %zu failed, %zu total\n", jobs.size() - failed - kept, kept, failed,
                    jobs.size());
    else
        std::printf("%zu converted, %zu failed, %zu total\n", jobs.size() - failed, failed, jobs.size());
    const bool listed = standardOutputWritten();
    return failed == 0 && emptyDirectories == 0 && listed ? 0 : 1;
}

} // namespace

int runConvertCommand(const std::vector<std::string> &args)
{
    ConvertCommand c;
    int exitStatus = 0;
    if (!parse(args, c, exitStatus))
        return exitStatus;
    return c.directory.empty() ? convertOne(c) : convertBatch(c);
}

} // namespace xwdtool
