/*
 * Looks up a status code in one fixed table to give its name, its plain wording, or both joined
 * for an error message. A code outside the table still gets usable text from each function.
 */
#include "xwd/status_text.h"

namespace xwdtool {

namespace {

struct StatusText {
    FltStatus status;
    const char *name;
    const char *words;
};

const StatusText STATUS_TEXTS[] = {
    {FLT_SUCCESS, "FLT_SUCCESS", "done"},
    {FLT_ERR_NO_MEMORY, "FLT_ERR_NO_MEMORY", "not enough memory for this image"},
    {FLT_ERR_WRITE, "FLT_ERR_WRITE", "cannot write the output file (disk full?)"},
    {FLT_ERR_READ, "FLT_ERR_READ", "the file could not be read to the end of its image"},
    {FLT_ERR_NO_FILENAME, "FLT_ERR_NO_FILENAME", "no file name given"},
    {FLT_ERR_FORMAT, "FLT_ERR_FORMAT", "not an XWD file"},
    {FLT_ERR_OPEN, "FLT_ERR_OPEN", "cannot open the file"},
    {FLT_ERR_PARAMETER, "FLT_ERR_PARAMETER", "the request was refused as invalid"},
    {FLT_ERR_CREATE, "FLT_ERR_CREATE", "cannot create the output file"},
    {FLT_ERR_BITS_PER_PIXEL, "FLT_ERR_BITS_PER_PIXEL", "this number of bits per pixel cannot be written"},
};

const StatusText *findStatus(FltStatus status)
{
    // The search is linear, so the table's rows may stand in any order.
    for (const StatusText &t : STATUS_TEXTS)
        if (t.status == status)
            return &t;
    // Null tells both callers to use their fallback text.
    return nullptr;
}

} // namespace

std::string statusName(FltStatus status)
{
    const StatusText *t = findStatus(status);
    return t ? std::string(t->name) : "status " + std::to_string(status);
}

std::string statusWords(FltStatus status)
{
    const StatusText *t = findStatus(status);
    // This fallback drops the number, but describeStatus still shows it: an unlisted 99 gives "the
    // conversion was stopped (status 99)".
    return t ? std::string(t->words) : std::string("the conversion was stopped");
}

std::string describeStatus(FltStatus status)
{
    return statusWords(status) + " (" + statusName(status) + ")";
}

} // namespace xwdtool
