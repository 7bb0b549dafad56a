/*
 * Gives an operand a path that can be opened again and again. An ordinary file is used where it
 * is, while standard input and other streams are copied once to a temporary file, kept in a table
 * for the whole run and shared by later uses of the same operand. That copy is byte for byte;
 * spoolDecompressed uses the same copying routine with a decoder and a budget, into a file its
 * caller owns.
 */
#include "io/input_operand.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <fcntl.h>

#include "io/decompression.h"
#include "io/output_file.h"
#include "io/platform.h"
#include "io/temporary_files.h"

namespace xwdtool {

const char STANDARD_INPUT_NAME[] = "standard input";
const char STANDARD_OUTPUT_NAME[] = "standard output";

namespace {

const int STANDARD_INPUT_FD = 0;

// The spools of this run, by operand; each lives until the tool ends.
struct Spools {
    std::mutex lock;
    std::map<std::string, std::unique_ptr<TemporaryFile>> byOperand;
};

// Made at the first call, which C++ keeps to one thread.
Spools &spools()
{
    static Spools s;
    return s;
}

// Copies all that `fd` gives to a new temporary file, decompressed within
// `budget` when `compression` says so. False with `error`.
bool spoolDescriptor(int fd, Compression compression, DecompressionBudget *budget, TemporaryFile &spool,
                     std::string &error)
{
    if (!spool.createInTemporaryDirectory("in")) {
        error = "cannot make a temporary file to read it into (" + lastSystemError() + ")";
        return false;
    }
    OutputFile out;
    out.attach(spool.descriptor(), false);
    bool readFailed = false, refused = false;
    auto read = [&](uint8_t *p, size_t n) {
        int r = readDescriptor(fd, p, n);
        // Remembered on the side, because the plain copy loop ends in the same way on an error as
        // at the end of the input.
        readFailed = readFailed || r < 0;
        return r;
    };
    auto keep = [&](const uint8_t *bytes, size_t n) {
        size_t kept = n;
        const DecompressionBudget::Verdict verdict =
            budget ? budget->take(bytes, n, kept) : DecompressionBudget::Verdict::Keep;
        // The sink returns false for Enough and Refuse alike, so this flag is what tells them
        // apart afterwards.
        refused = verdict == DecompressionBudget::Verdict::Refuse;
        return out.write(bytes, kept) && verdict == DecompressionBudget::Verdict::Keep;
    };
    std::string why;
    bool ok;
    if (compression == Compression::None) {
        std::vector<unsigned char> buffer(OutputFile::BLOCK_BYTES);
        int n;
        ok = true;
        while (ok && (n = read(buffer.data(), buffer.size())) > 0)
            ok = out.write(buffer.data(), (size_t)n);
    } else {
        ok = decompressStream(compression, read, keep, why);
    }
    // What OutputFile still holds is written out before the descriptor is closed.
    const bool written = out.finish() && spool.closeDescriptor();
    // The causes are asked about before the decoder's own words: a failed read also makes the
    // decoder fail, and a refusal or a failed write stops it through the sink, which can look like
    // success.
    if (readFailed) {
        error = "cannot read it (" + lastSystemError() + ")";
        return false;
    }
    if (refused) {
        error = budget->refusal() + " (" + compressionName(compression) + ")";
        return false;
    }
    if (!written || out.failed()) {
        error = "cannot copy it to a temporary file (" + (out.failed() ? out.failure() : lastSystemError()) + ")";
        return false;
    }
    if (!ok) {
        error = why;
        return false;
    }
    return true;
}

// The spool of `operand` made by `make`, made once.
bool spoolOnce(const std::string &key, const std::string &name,
               const std::function<bool(TemporaryFile &, std::string &)> &make, std::string &path, std::string &error)
{
    Spools &s = spools();
    // Held while the copy is made, so a second thread that asks for the same operand waits and
    // then gets the finished copy instead of reading the stream too. Requests for other operands
    // wait as well.
    std::lock_guard<std::mutex> hold(s.lock);
    std::unique_ptr<TemporaryFile> &spool = s.byOperand[key];
    if (!spool) {
        std::unique_ptr<TemporaryFile> made(new TemporaryFile);
        std::string why;
        if (!make(*made, why)) {
            error = name + ": " + why;
            // Removes the empty entry that the lookup made; `spool` refers into it and must not be
            // used after this. A failure is not remembered, so a later call tries again.
            s.byOperand.erase(key);
            return false;
        }
        spool = std::move(made);
    }
    path = spool->path();
    return true;
}

} // namespace

bool openInputOperand(const std::string &operand, InputOperand &input, std::string &error)
{
    const bool standard = isStandardStream(operand);
    input.name = standard ? STANDARD_INPUT_NAME : operand;
    input.path = operand;
    // Used in place, and not opened here; when no identity can be had, only `identified` tells.
    if (!standard && pathKind(operand) != PathKind::Stream) {
        input.identified = fileIdentity(operand, input.identity);
    } else {
        // Read once, as it is (a job decompresses it).
        auto copy = [&](TemporaryFile &spool, std::string &why) {
            const int fd = standard ? STANDARD_INPUT_FD : openExisting(operand, false);
            if (fd < 0) {
                why = "cannot open it (" + lastSystemError() + ")";
                return false;
            }
            const bool ok = spoolDescriptor(fd, Compression::None, nullptr, spool, why);
            if (!standard)
                closeDescriptor(fd);
            return ok;
        };
        // Replaces input.path with the path of the copy, so the identity taken below is the copy's
        // and not the operand's.
        if (!spoolOnce(operand, input.name, copy, input.path, error))
            return false;
        input.identified = fileIdentity(input.path, input.identity);
    }
    return true;
}

Compression compressionOfDescriptor(int fd)
{
    uint8_t head[8];
    size_t got = 0;
    int n;
    // Reads can be short, so it goes on until eight bytes are there; at the end or on an error,
    // the bytes had so far are judged.
    while (got < sizeof head && (n = readDescriptor(fd, head + got, sizeof head - got)) > 0)
        got += (size_t)n;
    // The head was taken from the descriptor itself, and a decoder has to see it again.
    rewindDescriptor(fd);
    return compressionOf(head, got);
}

bool spoolDecompressed(int fd, Compression compression, DecompressionBudget &budget, TemporaryFile &spool,
                       std::string &error)
{
    return spoolDescriptor(fd, compression, &budget, spool, error);
}

} // namespace xwdtool
