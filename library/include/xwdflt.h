/* xwdflt: read and write X Window Dump (XWD) files.
 *
 * The C interface of libxwdflt.so.1, the XWD filter module built as a
 * library for 64-bit programs. Link with `pkg-config --cflags --libs
 * xwdflt`.
 *
 *     xwdflt_file *f;
 *     int err = xwdflt_open_path("shot.xwd", &f);
 *     if (err) { fprintf(stderr, "%s\n", xwdflt_strerror(err)); return 1; }
 *     xwdflt_info info;
 *     xwdflt_describe(f, &info);
 *     size_t stride = xwdflt_row_bytes(info.width, XWDFLT_RGB8);
 *     unsigned char *pixels = malloc(stride * info.height);
 *     err = xwdflt_decode_image(f, XWDFLT_RGB8, pixels, stride * info.height);
 *     xwdflt_close(f);
 *
 * Every function that can fail returns an error code: 0 (XWDFLT_OK) on
 * success, one of the xwdflt_error values otherwise; xwdflt_strerror gives
 * its text. No function prints, keeps global state or starts threads; one
 * xwdflt_file is used by one thread at a time, different files by any
 * number of threads. Offsets and sizes are 64-bit: files beyond 4 GiB are
 * read.
 */
#ifndef XWDFLT_H
#define XWDFLT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define XWDFLT_VERSION_MAJOR 1
#define XWDFLT_VERSION_MINOR 0
#define XWDFLT_VERSION_PATCH 0

typedef enum xwdflt_error {
    XWDFLT_OK = 0,
    XWDFLT_EINVAL = 1,   /* an argument is null or out of range */
    XWDFLT_ENOMEM = 2,   /* not enough memory */
    XWDFLT_EOPEN = 3,    /* the file cannot be opened */
    XWDFLT_EREAD = 4,    /* the file cannot be read, or ends before its picture does */
    XWDFLT_EFORMAT = 5,  /* not an XWD file, or a layout that cannot be read */
    XWDFLT_ECREATE = 6,  /* the output file cannot be created */
    XWDFLT_EWRITE = 7,   /* the output file cannot be written */
    XWDFLT_EDEPTH = 8,   /* a depth no XWD file of that variant is written with */
    XWDFLT_EPIXELS = 9,  /* the picture cannot be given in that pixel format */
    XWDFLT_EBUFFER = 10, /* the buffer is too small */
    XWDFLT_ESTOPPED = 11 /* the row callback stopped the decode */
} xwdflt_error;

/* The text of an error code ("unknown error" for a value not listed). */
const char *xwdflt_strerror(int error);

/* Pixel formats of decoded rows (and of the pictures xwdflt_write takes). */
typedef enum xwdflt_pixels {
    XWDFLT_RGB8 = 0,  /* 3 bytes a pixel: red, green, blue */
    XWDFLT_RGBA8 = 1, /* 4 bytes: red, green, blue, 255 */
    XWDFLT_BGRX8 = 2, /* 4 bytes: blue, green, red, 0 */
    XWDFLT_GREY8 = 3, /* 1 byte: the grey level; only for a grey picture (info.grey) */
    XWDFLT_INDEX8 = 4 /* 1 byte: the palette index; only for a picture with a palette (info.palette_size > 0) */
} xwdflt_pixels;

typedef struct xwdflt_file xwdflt_file;

/* Opens an XWD file. The header is read and the variant told; the picture
 * is read by the decode functions. */
int xwdflt_open_path(const char *path, xwdflt_file **file);
/* From a descriptor open for reading, from its first byte (it is read with
 * pread: its position does not move). The descriptor is duplicated: the
 * caller may close its own at once. */
int xwdflt_open_fd(int fd, xwdflt_file **file);
/* From `size` bytes at `data`, which are not copied and must stay as they
 * are until xwdflt_close. */
int xwdflt_open_memory(const void *data, size_t size, xwdflt_file **file);
/* Releases the file and everything it holds; null is ignored. */
void xwdflt_close(xwdflt_file *file);

enum { XWDFLT_X10 = 10, XWDFLT_X11 = 11 };
enum { XWDFLT_XY_BITMAP = 0, XWDFLT_XY_PIXMAP = 1, XWDFLT_Z_PIXMAP = 2 };

/* What a file says of itself: the module's description (the fields
 * `xwdtool info` prints first), then the header's fields. For an X10 file
 * the X11-only fields are 0, and pixmap_format is XWDFLT_XY_PIXMAP or
 * XWDFLT_Z_PIXMAP. */
typedef struct xwdflt_info {
    int variant;                /* XWDFLT_X10 or XWDFLT_X11 */
    uint32_t format;            /* the module's format code: 132 (X10), 133 (X11) */
    uint32_t width, height;
    uint32_t bits_per_pixel;    /* of the rows the module decodes: 1 to 8 (indices), or 32 */
    uint64_t image_size;        /* bytes of those rows, each padded to 32 bits */
    char compression[8];        /* "None" */
    uint32_t header_size, file_version;
    uint32_t pixmap_format, pixmap_depth;
    uint32_t file_bits_per_pixel; /* as stored (X10: the display planes) */
    uint32_t byte_order, bitmap_bit_order, bitmap_unit, bitmap_pad, bytes_per_line, xoffset; /* X11 */
    uint32_t visual_class;      /* X11 visual class; X10 display type */
    uint32_t red_mask, green_mask, blue_mask, bits_per_rgb, colormap_entries; /* X11 */
    uint32_t ncolors;           /* colour-map entries stored */
    uint32_t window_width, window_height, window_bdrwidth;
    int32_t window_x, window_y;
    char window_name[256];      /* the first 255 bytes of the window name, zero-terminated */
    /* From the module's palette: its entries (0: the rows are 32-bit
     * colours) and whether every entry is grey. */
    uint32_t palette_size;
    int grey;
} xwdflt_info;

/* Describes the file: header, then the palette the module gives the
 * picture (a decode that stops before the first row). XWDFLT_EFORMAT or
 * XWDFLT_EREAD when the module refuses the file; the header fields are then
 * filled all the same where the header could be read. */
int xwdflt_describe(xwdflt_file *file, xwdflt_info *info);

/* The palette: `palette_size` entries of red, green, blue into `rgb` (room
 * for 256 * 3 bytes); XWDFLT_EPIXELS for a picture of 32-bit colours. */
int xwdflt_palette(xwdflt_file *file, uint8_t rgb[768], uint32_t *count);

/* Bytes of one row of `width` pixels in `pixels` (0 for a format not listed). */
size_t xwdflt_row_bytes(uint32_t width, xwdflt_pixels pixels);

/* Receives row `y` (top row 0, in file order) of `bytes` bytes; returns 0 to
 * go on, anything else to stop the decode (XWDFLT_ESTOPPED). */
typedef int (*xwdflt_row_fn)(void *user, uint32_t y, const uint8_t *row, size_t bytes);

/* Decodes every row in `pixels` and hands each to `fn`. The rows already
 * delivered stay valid when a later part of the file fails. */
int xwdflt_decode_rows(xwdflt_file *file, xwdflt_pixels pixels, xwdflt_row_fn fn, void *user);
/* Decodes the whole picture into `out`, rows xwdflt_row_bytes apart. */
int xwdflt_decode_image(xwdflt_file *file, xwdflt_pixels pixels, void *out, size_t out_size);

/* A picture to write. For depths 1, 4 and 8, and every X10 file (which
 * holds at most 8 planes), `pixels` is XWDFLT_INDEX8 with `palette_size`
 * red, green, blue entries (at most 2^depth, X10: 256). For the X11 depths
 * 16, 24 and 32 it is XWDFLT_RGB8, XWDFLT_RGBA8 (alpha dropped) or
 * XWDFLT_BGRX8, stored as 32-bit pixels, as the module writes them. */
typedef struct xwdflt_picture {
    uint32_t width, height;
    xwdflt_pixels pixels;
    const void *data;           /* the top row first */
    size_t stride;              /* bytes from one row to the next */
    const uint8_t *palette;     /* palette_size * 3 bytes */
    uint32_t palette_size;
} xwdflt_picture;

/* Writes `picture` as an XWD file of `variant` (XWDFLT_X10 or XWDFLT_X11)
 * and `depth` bits per pixel (1, 4, 8, 16, 24 or 32) to `path`, created or
 * truncated. */
int xwdflt_write_path(const char *path, const xwdflt_picture *picture, int variant, int depth);

#ifdef __cplusplus
}
#endif

#endif
