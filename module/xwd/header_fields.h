// The fields of XWD headers, by offset in the 100-byte X11 and the 40-byte
// X10 header (read with recGetU32/recGetU16 once converted to host order),
// and the values the module names.
#ifndef XWD_XWD_HEADER_FIELDS_H
#define XWD_XWD_HEADER_FIELDS_H

#include <stdint.h>

#include "byte_order.h"

#define X11_HEADER_BYTES 100u
#define X10_HEADER_BYTES 40u

// No visual's colour map is larger: at most 2^16 entries, for 16-bit
// channels (a depth-30 screen stores 1,024). X10 maps stay within 256.
#define X11_MAX_NCOLORS 65536u
#define X10_MAX_NCOLORS 256

// X11Header: 25 unsigned 32-bit fields.
enum {
    X11_HEADER_SIZE = 0,
    X11_FILE_VERSION = 4,
    X11_PIXMAP_FORMAT = 8,
    X11_PIXMAP_DEPTH = 12,
    X11_PIXMAP_WIDTH = 16,
    X11_PIXMAP_HEIGHT = 20,
    X11_XOFFSET = 24,
    X11_BYTE_ORDER = 28,
    X11_BITMAP_UNIT = 32,
    X11_BITMAP_BIT_ORDER = 36,
    X11_BITMAP_PAD = 40,
    X11_BITS_PER_PIXEL = 44,
    X11_BYTES_PER_LINE = 48,
    X11_VISUAL_CLASS = 52,
    X11_RED_MASK = 56,
    X11_GREEN_MASK = 60,
    X11_BLUE_MASK = 64,
    X11_BITS_PER_RGB = 68,
    X11_COLORMAP_ENTRIES = 72,
    X11_NCOLORS = 76,
    X11_WINDOW_WIDTH = 80,
    X11_WINDOW_HEIGHT = 84,
    X11_WINDOW_X = 88,
    X11_WINDOW_Y = 92,
    X11_WINDOW_BDRWIDTH = 96
};

// X10Header: seven 32-bit fields, then six 16-bit fields.
enum {
    X10_HEADER_SIZE = 0,
    X10_FILE_VERSION = 4,
    X10_DISPLAY_TYPE = 8,
    X10_DISPLAY_PLANES = 12,
    X10_PIXMAP_FORMAT = 16,
    X10_PIXMAP_WIDTH = 20,
    X10_PIXMAP_HEIGHT = 24,
    X10_WINDOW_WIDTH = 28,
    X10_WINDOW_HEIGHT = 30,
    X10_WINDOW_X = 32,
    X10_WINDOW_Y = 34,
    X10_WINDOW_BDRWIDTH = 36,
    X10_WINDOW_NCOLORS = 38
};

enum { XY_BITMAP = 0, XY_PIXMAP = 1, Z_PIXMAP = 2 };
// visual_class of X11 headers (and display_type of X10 ones).
enum { STATIC_GRAY = 0, GRAY_SCALE = 1, STATIC_COLOR = 2, PSEUDO_COLOR = 3, TRUE_COLOR = 4, DIRECT_COLOR = 5 };
enum { X10_XY_FORMAT = 0, X10_Z_FORMAT = 1 };

#endif
