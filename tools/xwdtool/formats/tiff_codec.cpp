#include "formats/tiff_codec.h"

#include <cstdint>

#include "io/platform.h"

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
    const int64_t at = seekStream((std::FILE *)h, (int64_t)offset, whence);
    return at < 0 ? (toff_t)-1 : (toff_t)at;
}

toff_t fileSize(thandle_t h)
{
    std::FILE *f = (std::FILE *)h;
    const int64_t at = seekStream(f, 0, SEEK_CUR);
    const int64_t end = seekStream(f, 0, SEEK_END);
    seekStream(f, at, SEEK_SET);
    return end < 0 ? 0 : (toff_t)end;
}

int noClose(thandle_t) { return 0; } // the file is its opener's to close
int noMap(thandle_t, void **, toff_t *) { return 0; }
void noUnmap(thandle_t, void *, toff_t) {}

// Writing to a descriptor, at most WRITE_CHUNK bytes a call (the count
// of a read or write is an int).
const size_t WRITE_CHUNK = (size_t)1 << 30;

int descriptorOf(thandle_t h) { return (int)(intptr_t)h; }

tmsize_t fdRead(thandle_t h, void *into, tmsize_t n)
{
    return (tmsize_t)readSome(descriptorOf(h), (unsigned char *)into, (size_t)n < WRITE_CHUNK ? (size_t)n : WRITE_CHUNK);
}

tmsize_t fdWrite(thandle_t h, void *from, tmsize_t n)
{
    const uint8_t *p = (const uint8_t *)from;
    tmsize_t done = 0;
    while (done < n) {
        const size_t chunk = (size_t)(n - done) < WRITE_CHUNK ? (size_t)(n - done) : WRITE_CHUNK;
        const int wrote = writeSome(descriptorOf(h), p + done, chunk);
        if (wrote <= 0)
            return -1;
        done += (tmsize_t)wrote;
    }
    return done;
}

toff_t fdSeek(thandle_t h, toff_t offset, int whence)
{
    const int64_t at = seekDescriptor(descriptorOf(h), (int64_t)offset, whence);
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
