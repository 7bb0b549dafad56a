#include "xwd_failure_text.h"

#include <cstdio>

#include "platform.h"
#include "status_text.h"

namespace xwdtool {

namespace {

// True when the first eight bytes name an XWD version with a plausible
// header size, so that a refusal concerns the layout, not the kind of file.
bool looksLikeXwd(const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    unsigned char b[8] = {};
    size_t got = std::fread(b, 1, sizeof b, f);
    std::fclose(f);
    if (got < 8)
        return false;
    uint32_t headerSize = ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | b[3];
    uint32_t version = ((uint32_t)b[4] << 24) | ((uint32_t)b[5] << 16) | ((uint32_t)b[6] << 8) | b[7];
    return (version == 7 && headerSize >= 100) || (version == 6 && headerSize >= 40);
}

} // namespace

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
        if (looksLikeXwd(path))
            return "XWD header describes an image layout that cannot be read" + name;
        return "not an XWD file" + name;
    case FLT_ERR_READ:
        return "file is truncated" + name;
    case FLT_ERR_NO_MEMORY:
        return "not enough memory for this image (are its sizes damaged?)" + name;
    default:
        return describeStatus(status);
    }
}

} // namespace xwdtool
