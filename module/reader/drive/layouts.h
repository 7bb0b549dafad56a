// How the stored data of an accepted header reaches the host, planned once
// per load from the header and carried down to the row loops: offsets and
// sizes (checked), and the row steps and converters chosen for the file.
#ifndef XWD_READER_LAYOUTS_H
#define XWD_READER_LAYOUTS_H

#include "../../records/status.h"
#include "../merge/merge_planes.h"
#include "../convert/normalize_row.h"
#include "../convert/pixel_converters.h"

enum X11RowKind {
    X11_ROW_BITMAP,      // XYBitmap, or ZPixmap of 1-bit pixels: bitmap data
    X11_ROW_NIBBLES,     // 4-bit pixels at depth 4
    X11_ROW_BYTES,       // 8-bit pixels at depth 8, as stored
    X11_ROW_REPACK,      // pixels wider than the depth (<= 8): low bits repacked
    X11_ROW_TRUECOLOR,   // 16-, 24- or 32-bit pixels, depth > 8: through the masks
    X11_ROW_PASSTHROUGH, // 32-bit pixels already blue, green, red, x
    X11_ROW_COLORMAP     // 16-, 24- or 32-bit pixels, depth > 8: through the colour map
};

struct X11Layout {
    uint32_t format;        // XY_BITMAP, XY_PIXMAP, Z_PIXMAP
    uint32_t width;
    uint32_t height;
    uint32_t depth;
    uint32_t bytesPerLine;  // stored row, or plane row
    uint32_t announcedBits; // the bits per pixel fltInfo reports
    uint32_t hostRowBytes;  // ((width * announcedBits + 31) >> 5) * 4
    uint32_t dataOffset;    // header_size + 12 * ncolors
    uint32_t firstRowEnd;   // last byte of the first row read (XY: of the last plane)
    bool colorMapLookups;   // depth > 8, pixels looked up in the colour map
    uint32_t lookupBytes;   // the block of the lookups when colorMapLookups

    // ZPixmap and XYBitmap rows.
    RowStep normalize;      // every stored row
    RowConverter convert;   // into the host row; null: converted in the read buffer and delivered from it
    bool deliveredInPlace() const { return convert == nullptr; }

    // XYPixmap plane rows.
    RowStep planeStep;      // every plane row; null: merged as stored
    PlaneMerger merge;      // depths up to 8
    WidePlaneMerger mergeWide; // deeper: 32-bit values
    WidePlaneMerger mergeShort; // 9 to 16 planes in vector code: 16-bit values, or null
    bool valuesAreColors;  // merged values need no conversion
    RowConverter convertValues; // deep merged values, in place

    // Everything the converters need; the lookups and tables are added
    // once built. The pixels are ZPixmap's as stored (the header's
    // bits_per_pixel and byte_order), or XYPixmap's merged values in host
    // order (32 bits each, or 16 from mergeShort). The masks are the
    // header's, or for pixels that are one colour-map index or one grey
    // level, the depth's bits in every channel.
    PixelFormat pixels;
    PixelTableKind tableKind; // the tables of the converter chosen
    uint32_t tableBytes;      // their block
};

// Checks that the header describes data the decoders can read without
// wrapping an offset or a size: FLT_ERR_FORMAT for a layout refused, among
// them rows and blocks of 2^31 bytes or more, which no 32-bit host holds,
// bitmap units that cannot be put in order, and deep pixels the file gives
// no way to colour.
FltStatus planX11Layout(const uint8_t *header, X11Layout *layout);

struct X10Layout {
    uint32_t format;        // X10_XY_FORMAT, X10_Z_FORMAT
    uint32_t width;
    uint32_t height;
    uint32_t planes;        // 1..8, accepted
    uint32_t ncolors;       // window_ncolors, at most 256
    uint32_t dataOffset;    // header_size + 8 * window_ncolors
    uint32_t firstRowEnd;   // last byte of the first row read (XY: of the last plane)
    uint32_t rowLength;     // Z rows: ((width * planes + 31) >> 5) * 4
    uint32_t planeRowBytes; // XY plane rows: ((width + 31) >> 5) * 4
};

// The same checks for an accepted X10 header.
FltStatus planX10Layout(const uint8_t *header, X10Layout *layout);

#endif
