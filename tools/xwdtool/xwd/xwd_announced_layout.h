// What an XWD file must hold by its own header, part by part (the fixed
// header, the window name, the colour map, the image data), against what
// the file really holds. Read by the tool from the header alone, so that a
// file far shorter than its header says is known before anything is
// obtained for its picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace xwdtool {

// Sizes are exact up to 2^64 - 2 bytes; anything larger (a header's fields
// multiply to up to 2^96) is this value, "more than 2^64 bytes".
const uint64_t XWD_BYTES_BEYOND_RANGE = UINT64_MAX;

struct XwdPart {
    uint64_t offset = 0;    // where the part starts in the file (saturating)
    uint64_t announced = 0; // bytes the header gives it
    uint64_t present = 0;   // of those, bytes the file holds
    bool complete() const { return present == announced; }
};

struct XwdAnnouncedLayout {
    bool x10 = false;   // file_version 6; X11 (7) otherwise
    uint64_t fileBytes = 0;
    XwdPart header;     // the fixed header: 100 bytes (X11) or 40 (X10)
    XwdPart windowName; // the rest of header_size
    XwdPart colourMap;  // X11: 12 x ncolors; X10: 8 x window_ncolors
    XwdPart image;      // every row of the pixmap, all planes of an XY format
    // False when the file ends inside its fixed header: only the header and
    // the window name are known then (header_size is the first field), the
    // colour map and the image are announced as empty.
    bool fieldsKnown = true;
    uint32_t width = 0, height = 0; // the pixmap's, when the fields are known

    // Header, window name, colour map and image together (saturating).
    uint64_t announcedBytes() const;
    // The file ends before the last byte its header announces.
    bool truncated() const
    {
        return !header.complete() || !windowName.complete() || !colourMap.complete() || !image.complete();
    }
};

// The first part of an XWD file that the file does not hold whole, with
// the bytes of it the file holds and those its header announces; `part`
// is null when the file holds them all. Bytes after the image are no fault.
struct XwdShortfall {
    const char *part = nullptr; // "header", "window name", "colour map" or "image data"
    uint64_t have = 0, need = 0; // need: XWD_BYTES_BEYOND_RANGE for more than 2^64
    // "the file ends after 4,096 of 65,536 bytes of image data"
    std::string text() const;
};

XwdShortfall shortfallOf(const XwdAnnouncedLayout &layout);

// The shortfall of the file at `path`, read anew (for a file fltInfo
// refused, whose header no XwdSource holds); none when it has no header
// this can measure (the module judges those) or cannot be read.
XwdShortfall readXwdShortfall(const std::string &path);

// The layout announced by `fixedHeader` (the first `headerBytes` bytes of
// a file of `fileBytes` bytes, fields big-endian as stored). False unless
// it starts an X11 header (file_version 7, header_size at least 100) or an
// X10 one (6, at least 40), as probeHeader tells them: anything else is
// the module's to judge. A header cut before its end gives a layout whose
// fields are not known.
//
// Image data by variant and format:
//   X11 ZPixmap, XYBitmap  bytes_per_line x height
//   X11 XYPixmap           bytes_per_line x height x depth
//   X10 Z                  ((width x planes + 31) >> 5) x 4 x height
//   X10 XY                 ((width + 31) >> 5) x 4 x height x planes
// A format the module does not know is counted as one plane of rows (X11)
// or as XY (X10); the module refuses it anyway.
bool announcedXwdLayout(const uint8_t *fixedHeader, size_t headerBytes, uint64_t fileBytes,
                        XwdAnnouncedLayout &layout);

} // namespace xwdtool
