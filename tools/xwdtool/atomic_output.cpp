/*
 * Builds a hidden, process-unique name next to the target, then replaces the target with that file
 * or removes it; done_ keeps the destructor from touching the file after commit() or discard().
 */
#include "atomic_output.h"

#include <atomic>

#include "platform.h"

namespace xwdtool {

namespace {

std::atomic<unsigned> temporaryCounter{0};

// Index just past the directory part of `path` (0 when it has none).
size_t fileNameStart(const std::string &path)
{
    size_t cut = path.find_last_of(pathSeparator() == '\\' ? "\\/:" : "/");
    return cut == std::string::npos ? 0 : cut + 1;
}

} // namespace

AtomicOutput::AtomicOutput(const std::string &target) : target_(target)
{
    size_t start = fileNameStart(target);
    // With target out/a.png, process 812 and counter 0, this gives out/.a.png.tmp-812-0; the
    // counter separates outputs of one process.
    temporary_ = target.substr(0, start) + "." + target.substr(start) + ".tmp-" + std::to_string(processId()) +
                 "-" + std::to_string(temporaryCounter.fetch_add(1));
}

AtomicOutput::~AtomicOutput()
{
    if (!done_)
        discard();
}

bool AtomicOutput::commit()
{
    done_ = true;
    if (replaceFile(temporary_, target_))
        return true;
    removeFile(temporary_);
    return false;
}

void AtomicOutput::discard()
{
    done_ = true;
    removeFile(temporary_);
}

} // namespace xwdtool
