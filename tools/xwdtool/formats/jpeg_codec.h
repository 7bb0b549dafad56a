// What the JPEG reader and writer share of libjpeg: its headers in the
// order they need, and an error manager whose fatal errors (and, when
// asked, the warnings that mean damaged data) jump back to the caller with
// the library's words.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

namespace xwdtool {

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
    bool warningsFatal = false;
    bool endedEarly = false; // the data ended before the picture did
};

// Installs `errors` as the error manager of `common`.
void useJpegErrors(jpeg_common_struct *common, JpegErrors &errors);

} // namespace xwdtool
