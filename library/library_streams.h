// The streams of the library's kernel: what the library hands the module
// in place of a file name, and how its kernel opens it.
//
// The module passes the names of its requests to krnOpen unchanged. The
// library's requests never hold a name a caller gave: each names a stream
// the library made (a descriptor it holds, or a caller's memory), as the
// text "xwdflt-stream:" and the stream's address in hex, so that the kernel
// reads what the library opened and nothing else.
#ifndef XWD_LIBRARY_LIBRARY_STREAMS_H
#define XWD_LIBRARY_LIBRARY_STREAMS_H

#include <stddef.h>
#include <stdint.h>

struct LibraryStream {
    int fd = -1;                     // a descriptor the library holds; -1 for memory
    const uint8_t *memory = nullptr; // the caller's bytes
    uint64_t memoryBytes = 0;
    int error = 0;                   // errno of the last failed operation on it
};

// "xwdflt-stream:" and up to 16 hex digits.
struct StreamName {
    char text[32];
};

void nameStream(const LibraryStream *stream, StreamName *name);

// The stream a name made by nameStream gives; null for any other text.
LibraryStream *streamNamed(const char *name);

#endif
