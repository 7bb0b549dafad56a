// Release orders, read off the test kernel's call record.
//
// Blocks are told apart by pointer and by the order they were obtained
// (#1 is the first block granted in the part of the record looked at); a
// pointer granted again after its release is another block. Each check
// returns what it found wrong, in words, empty when the order holds.
//
//   fltLoad: the file it opened is closed once, before its header block
//     (the first block obtained after the open, of the variant's header
//     size) is freed; nothing touches the handle after the close.
//   Every entry: each block freed exactly once, after it was obtained.
//   The load drivers: the colour map is freed first, then the row buffer,
//     then the host row, then any further row-side block of the driver,
//     all after the last row delivered.
//   The plane decoders: the merged row, then the plane rows in table
//     order, then the plane-row table (obtained as merged row, table,
//     plane rows), all after the last row delivered.
//   fltInfo: opens and closes nothing (the handle is the host's) and
//     obtains only header-sized conversion blocks, each freed before the
//     next block is obtained.
//   fltSave: the file is created, written and closed before the release
//     callback runs; release runs exactly once; every block is freed
//     before the close (before the release when no file was created).
//
// The parts blocks play in a load are learned from a run that succeeded
// (by what was read into them and what was delivered from them) and
// carried over to runs of the same file that failed, by the ordinal of
// the krnAlloc call: up to its failure a run makes the same requests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "test_kernel.h"

namespace tk {

// What the release checks need to know of a file, from its header (the
// header words are stored most significant byte first).
struct FileShape {
    bool xwd = false;          // X11 or X10 by the probe's rule
    bool x10 = false;
    bool planeDecoder = false;  // X11 XYPixmap, X10 XY format
    uint32_t planes = 0;        // pixmap_depth, display_planes
    uint32_t headerBytes = 0;   // 100 or 40: the module's header block
    uint64_t colorMapBytes = 0;  // 12 * ncolors or 8 * window_ncolors
};
FileShape fileShape(const std::vector<uint8_t> &file);

enum class Role {
    Header,
    Conversion,  // obtained and freed with no other call in between
    ColorMap,
    RowBuffer,   // the driver's read buffer
    HostRow,     // the driver's converted row, when rows are not delivered from the read buffer
    RowSide,     // a further row-side block of the driver (DirectColor lookups)
    MergedRow,
    PlaneTable,
    PlaneRow,
    Other,
};
const char *roleName(Role r);

struct LoadRoles {
    std::vector<uint32_t> sizes;  // of krnAlloc call n + 1
    std::vector<Role> roles;
};

using Problems = std::vector<std::string>;

// The calls in [begin, end) in words, one a line; long records keep their
// beginning and end.
// `roles` (from learnLoadRoles) names the parts blocks play in a load.
std::string describeCalls(const std::vector<CallRecord> &calls, size_t begin, size_t end,
                          const LoadRoles *roles = nullptr);

// From the record of an fltLoad that succeeded: the part of each block.
// Problems when a part the file's layout needs cannot be found.
Problems learnLoadRoles(const std::vector<CallRecord> &calls, size_t begin, size_t end, const FileShape &file,
                        LoadRoles *roles);

// fltLoad's release orders; with `roles` (from learnLoadRoles on the same
// file) those of the load drivers and plane decoders too.
Problems checkLoadOrder(const std::vector<CallRecord> &calls, size_t begin, size_t end, const FileShape &file,
                        const LoadRoles *roles = nullptr);
Problems checkInfoOrder(const std::vector<CallRecord> &calls, size_t begin, size_t end, const FileShape &file);
Problems checkSaveOrder(const std::vector<CallRecord> &calls, size_t begin, size_t end);

// The problems, then the calls, as one message.
std::string orderReport(const Problems &problems, const std::vector<CallRecord> &calls, size_t begin, size_t end,
                        const LoadRoles *roles = nullptr);

}  // namespace tk
