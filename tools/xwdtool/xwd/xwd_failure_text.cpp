#include "xwd/xwd_failure_text.h"

#include <cstdio>

#include "io/decompression.h"
#include "module/xwd/probe.h"
#include "io/platform.h"
#include "xwd/status_text.h"
#include "xwd/xwd_announced_layout.h"

namespace xwdtool {

namespace {

// The first eight bytes of the file at `path` into `b`: how many it has,
// -1 when it cannot be opened.
int readHead(const std::string &path, unsigned char *b)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return -1;
    const size_t got = std::fread(b, 1, 8, f);
    std::fclose(f);
    return (int)got;
}

} // namespace

bool headStartsAsXwd(const unsigned char *head, size_t got) { return got >= 8 && probeHeader(head) != XWD_VARIANT_NONE; }

namespace {

bool headIsXwd(const unsigned char *b, int got) { return got >= 0 && headStartsAsXwd(b, (size_t)got); }

} // namespace

bool startsAsXwd(const std::string &path)
{
    unsigned char b[8] = {};
    if (headIsXwd(b, readHead(path, b)))
        return true;
    const int got = decompressedHead(path, b, sizeof b);
    return headIsXwd(b, got);
}

std::string describeXwdFailure(const std::string &path, FltStatus status)
{
    std::string name = " (" + statusName(status) + ")";
    if (isDirectory(path))
        return "is a directory" + name; // opens on some systems, then fails to read
    if (status == FLT_ERR_OPEN)
        return fileExists(path) ? "cannot open the file" + name : "no such file" + name;
    unsigned char b[8] = {};
    const int got = readHead(path, b);
    const XwdShortfall shortfall = status == FLT_ERR_READ && got >= 8 ? readXwdShortfall(path) : XwdShortfall();
    return describeXwdFailureOfBytes(status, got < 0 ? nullptr : b, got < 0 ? 0u : (size_t)got, shortfall);
}

} // namespace xwdtool
