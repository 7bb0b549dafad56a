/*
 * Gives an input operand a path that can be opened by name. An ordinary file keeps its own path,
 * while standard input and other streams are copied to a temporary file whose path takes the
 * operand's place. The copies are kept in one map by operand, under a lock, because what is read
 * from a stream is gone from it: a later call for the same operand gets the same copy.
 */
#include "input_operand.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include <fcntl.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include "mutex.h"
#include "output_file.h"
#include "temporary_files.h"

namespace xwdtool {

const char STANDARD_INPUT_NAME[] = "standard input";
const char STANDARD_OUTPUT_NAME[] = "standard output";

namespace {

const int STANDARD_INPUT_FD = 0;

int readSome(int fd, unsigned char *p, size_t n)
{
#if defined(_WIN32)
    return ::_read(fd, p, (unsigned)n);
#else
    return (int)::read(fd, p, n);
#endif
}

// The spools of this run, by operand; each lives until the tool ends.
struct Spools {
    Mutex lock;
    std::map<std::string, std::unique_ptr<TemporaryFile>> byOperand;
};

Spools &spools()
{
    // Made on first use and destroyed at exit, together with the TemporaryFile objects it owns.
    static Spools s;
    return s;
}

// Copies all that `fd` gives to a new temporary file. False with `error`.
bool spoolDescriptor(int fd, TemporaryFile &spool, std::string &error)
{
    if (!spool.createInTemporaryDirectory("in")) {
        error = "cannot make a temporary file to read it into (" + lastSystemError() + ")";
        return false;
    }
    OutputFile out;
    out.attach(spool.descriptor(), false);
    std::vector<unsigned char> buffer(OutputFile::BLOCK_BYTES);
    for (;;) {
        int n = readSome(fd, buffer.data(), buffer.size());
        // A signal interrupted the read before any byte came, so nothing is lost by asking again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = "cannot read it (" + lastSystemError() + ")";
            out.finish();
            return false;
        }
        if (n == 0)
            break;
        if (!out.write(buffer.data(), (size_t)n))
            break;
    }
    if (!out.finish() || !spool.closeDescriptor()) {
        error = "cannot copy it to a temporary file (" + (out.failed() ? out.failure() : lastSystemError()) + ")";
        return false;
    }
    return true;
}

} // namespace

bool openInputOperand(const std::string &operand, InputOperand &input, std::string &error)
{
    const bool standard = isStandardStream(operand);
    input.name = standard ? STANDARD_INPUT_NAME : operand;
    input.path = operand;
    if (!standard && pathKind(operand) != PathKind::Stream) {
        input.identified = fileIdentity(operand, input.identity);
        return true;
    }
    Spools &s = spools();
    // Held through the copying too, so a second thread asking for the same stream waits for the
    // finished copy instead of reading part of the stream itself.
    Locked hold(s.lock);
    // Looking the operand up adds an empty entry, which the failing paths erase so that a later
    // call tries again; `spool` refers into the map and must not be used after that.
    std::unique_ptr<TemporaryFile> &spool = s.byOperand[operand];
    if (!spool) {
        std::unique_ptr<TemporaryFile> made(new TemporaryFile);
        const int fd = standard ? STANDARD_INPUT_FD : openExisting(operand, false);
        if (fd < 0) {
            error = input.name + ": cannot open it (" + lastSystemError() + ")";
            s.byOperand.erase(operand);
            return false;
        }
        std::string why;
        const bool ok = spoolDescriptor(fd, *made, why);
        // Standard input was not opened here, so it is left open.
        if (!standard)
            closeDescriptor(fd);
        if (!ok) {
            error = input.name + ": " + why;
            s.byOperand.erase(operand);
            return false;
        }
        spool = std::move(made);
    }
    input.path = spool->path();
    input.identified = fileIdentity(input.path, input.identity);
    return true;
}

} // namespace xwdtool
