// What the TIFF reader and writer share of libtiff: a file opened through
// the tool's own read, write and seek routines (a std::FILE for reading, a
// descriptor for writing), with libtiff's errors kept for the message
// instead of printed, and its warnings dropped.
#pragma once

#include <cstdio>
#include <string>

#include <tiffio.h>

namespace xwdtool {

struct TiffMessages {
    std::string error; // libtiff's first error, in its words
};

// Opens `file` (read-only, "r") through libtiff; null with
// `messages.error` set when libtiff refuses it.
TIFF *openTiffForReading(std::FILE *file, const char *name, TiffMessages &messages);

// Opens the descriptor `fd` (empty, readable and writable, seekable) for
// libtiff to write a TIFF file into.
TIFF *openTiffForWriting(int fd, TiffMessages &messages);

} // namespace xwdtool
