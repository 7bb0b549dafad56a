/*
 * Joins a target to the OutputFile that writes to its descriptor. finish completes the file before
 * the target is committed, so a failed write keeps the output from being put in place; cannotWrite
 * names the file's failure first.
 */
#include "io/destination.h"

#include "io/platform.h"

namespace xwdtool {

bool Destination::open()
{
    if (!target_.open(failure_))
        return false;
    file_.attach(target_.descriptor(), target_.toStandardOutput());
    return true;
}

bool Destination::finish()
{
    if (!file_.finish())
        return false;
    return target_.commit(failure_);
}

std::string Destination::cannotWrite() const
{
    if (file_.failed())
        return name() + ": " + cannotWriteOutput(file_.failure());
    return name() + ": " + (failure_.empty() ? cannotWriteOutput(lastSystemError()) : failure_);
}

} // namespace xwdtool
