/* How the stored data of an accepted X11 header reaches the host. */
#ifndef XWD_READER_X11_LAYOUT_H
#define XWD_READER_X11_LAYOUT_H

#include <stdbool.h>

#include "../entry/status.h"
#include "channel_scale.h"

typedef enum {
    X11_ROW_BITMAP,     /* XYBitmap, or ZPixmap of 1-bit pixels: bitmap data */
    X11_ROW_NIBBLES,    /* 4-bit pixels at depth 4 */
    X11_ROW_BYTES,      /* 8-bit pixels at depth 8, as stored */
    X11_ROW_REPACK,     /* pixels wider than the depth (<= 8): low bits repacked */
    X11_ROW_TRUECOLOR,  /* 16-, 24- or 32-bit pixels, depth > 8: through the masks */
    X11_ROW_PASSTHROUGH, /* 32-bit pixels already blue, green, red, x */
    X11_ROW_DIRECTCOLOR  /* 16-, 24- or 32-bit pixels, depth > 8: through the colour map */
} X11RowKind;

typedef struct X11Layout {
    uint32_t format;         /* XY_BITMAP, XY_PIXMAP, Z_PIXMAP */
    uint32_t width;
    uint32_t height;
    uint32_t depth;
    uint32_t bitsPerPixel;   /* stored, ZPixmap only */
    uint32_t bytesPerLine;   /* stored row, or plane row */
    uint32_t byteOrder;
    uint32_t announcedBits;  /* the bits per pixel fltInfo reports */
    uint32_t hostRowBytes;   /* ((width * announcedBits + 31) >> 5) * 4 */
    uint32_t dataOffset;     /* header_size + 12 * ncolors */
    uint32_t firstRowEnd;    /* last byte of the first row read (XY: of the last plane) */
    X11RowKind rowKind;      /* ZPixmap and XYBitmap only */
    bool directColor;        /* depth > 8, pixels looked up in the colour map */
    uint32_t lookupBytes;    /* the block of the lookups when directColor */
    PixelMasks masks;
} X11Layout;

/* Checks that the header describes data the decoders can read without
 * wrapping an offset or a size: FLT_ERR_FORMAT for a layout refused,
 * among them rows and blocks of 2^31 bytes or more, which no 32-bit host
 * holds. */
FltStatus planX11Layout(const uint8_t *header, X11Layout *layout);

#endif
