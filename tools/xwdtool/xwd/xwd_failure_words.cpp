// The words of a failed fltInfo or fltLoad from the file's bytes alone; no
// file is opened here (the page's decoder builds this file too).
#include "module/xwd/probe.h"
#include "xwd/status_text.h"
#include "xwd/xwd_failure_text.h"

namespace xwdtool {

namespace {

const char TOO_SHORT[] = "not an XWD file (too short)";

} // namespace

std::string describeXwdFailureOfBytes(FltStatus status, const uint8_t *head, size_t got,
                                      const XwdShortfall &shortfall)
{
    // What the first eight bytes say: too few of them to tell its kind, an
    // XWD version with a plausible header size (a refusal then concerns the
    // layout, not the kind of file), or anything else.
    const bool tooShort = head != nullptr && got < 8;
    const bool probedXwd = head != nullptr && !tooShort && probeHeader(head) != XWD_VARIANT_NONE;
    const std::string name = " (" + statusName(status) + ")";
    switch (status) {
    case FLT_ERR_FORMAT:
        if (tooShort)
            return TOO_SHORT;
        return probedXwd ? "XWD header describes an image layout that cannot be read" + name : "not an XWD file" + name;
    case FLT_ERR_READ:
        // Short of the eight bytes that tell an XWD file, it is none.
        if (tooShort)
            return TOO_SHORT;
        if (shortfall.part != nullptr)
            return shortfall.text() + name;
        return statusWords(status) + name; // a read that failed, not a short file
    case FLT_ERR_NO_MEMORY:
        return "not enough memory for this image (are its sizes damaged?)" + name;
    default:
        return describeStatus(status);
    }
}

} // namespace xwdtool
