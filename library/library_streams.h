// The streams of the library's kernel: what the library hands the module
// in place of a file name, and how its kernel opens it.
//
// The module passes the names of its requests to krnOpen unchanged. A
// name is a file's path, opened by the kernel as any kernel opens one (the
// tool's requests), or names a stream the library made (a descriptor it
// holds, or a caller's memory: the C interface's requests). A stream's name
// is an empty string followed by the stream's address: no path is empty,
// so no file can be taken for a stream, nor a stream for a file.
#ifndef XWD_LIBRARY_LIBRARY_STREAMS_H
#define XWD_LIBRARY_LIBRARY_STREAMS_H

#include <stddef.h>
#include <stdint.h>

#include "module/kernel/abi.h"

struct LibraryStream {
    int fd = -1;                     // a descriptor the library holds; -1 for memory
    const uint8_t *memory = nullptr; // the caller's bytes
    uint64_t memoryBytes = 0;
    int error = 0;                   // errno of the last failed operation on it
};

struct StreamName {
    char text[1 + sizeof(LibraryStream *)];
};

void nameStream(const LibraryStream *stream, StreamName *name);

// The stream a name made by nameStream gives; null for a path.
LibraryStream *streamNamed(const char *name);

// The system's error (errno) of this thread's last failed write or close
// of a written file, taken once; 0 when there was none.
extern "C" uint32_t XWDCALL libraryTakeWriteError(void);

#endif
