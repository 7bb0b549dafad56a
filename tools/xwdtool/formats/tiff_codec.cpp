#include "tiff_codec.h"

#include <cstdint>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace xwdtool {

namespace {

// The largest block libtiff may obtain at once while reading a file: a
// strip or tile, or the tables of them. A strip of a picture the tool can
// hold fits.
const tmsize_t TIFF_MOST_ALLOCATION = (tmsize_t)512 * 1024 * 1024;

int keepError(TIFF *, void *user, const char *, const char *format, va_list args)
{
    TiffMessages *messages = (TiffMessages *)user;
    if (messages->error.empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        messages->error = text;
    }
    return 1; // handled: nothing is printed
}

int dropWarning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

// Reading from a std::FILE.
tmsize_t fileRead(thandle_t h, void *into, tmsize_t n) { return (tmsize_t)std::fread(into, 1, (size_t)n, (std::FILE *)h); }
tmsize_t noWrite(thandle_t, void *, tmsize_t) { return 0; }

toff_t fileSeek(thandle_t h, toff_t offset, int whence)
{
    std::FILE *f = (std::FILE *)h;
#if defined(_WIN32)
    if (_fseeki64(f, (__int64)offset, whence) != 0)
        return (toff_t)-1;
    return (toff_t)_ftelli64(f);
#else
    if (fseeko64(f, (off64_t)offset, whence) != 0)
        return (toff_t)-1;
    return (toff_t)ftello64(f);
#endif
}

toff_t fileSize(thandle_t h)
{
    std::FILE *f = (std::FILE *)h;
#if defined(_WIN32)
    const __int64 at = _ftelli64(f);
    _fseeki64(f, 0, SEEK_END);
    const __int64 end = _ftelli64(f);
    _fseeki64(f, at, SEEK_SET);
#else
    const off64_t at = ftello64(f);
    fseeko64(f, 0, SEEK_END);
    const off64_t end = ftello64(f);
    fseeko64(f, at, SEEK_SET);
#endif
    return end < 0 ? 0 : (toff_t)end;
}

int noClose(thandle_t) { return 0; } // the file is its opener's to close
int noMap(thandle_t, void **, toff_t *) { return 0; }
void noUnmap(thandle_t, void *, toff_t) {}

// Writing to a descriptor.
int descriptorOf(thandle_t h) { return (int)(intptr_t)h; }

tmsize_t fdRead(thandle_t h, void *into, tmsize_t n)
{
#if defined(_WIN32)
    return (tmsize_t)_read(descriptorOf(h), into, (unsigned)n);
#else
    return (tmsize_t)::read(descriptorOf(h), into, (size_t)n);
#endif
}

tmsize_t fdWrite(thandle_t h, void *from, tmsize_t n)
{
    const uint8_t *p = (const uint8_t *)from;
    tmsize_t done = 0;
    while (done < n) {
#if defined(_WIN32)
        const int wrote = _write(descriptorOf(h), p + done, (unsigned)(n - done));
#else
        const ssize_t wrote = ::write(descriptorOf(h), p + done, (size_t)(n - done));
#endif
        if (wrote <= 0)
            return -1;
        done += (tmsize_t)wrote;
    }
    return done;
}

toff_t fdSeek(thandle_t h, toff_t offset, int whence)
{
#if defined(_WIN32)
    const __int64 at = _lseeki64(descriptorOf(h), (__int64)offset, whence);
#else
    const off64_t at = lseek64(descriptorOf(h), (off64_t)offset, whence);
#endif
    return at < 0 ? (toff_t)-1 : (toff_t)at;
}

toff_t fdSize(thandle_t h)
{
    const toff_t at = fdSeek(h, 0, SEEK_CUR);
    const toff_t end = fdSeek(h, 0, SEEK_END);
    fdSeek(h, at, SEEK_SET);
    return end;
}

TIFFOpenOptions *optionsFor(TiffMessages &messages)
{
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    if (options == nullptr)
        return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, keepError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, dropWarning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, TIFF_MOST_ALLOCATION);
    return options;
}

} // namespace

TIFF *openTiffForReading(std::FILE *file, const char *name, TiffMessages &messages)
{
    TIFFOpenOptions *options = optionsFor(messages);
    if (options == nullptr) {
        messages.error = "not enough memory";
        return nullptr;
    }
    // "m": no memory mapping (the routines above read the file)
    TIFF *tif = TIFFClientOpenExt(name, "rm", (thandle_t)file, fileRead, noWrite, fileSeek, noClose, fileSize, noMap,
                                  noUnmap, options);
    TIFFOpenOptionsFree(options);
    if (tif == nullptr && messages.error.empty())
        messages.error = "not a TIFF file libtiff can open";
    return tif;
}

TIFF *openTiffForWriting(int fd, TiffMessages &messages)
{
    TIFFOpenOptions *options = optionsFor(messages);
    if (options == nullptr) {
        messages.error = "not enough memory";
        return nullptr;
    }
    TIFF *tif = TIFFClientOpenExt("output", "wm", (thandle_t)(intptr_t)fd, fdRead, fdWrite, fdSeek, noClose, fdSize,
                                  noMap, noUnmap, options);
    TIFFOpenOptionsFree(options);
    return tif;
}

} // namespace xwdtool
