// What went wrong with an XWD file, in words, for a status of fltInfo or
// fltLoad: "words (FLT_ERR_NAME)".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "module/records/status.h"
#include "xwd/xwd_announced_layout.h"

namespace xwdtool {

std::string describeXwdFailure(const std::string &path, FltStatus status);

// The same words for a file known by its bytes: its first `got` bytes at
// `head` (eight tell an XWD file; null when the file could not be read
// again) and the first part it lacks of what its header announces (the
// shortfall of a file that ended too early, none otherwise). Opening and
// finding the file are the caller's: this says what its bytes show. The
// page's decoder (web/) words its errors with it too.
std::string describeXwdFailureOfBytes(FltStatus status, const uint8_t *head, size_t got,
                                      const XwdShortfall &shortfall);

// Whether the first eight bytes of the file at `path`, or of what it holds
// when it is compressed, are those of an XWD file, as the module probes
// them: header_size and file_version, X11 (7, at least 100 bytes) or X10
// (6, at least 40).
bool startsAsXwd(const std::string &path);
// The same of the first `got` bytes of a file (false when fewer than eight).
bool headStartsAsXwd(const unsigned char *head, size_t got);

} // namespace xwdtool
