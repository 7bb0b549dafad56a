#include "xwd_failure_text.h"

#include <cstdio>

#include "decompression.h"
#include "module/xwd/probe.h"
#include "platform.h"
#include "status_text.h"
#include "xwd_announced_layout.h"

namespace xwdtool {

namespace {

// What the first eight bytes of a file say: too few of them to tell its
// kind, an XWD version with a plausible header size (a refusal concerns
// the layout, not the kind of file), or anything else.
enum class Probe { TooShort, Xwd, Other };

Probe probeBytes(const unsigned char *b, size_t got)
{
    if (got < 8)
        return Probe::TooShort;
    return probeHeader(b) != XWD_VARIANT_NONE ? Probe::Xwd : Probe::Other;
}

Probe probeFile(const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return Probe::Other;
    unsigned char b[8] = {};
    size_t got = std::fread(b, 1, sizeof b, f);
    std::fclose(f);
    return probeBytes(b, got);
}

const char TOO_SHORT[] = "not an XWD file (too short)";

} // namespace

bool startsAsXwd(const std::string &path)
{
    if (probeFile(path) == Probe::Xwd)
        return true;
    unsigned char b[8] = {};
    const int got = decompressedHead(path, b, sizeof b);
    return got > 0 && probeBytes(b, (size_t)got) == Probe::Xwd;
}

std::string describeXwdFailure(const std::string &path, FltStatus status)
{
    std::string name = " (" + statusName(status) + ")";
    if (isDirectory(path))
        return "is a directory" + name; // opens on some systems, then fails to read
    switch (status) {
    case FLT_ERR_OPEN:
        if (!fileExists(path))
            return "no such file" + name;
        return "cannot open the file" + name;
    case FLT_ERR_FORMAT:
        switch (probeFile(path)) {
        case Probe::TooShort:
            return TOO_SHORT;
        case Probe::Xwd:
            return "XWD header describes an image layout that cannot be read" + name;
        default:
            return "not an XWD file" + name;
        }
    case FLT_ERR_READ:
        // Short of the eight bytes that tell an XWD file, it is none.
        if (probeFile(path) == Probe::TooShort)
            return TOO_SHORT;
        {
            const XwdShortfall shortfall = readXwdShortfall(path);
            if (shortfall.part != nullptr)
                return shortfall.text() + name;
        }
        return statusWords(status) + name; // a read that failed, not a short file
    case FLT_ERR_NO_MEMORY:
        return "not enough memory for this image (are its sizes damaged?)" + name;
    default:
        return describeStatus(status);
    }
}

} // namespace xwdtool
