// The library's C interface (include/xwdflt.h): a host of the module's own
// entries, fltInfo, fltLoad and fltSave, built into the library with the
// records laid out for 64-bit pointers and the library's kernel
// (library_kernel.cpp). The picture is decoded and written by the module;
// this file only hands it the requests and turns its rows into the
// caller's pixel format.
#include "xwdflt.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "host/zelkorn/zelkorn_host.h"
#include "library_streams.h"
#include "module/entry/filter_api.h"
#include "module/records/requests.h"
#include "module/records/save_request.h"
#include "module/xwd/checked_math.h"
#include "module/xwd/header_fields.h"
#include "module/xwd/swap_header.h"

// The calls share one pattern: a file is held as a stream, and each request to the module opens
// its own kernel handle on it, so no read position carries over from one call to the next. A
// decode first asks fltInfo for width and bits, then runs fltLoad, whose rows arrive in
// receiveRow; the palette is taken there at the first row, and convertRow then fills one reused
// row buffer for the caller's function. Writing goes the other way: the picture is checked before
// the file is created, then fltSave calls prepareForSave, fetchRow and releasePrepared, which
// share one Save on the stack.
#define XWDFLT_API extern "C" __attribute__((visibility("default")))

// The names given to the kernel carry the address of this stream, so the object stays at one
// address from openStream until xwdflt_close.
struct xwdflt_file {
    LibraryStream stream;
};

namespace {

// Sized for the largest palette, 256 entries of 4 bytes, whatever the depth; checkPicture limits
// palette_size to that, so prepareForSave cannot run past the end.
constexpr uint32_t PALETTE_BLOCK_BYTES = PALETTE_BLOCK_FIRST_ENTRY + 256u * 4u;

// A status not listed here comes out as XWDFLT_EINVAL, so a new module status needs its own case
// to be told apart from a bad argument.
int errorOf(FltStatus status)
{
    switch (status) {
    case FLT_SUCCESS:
        return XWDFLT_OK;
    case FLT_ERR_NO_MEMORY:
        return XWDFLT_ENOMEM;
    case FLT_ERR_WRITE:
        return XWDFLT_EWRITE;
    case FLT_ERR_READ:
        return XWDFLT_EREAD;
    case FLT_ERR_OPEN:
        return XWDFLT_EOPEN;
    case FLT_ERR_CREATE:
        return XWDFLT_ECREATE;
    case FLT_ERR_BITS_PER_PIXEL:
        return XWDFLT_EDEPTH;
    case FLT_ERR_FORMAT:
        return XWDFLT_EFORMAT;
    default:
        return XWDFLT_EINVAL;
    }
}

// A kernel handle on the file's stream, closed with its owner.
class StreamHandle {
public:
    // The name may go out of scope at once: krnOpen copies the stream's address out of it and
    // keeps no pointer to the text. The stream itself has to outlive the handle.
    explicit StreamHandle(const LibraryStream *stream)
    {
        StreamName name;
        nameStream(stream, &name);
        handle_ = krnOpen(name.text, KRN_OPEN_READ_FLAGS, KRN_PERM_READ);
    }
    // A copy would close the same handle number twice, and by the second time the kernel may have
    // given that number to another open.
    StreamHandle(const StreamHandle &) = delete;
    StreamHandle &operator=(const StreamHandle &) = delete;
    // krnClose frees the kernel's handle and its read windows but leaves the stream's descriptor
    // open, so the file can be opened again for the next pass.
    ~StreamHandle()
    {
        if (handle_ >= 0)
            krnClose(handle_);
    }
    int32_t handle() const { return handle_; }

private:
    // Negative when krnOpen failed; users either test it or rely on krnRead returning -1 for it.
    int32_t handle_;
};

// fltInfo's description of the file.
struct ModuleInfo {
    uint32_t format, width, height, bits;
    uint64_t imageSize;
    char compression[8];
};

// Opens a handle of its own, lets fltInfo fill a zeroed record and copies the fields out. It
// writes to `out` only on success.
int describeByModule(xwdflt_file *file, ModuleInfo *out)
{
    StreamHandle h(&file->stream);
    // For a stream opened to read, krnOpen fails only when its handle cannot be allocated or the
    // handle table is full, so a shortage is reported and not a bad file.
    if (h.handle() < 0)
        return XWDFLT_ENOMEM;
    uint8_t request[INFOREQ_RECORD_BYTES] = {}, info[FILEINFO_RECORD_BYTES] = {};
    recSetU32(request, INFOREQ_FILE_HANDLE, (uint32_t)h.handle());
    recSetPtr(request, INFOREQ_INFO, info);
    FltStatus status = fltInfo(request);
    if (status != FLT_SUCCESS)
        return errorOf(status);
    out->format = recGetU32(info, FILEINFO_FORMAT);
    out->width = recGetU32(info, FILEINFO_WIDTH);
    out->height = recGetU32(info, FILEINFO_HEIGHT);
    out->bits = recGetU32(info, FILEINFO_BITS_PER_PIXEL);
    // Exact, where the record's 32-bit field stops at 2^32 - 1.
    out->imageSize = paddedRowBytes(out->width, out->bits) * out->height;
    memset(out->compression, 0, sizeof out->compression);
    // Copies one byte less than the field holds, so the zero set just before always ends the text.
    memcpy(out->compression, info + FILEINFO_COMPRESSION, sizeof out->compression - 1u);
    return XWDFLT_OK;
}

// The colours of a load: each delivered index's red, green, blue.
struct Colours {
    // This is 2 to the power of the bits per pixel, not the number of entries the module supplied:
    // a 4-bit picture with 10 entries counts 16, the last 6 black.
    uint32_t count = 0; // palette entries (0: rows of 32-bit colours)
    bool grey = false;
    uint8_t rgb[256 * 3] = {};
};

// Reads the palette the module attached to `bitmap` (entries beyond it are
// black; indices without one are evenly spaced greys), and releases it.
void takePalette(uint8_t *bitmap, uint32_t bits, Colours *c)
{
    // The pointer is read but not cleared in the record, so a second call on the same bitmap would
    // release the palette twice; receiveRow and runLoad use `started` to keep it to one call.
    KrnPalette palette = recGetPtr(bitmap, HOSTBMP_PALETTE);
    // For 32-bit rows, and for the 0 that runLoad passes, the palette is only released and the
    // colours stay empty, with a count of 0.
    if (bits < 1u || bits > 8u) {
        if (palette != nullptr)
            zkPaletteRelease(palette);
        return;
    }
    const uint32_t room = 1u << bits;
    c->count = room;
    if (palette == nullptr) {
        // Spreads 0 to 255 over the indices, rounded to the nearest level. With 3 bits room is 8,
        // and index 2 gives (510 + 3) / 7 = 73. Room is at least 2, so the divisor is never 0.
        for (uint32_t i = 0; i < room; i++)
            memset(c->rgb + i * 3u, (int)((i * 255u + (room - 1u) / 2u) / (room - 1u)), 3);
    } else {
        const int32_t size = zkPaletteSize(palette);
        const uint8_t *e = zkPaletteEntries(palette);
        for (uint32_t i = 0; i < room && (int32_t)i < size; i++) {
            // Entries are stored blue, green, red, 0, so the first and third bytes change places.
            c->rgb[i * 3 + 0] = e[i * 4 + 2];
            c->rgb[i * 3 + 1] = e[i * 4 + 1];
            c->rgb[i * 3 + 2] = e[i * 4 + 0];
        }
        zkPaletteRelease(palette);
    }
    // Checked over all `room` entries, including the black ones past the palette's end, which are
    // grey and so do not change the answer.
    c->grey = true;
    for (uint32_t i = 0; i < room; i++) {
        const uint8_t *p = c->rgb + i * 3u;
        if (p[0] != p[1] || p[1] != p[2])
            c->grey = false;
    }
}

// The state of one fltLoad run, passed to receiveRow as its context. A first-row-only load leaves
// row, fn and user null, because receiveRow returns before it uses them.
struct Load {
    uint32_t width = 0, bits = 0;
    xwdflt_pixels pixels = XWDFLT_RGB8;
    uint8_t bitmap[HOSTBMP_RECORD_BYTES] = {};
    Colours colours;
    // Set on the first row. It tells that the palette has been taken and released, and that the
    // load got as far as the picture.
    bool started = false;
    bool firstRowOnly = false;
    // The reason receiveRow itself stopped the load, kept apart from the module's status because
    // the module does not know it.
    int error = XWDFLT_OK;
    uint8_t *row = nullptr;
    size_t rowBytes = 0;
    xwdflt_row_fn fn = nullptr;
    void *user = nullptr;
};

// Index `x` of a row of `bits`-bit indices (1 to 8) packed from the most
// significant bit; one may span two bytes.
inline uint32_t indexAt(const uint8_t *row, uint32_t x, uint32_t bits)
{
    if (bits == 8u)
        return row[x];
    // With 3-bit indices, x = 2 starts at bit 6, so it needs two bytes: 0x01 0x80 make the pair
    // 0x0180, which shifted right by 16 - 3 - 6 = 7 and masked with 7 gives 3. The second byte is
    // read only when the index reaches into it, so the last index of a row reads nothing beyond
    // the row.
    const uint64_t bit = (uint64_t)x * bits;
    const uint32_t at = (uint32_t)(bit & 7u);
    const uint32_t pair = ((uint32_t)row[bit >> 3] << 8) | (at + bits > 8u ? row[(bit >> 3) + 1] : 0u);
    return (pair >> (16u - bits - at)) & ((1u << bits) - 1u);
}

// Rows of 32 bits hold the colours themselves and only have their bytes rearranged; narrower rows
// hold indices that are looked up in the load's colours. The caller must have taken the palette
// and passed formatFits first.
void convertRow(const Load &l, const uint8_t *in, uint8_t *out)
{
    const uint32_t w = l.width;
    if (l.bits == 32u) {
        switch (l.pixels) {
        case XWDFLT_BGRX8:
            // The module's fourth byte is whatever the file held there.
            for (uint32_t x = 0; x < w; x++, in += 4, out += 4) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
                out[3] = 0;
            }
            break;
        case XWDFLT_RGBA8:
        case XWDFLT_RGB8: {
            const size_t step = l.pixels == XWDFLT_RGB8 ? 3u : 4u;
            for (uint32_t x = 0; x < w; x++, in += 4, out += step) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
                if (step == 4u)
                    out[3] = 255;
            }
            break;
        }
        // Grey and index formats do not get here: formatFits refuses them when the palette count
        // is 0, as it is for 32-bit rows.
        default:
            break;
        }
        return;
    }
    const uint8_t *rgb = l.colours.rgb;
    for (uint32_t x = 0; x < w; x++) {
        const uint32_t i = indexAt(in, x, l.bits);
        const uint8_t *c = rgb + i * 3u;
        switch (l.pixels) {
        case XWDFLT_RGB8:
            memcpy(out + (size_t)x * 3u, c, 3);
            break;
        case XWDFLT_RGBA8:
            memcpy(out + (size_t)x * 4u, c, 3);
            out[(size_t)x * 4u + 3] = 255;
            break;
        case XWDFLT_BGRX8:
            out[(size_t)x * 4u + 0] = c[2];
            out[(size_t)x * 4u + 1] = c[1];
            out[(size_t)x * 4u + 2] = c[0];
            out[(size_t)x * 4u + 3] = 0;
            break;
        case XWDFLT_GREY8:
            // The three components are equal in a grey palette, which formatFits has required, so
            // the red one stands for the level.
            out[x] = c[0];
            break;
        case XWDFLT_INDEX8:
            out[x] = (uint8_t)i;
            break;
        }
    }
}

bool formatFits(const Colours &c, xwdflt_pixels pixels)
{
    if (pixels == XWDFLT_INDEX8)
        return c.count != 0u;
    if (pixels == XWDFLT_GREY8)
        return c.count != 0u && c.grey;
    return true;
}

// Returns 1 to go on and 0 to stop. A stop with `error` still XWDFLT_OK is the planned end of a
// first-row-only load.
int32_t XWDCALL receiveRow(uintptr_t context, void *, const uint8_t *rowData, uint32_t, uint32_t rowIndex,
                           uint32_t, uintptr_t)
{
    Load *l = reinterpret_cast<Load *>(context);
    if (!l->started) {
        // The palette is attached before the first row.
        l->started = true;
        takePalette(l->bitmap, l->bits, &l->colours);
        if (l->firstRowOnly)
            return 0;
        // Whether the picture is grey or has a palette is known only now, so an unsuitable format
        // is refused here, before the caller has received a row.
        if (!formatFits(l->colours, l->pixels)) {
            l->error = XWDFLT_EPIXELS;
            return 0;
        }
    }
    convertRow(*l, rowData, l->row);
    if (l->fn(l->user, rowIndex, l->row, l->rowBytes) != 0) {
        l->error = XWDFLT_ESTOPPED;
        return 0;
    }
    return 1;
}

// Runs fltLoad over the file with `l` as its host.
FltStatus runLoad(xwdflt_file *file, Load *l)
{
    StreamName name;
    nameStream(&file->stream, &name);
    uint8_t request[LOADREQ_RECORD_BYTES] = {};
    recSetPtr(request, LOADREQ_FILE_NAME, name.text);
    recSetPtr(request, LOADREQ_BITMAP, l->bitmap);
    recSetPtr(request, LOADREQ_ROW_CALLBACK, (const void *)&receiveRow);
    recSetPtr(request, LOADREQ_CALLBACK_CONTEXT, l);
    // When a row was delivered, receiveRow has already released the palette; otherwise it is
    // released below, with 0 bits so that no colours are filled in.
    FltStatus status = fltLoad(request);
    if (!l->started) // refused before the first row: any palette attached goes
        takePalette(l->bitmap, 0u, &l->colours);
    return status;
}

// Runs the load of `file`, which the module described as `m`, only as far as
// its first row: the palette comes with it, in `l->colours` once `l->started`.
FltStatus loadToFirstRow(xwdflt_file *file, const ModuleInfo &m, Load *l)
{
    l->width = m.width;
    l->bits = m.bits;
    l->firstRowOnly = true;
    return runLoad(file, l);
}

int openStream(int fd, xwdflt_file **file)
{
    // Zeroed memory runs no member initializers, so the -1 that marks a memory stream has to be
    // stored explicitly; a descriptor left at 0 would read standard input.
    xwdflt_file *f = static_cast<xwdflt_file *>(calloc(1, sizeof(xwdflt_file)));
    if (f == nullptr) {
        // Ownership of the descriptor passes to this function, so it is closed here when no file
        // object can take it over.
        if (fd >= 0)
            close(fd);
        return XWDFLT_ENOMEM;
    }
    f->stream.fd = fd;
    *file = f;
    return XWDFLT_OK;
}

// Reads the header's fields into `info`; false when the file holds no
// whole fixed header.
bool readHeaderFields(xwdflt_file *file, bool x11, xwdflt_info *info)
{
    StreamHandle h(&file->stream);
    uint8_t header[X11_HEADER_BYTES + sizeof info->window_name] = {};
    const uint32_t fixed = x11 ? X11_HEADER_BYTES : X10_HEADER_BYTES;
    krnSeek(h.handle(), 0, 0);
    // Asks for up to 255 bytes beyond the fixed header, for the window name. A file that ends
    // inside the name still passes, while a failed open gives -1 and fails the test below.
    int32_t got = krnRead(h.handle(), header, fixed + (uint32_t)sizeof info->window_name - 1u);
    if (got < (int32_t)fixed)
        return false;
    if ((x11 ? swapX11Header(header, fixed) : swapX10Header(header, fixed)) != FLT_SUCCESS)
        return false;
    info->header_size = recGetU32(header, X11_HEADER_SIZE);
    info->file_version = recGetU32(header, X11_FILE_VERSION);
    if (x11) {
        info->pixmap_format = recGetU32(header, X11_PIXMAP_FORMAT);
        info->pixmap_depth = recGetU32(header, X11_PIXMAP_DEPTH);
        info->file_bits_per_pixel = recGetU32(header, X11_BITS_PER_PIXEL);
        info->byte_order = recGetU32(header, X11_BYTE_ORDER);
        info->bitmap_bit_order = recGetU32(header, X11_BITMAP_BIT_ORDER);
        info->bitmap_unit = recGetU32(header, X11_BITMAP_UNIT);
        info->bitmap_pad = recGetU32(header, X11_BITMAP_PAD);
        info->bytes_per_line = recGetU32(header, X11_BYTES_PER_LINE);
        info->xoffset = recGetU32(header, X11_XOFFSET);
        info->visual_class = recGetU32(header, X11_VISUAL_CLASS);
        info->red_mask = recGetU32(header, X11_RED_MASK);
        info->green_mask = recGetU32(header, X11_GREEN_MASK);
        info->blue_mask = recGetU32(header, X11_BLUE_MASK);
        info->bits_per_rgb = recGetU32(header, X11_BITS_PER_RGB);
        info->colormap_entries = recGetU32(header, X11_COLORMAP_ENTRIES);
        info->ncolors = recGetU32(header, X11_NCOLORS);
        info->window_width = recGetU32(header, X11_WINDOW_WIDTH);
        info->window_height = recGetU32(header, X11_WINDOW_HEIGHT);
        info->window_x = recGetI32(header, X11_WINDOW_X);
        info->window_y = recGetI32(header, X11_WINDOW_Y);
        info->window_bdrwidth = recGetU32(header, X11_WINDOW_BDRWIDTH);
    } else {
        info->pixmap_format = recGetU32(header, X10_PIXMAP_FORMAT) == X10_Z_FORMAT ? XWDFLT_Z_PIXMAP : XWDFLT_XY_PIXMAP;
        info->pixmap_depth = info->file_bits_per_pixel = recGetU32(header, X10_DISPLAY_PLANES);
        info->visual_class = recGetU32(header, X10_DISPLAY_TYPE);
        info->window_width = recGetU16(header, X10_WINDOW_WIDTH);
        info->window_height = recGetU16(header, X10_WINDOW_HEIGHT);
        // X10 positions are signed 16-bit values, so a stored 0xFFF6 has to come out as -10 and
        // not 65526.
        info->window_x = (int16_t)recGetU16(header, X10_WINDOW_X);
        info->window_y = (int16_t)recGetU16(header, X10_WINDOW_Y);
        info->window_bdrwidth = recGetU16(header, X10_WINDOW_BDRWIDTH);
        info->ncolors = (uint32_t)(int32_t)(int16_t)recGetU16(header, X10_WINDOW_NCOLORS);
    }
    // The window name: the bytes after the fixed header up to header_size.
    if (info->header_size > fixed) {
        uint64_t room = info->header_size - fixed;
        // The name is limited by what the header claims and by what was read: a header claiming
        // 1000 bytes of name in a file holding 20 gives 20. Neither subtraction can wrap, since
        // header_size is above `fixed` and `got` is at least `fixed`.
        uint64_t have = (uint64_t)got - fixed;
        uint64_t n = room < have ? room : have;
        if (n > sizeof info->window_name - 1u)
            n = sizeof info->window_name - 1u;
        memcpy(info->window_name, header + fixed, (size_t)n);
        info->window_name[n] = '\0';
    }
    return true;
}

} // namespace

XWDFLT_API const char *xwdflt_strerror(int error)
{
    switch (error) {
    case XWDFLT_OK:
        return "success";
    case XWDFLT_EINVAL:
        return "invalid argument";
    case XWDFLT_ENOMEM:
        return "not enough memory";
    case XWDFLT_EOPEN:
        return "cannot open the file";
    case XWDFLT_EREAD:
        return "cannot read the file, or it ends before its picture does";
    case XWDFLT_EFORMAT:
        return "not an XWD file, or an image layout that cannot be read";
    case XWDFLT_ECREATE:
        return "cannot create the output file";
    case XWDFLT_EWRITE:
        return "cannot write the output file";
    case XWDFLT_EDEPTH:
        return "no XWD file of that variant is written with that depth";
    case XWDFLT_EPIXELS:
        return "the picture cannot be given in that pixel format";
    case XWDFLT_EBUFFER:
        return "the buffer is too small";
    case XWDFLT_ESTOPPED:
        return "the row callback stopped the decode";
    default:
        return "unknown error";
    }
}

XWDFLT_API int xwdflt_open_path(const char *path, xwdflt_file **file)
{
    if (path == nullptr || file == nullptr)
        return XWDFLT_EINVAL;
    *file = nullptr;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOMEM ? XWDFLT_ENOMEM : XWDFLT_EOPEN;
    return openStream(fd, file);
}

XWDFLT_API int xwdflt_open_fd(int fd, xwdflt_file **file)
{
    if (fd < 0 || file == nullptr)
        return XWDFLT_EINVAL;
    *file = nullptr;
    // The duplicate is closed by xwdflt_close independently of the caller's descriptor. Both share
    // one file position, which does not matter because the kernel reads with pread.
    int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return errno == EBADF ? XWDFLT_EINVAL : XWDFLT_EOPEN;
    return openStream(own, file);
}

XWDFLT_API int xwdflt_open_memory(const void *data, size_t size, xwdflt_file **file)
{
    // Null data is accepted with size 0: the kernel's read then reports the end of the file before
    // it touches the pointer.
    if ((data == nullptr && size != 0u) || file == nullptr)
        return XWDFLT_EINVAL;
    *file = nullptr;
    // A descriptor of -1 is what makes krnRead take bytes from memory.
    int status = openStream(-1, file);
    if (status == XWDFLT_OK) {
        (*file)->stream.memory = static_cast<const uint8_t *>(data);
        (*file)->stream.memoryBytes = size;
    }
    return status;
}

XWDFLT_API void xwdflt_close(xwdflt_file *file)
{
    if (file == nullptr)
        return;
    // Only a descriptor is owned; the bytes given to xwdflt_open_memory remain the caller's and
    // are not freed.
    if (file->stream.fd >= 0)
        close(file->stream.fd);
    free(file);
}

XWDFLT_API int xwdflt_describe(xwdflt_file *file, xwdflt_info *info)
{
    if (file == nullptr || info == nullptr)
        return XWDFLT_EINVAL;
    // Cleared first, so a field that is not reached reads as 0 after a failure.
    memset(info, 0, sizeof *info);
    ModuleInfo m;
    int status = describeByModule(file, &m);
    if (status != XWDFLT_OK)
        return status;
    info->format = m.format;
    info->variant = m.format == FORMAT_XWD_X11 ? XWDFLT_X11 : XWDFLT_X10;
    info->width = m.width;
    info->height = m.height;
    info->bits_per_pixel = m.bits;
    info->image_size = m.imageSize;
    memcpy(info->compression, m.compression, sizeof info->compression);
    // Filled in before the load below, so the header fields remain available to the caller when
    // the module then refuses the picture.
    if (!readHeaderFields(file, info->variant == XWDFLT_X11, info))
        return XWDFLT_EREAD;
    Load l;
    FltStatus loaded = loadToFirstRow(file, m, &l);
    if (!l.started)
        return errorOf(loaded);
    info->palette_size = l.colours.count;
    info->grey = l.colours.grey;
    return XWDFLT_OK;
}

XWDFLT_API int xwdflt_palette(xwdflt_file *file, uint8_t rgb[768], uint32_t *count)
{
    if (file == nullptr || rgb == nullptr || count == nullptr)
        return XWDFLT_EINVAL;
    ModuleInfo m;
    int status = describeByModule(file, &m);
    if (status != XWDFLT_OK)
        return status;
    Load l;
    FltStatus loaded = loadToFirstRow(file, m, &l);
    if (!l.started)
        return errorOf(loaded);
    if (l.colours.count == 0u)
        return XWDFLT_EPIXELS;
    // The count is at most 256, so this fills no more than the 768 bytes the caller provides.
    // Entries the module did not supply are copied as black.
    memcpy(rgb, l.colours.rgb, (size_t)l.colours.count * 3u);
    *count = l.colours.count;
    return XWDFLT_OK;
}

XWDFLT_API size_t xwdflt_row_bytes(uint32_t width, xwdflt_pixels pixels)
{
    switch (pixels) {
    case XWDFLT_RGB8:
        // The cast comes before the multiplication: in 32 bits a width of 1431655766 would wrap to
        // a row of 2 bytes.
        return (size_t)width * 3u;
    case XWDFLT_RGBA8:
    case XWDFLT_BGRX8:
        return (size_t)width * 4u;
    case XWDFLT_GREY8:
    case XWDFLT_INDEX8:
        return width;
    default:
        return 0;
    }
}

XWDFLT_API int xwdflt_decode_rows(xwdflt_file *file, xwdflt_pixels pixels, xwdflt_row_fn fn, void *user)
{
    // A width of 1 gives a nonzero size for each listed format, which makes this a test of the
    // format alone.
    if (file == nullptr || fn == nullptr || xwdflt_row_bytes(1u, pixels) == 0u)
        return XWDFLT_EINVAL;
    ModuleInfo m;
    int status = describeByModule(file, &m);
    if (status != XWDFLT_OK)
        return status;
    Load l;
    l.width = m.width;
    l.bits = m.bits;
    l.pixels = pixels;
    l.fn = fn;
    l.user = user;
    l.rowBytes = xwdflt_row_bytes(m.width, pixels);
    // One buffer serves all rows, so the row callback must copy what it wants to keep. At least
    // one byte is requested because malloc(0) may return null.
    if ((l.row = static_cast<uint8_t *>(malloc(l.rowBytes ? l.rowBytes : 1u))) == nullptr)
        return XWDFLT_ENOMEM;
    FltStatus loaded = runLoad(file, &l);
    free(l.row);
    // The callback's own reason comes first, since the module's status would tell only that the
    // load ended early.
    if (l.error != XWDFLT_OK)
        return l.error;
    return errorOf(loaded);
}

namespace {

struct ImageOut {
    uint8_t *out;
    size_t rowBytes;
    uint32_t height;
};

int copyRow(void *user, uint32_t y, const uint8_t *row, size_t bytes)
{
    ImageOut *o = static_cast<ImageOut *>(user);
    // The buffer was checked for `height` rows, so a row index beyond that stops the decode and is
    // not written.
    if (y >= o->height)
        return 1;
    memcpy(o->out + (size_t)y * o->rowBytes, row, bytes);
    return 0;
}

} // namespace

XWDFLT_API int xwdflt_decode_image(xwdflt_file *file, xwdflt_pixels pixels, void *out, size_t out_size)
{
    if (file == nullptr || out == nullptr || xwdflt_row_bytes(1u, pixels) == 0u)
        return XWDFLT_EINVAL;
    ModuleInfo m;
    int status = describeByModule(file, &m);
    if (status != XWDFLT_OK)
        return status;
    ImageOut o{static_cast<uint8_t *>(out), xwdflt_row_bytes(m.width, pixels), m.height};
    uint64_t need;
    // The product is checked for overflow before it is compared, so a huge height cannot wrap
    // round to a size that seems to fit.
    if (!checkedProduct(o.rowBytes, m.height, &need) || need > out_size)
        return XWDFLT_EBUFFER;
    return xwdflt_decode_rows(file, pixels, copyRow, &o);
}

// ---- writing -------------------------------------------------------------

namespace {

// Passed to the save callbacks through callbackData1. The prepared record and palette block lie
// inside it and are lent to the module by pointer, so it must outlive fltSave.
struct Save {
    const xwdflt_picture *picture;
    uint32_t targetBits = 0;
    uint32_t bytesPerLine = 0;
    uint8_t prepared[HOSTBMP_RECORD_BYTES] = {};
    uint8_t *rowBuffer = nullptr;
    uint8_t paletteBlock[PALETTE_BLOCK_BYTES] = {};
};

void writeBitmapRecord(uint8_t *record, const xwdflt_picture *p, uint32_t bits, uint32_t bytesPerLine)
{
    recSetU32(record, HOSTBMP_WIDTH, p->width);
    recSetU32(record, HOSTBMP_HEIGHT, p->height);
    recSetU32(record, HOSTBMP_BITS_PER_PIXEL, bits);
    recSetU32(record, HOSTBMP_BYTES_PER_LINE, bytesPerLine);
    recSetU32(record, HOSTBMP_ORIENTATION, 0u); // the top row first
}

int32_t XWDCALL prepareForSave(void *, void **preparedBitmap, int32_t targetBits, uint32_t *, void **rowBuffer,
                               uint32_t, uintptr_t callbackData1, uintptr_t, void **paletteBlock)
{
    Save *s = reinterpret_cast<Save *>(callbackData1);
    // The row size was computed for one bit count, so a request for another is refused with 0.
    if ((uint32_t)targetBits != s->targetBits)
        return 0;
    if ((s->rowBuffer = static_cast<uint8_t *>(calloc(1, s->bytesPerLine + 4u))) == nullptr)
        return FLT_ERR_NO_MEMORY;
    writeBitmapRecord(s->prepared, s->picture, s->targetBits, s->bytesPerLine);
    for (uint32_t i = 0; i < s->picture->palette_size; i++) {
        uint8_t *e = s->paletteBlock + PALETTE_BLOCK_FIRST_ENTRY + i * 4u;
        const uint8_t *c = s->picture->palette + i * 3u;
        // The caller's red, green, blue become blue, green, red; the fourth byte keeps the 0 it
        // was initialized with.
        e[0] = c[2];
        e[1] = c[1];
        e[2] = c[0];
    }
    *preparedBitmap = s->prepared;
    *rowBuffer = s->rowBuffer;
    *paletteBlock = s->paletteBlock;
    return 1;
}

int32_t XWDCALL fetchRow(void *, void *, void *rowBuffer, uint32_t rowIndex, uint32_t, uint32_t,
                         uintptr_t callbackData1, uintptr_t, void *)
{
    Save *s = reinterpret_cast<Save *>(callbackData1);
    const xwdflt_picture *p = s->picture;
    // Rows go only into the buffer handed out by prepareForSave, whose size is known to hold
    // bytesPerLine.
    if (rowIndex >= p->height || rowBuffer != s->rowBuffer)
        return 0;
    const uint8_t *in = static_cast<const uint8_t *>(p->data) + (size_t)rowIndex * p->stride;
    uint8_t *out = s->rowBuffer;
    // Needed because the indices below are merged with OR into the reused buffer; it also zeroes
    // the row's padding and the fourth byte of colours converted from RGB8 or RGBA8.
    memset(out, 0, s->bytesPerLine);
    const uint32_t bits = s->targetBits;
    if (bits == 32u) {
        if (p->pixels == XWDFLT_BGRX8) {
            memcpy(out, in, (size_t)p->width * 4u);
            for (uint32_t x = 0; x < p->width; x++)
                out[(size_t)x * 4u + 3] = 0;
        } else {
            const size_t step = p->pixels == XWDFLT_RGB8 ? 3u : 4u;
            for (uint32_t x = 0; x < p->width; x++, in += step, out += 4) {
                out[0] = in[2];
                out[1] = in[1];
                out[2] = in[0];
            }
        }
        return 1;
    }
    for (uint32_t x = 0; x < p->width; x++) {
        const uint64_t bit = (uint64_t)x * bits;
        // Packs from the most significant bit: 4-bit indices 10 and 3 are shifted by 4 and 0 and
        // give 0xA3. Depths of 1, 4 and 8 divide a byte evenly, so an index never crosses into the
        // next one, and checkPicture has ensured that it fits its bits.
        out[bit >> 3] = (uint8_t)(out[bit >> 3] | (in[x] << (8u - bits - (uint32_t)(bit & 7u))));
    }
    return 1;
}

// Only the row buffer comes from the heap. The bitmap record and palette block belong to the Save,
// so their pointers are merely cleared.
int32_t XWDCALL releasePrepared(void *, void **preparedBitmap, uint32_t *, void **rowBuffer, void **paletteBlock)
{
    if (rowBuffer != nullptr && *rowBuffer != nullptr) {
        free(*rowBuffer);
        *rowBuffer = nullptr;
    }
    if (preparedBitmap != nullptr)
        *preparedBitmap = nullptr;
    if (paletteBlock != nullptr)
        *paletteBlock = nullptr;
    return 1;
}

// The checks of a picture against the file asked for, before the file is
// created.
int checkPicture(const xwdflt_picture *p, int variant, int depth, uint32_t *targetBits)
{
    if (p == nullptr || (variant != XWDFLT_X10 && variant != XWDFLT_X11))
        return XWDFLT_EINVAL;
    if (!isWritableDepth(depth))
        return XWDFLT_EDEPTH;
    if (p->width == 0u || p->height == 0u || p->width > (uint32_t)INT32_MAX || p->height > (uint32_t)INT32_MAX ||
        p->data == nullptr)
        return XWDFLT_EINVAL;
    const size_t rowBytes = xwdflt_row_bytes(p->width, p->pixels);
    if (rowBytes == 0u || p->stride < rowBytes)
        return XWDFLT_EINVAL;
    // X10 keeps at most 8 planes; X11 stores the deep depths as 32 bits.
    const uint32_t bits = depth <= 8 ? (uint32_t)depth : variant == XWDFLT_X10 ? 8u : 32u;
    uint32_t line;
    // xwdflt_write_path later narrows this same row size to 32 bits without a test of its own, so
    // it relies on this one.
    if (!blockBytes(paddedRowBytes(p->width, bits), &line))
        return XWDFLT_EINVAL;
    *targetBits = bits;
    if (bits == 32u)
        return p->pixels == XWDFLT_RGB8 || p->pixels == XWDFLT_RGBA8 || p->pixels == XWDFLT_BGRX8 ? XWDFLT_OK
                                                                                                  : XWDFLT_EPIXELS;
    if (p->pixels != XWDFLT_INDEX8 || p->palette_size == 0u || p->palette_size > (1u << bits) ||
        p->palette == nullptr)
        return XWDFLT_EPIXELS;
    // Every index is checked, because one at or above palette_size would name no colour, and one
    // of 2^bits or more would spill into its neighbours when fetchRow packs it.
    for (uint32_t y = 0; y < p->height; y++) {
        const uint8_t *row = static_cast<const uint8_t *>(p->data) + (size_t)y * p->stride;
        for (uint32_t x = 0; x < p->width; x++)
            if (row[x] >= p->palette_size)
                return XWDFLT_EPIXELS;
    }
    return XWDFLT_OK;
}

} // namespace

XWDFLT_API int xwdflt_write_path(const char *path, const xwdflt_picture *picture, int variant, int depth)
{
    if (path == nullptr)
        return XWDFLT_EINVAL;
    Save s;
    s.picture = picture;
    // Run before the file is opened, since opening truncates: a picture refused here leaves an
    // existing file untouched.
    int status = checkPicture(picture, variant, depth, &s.targetBits);
    if (status != XWDFLT_OK)
        return status;
    s.bytesPerLine = (uint32_t)paddedRowBytes(picture->width, s.targetBits);

    LibraryStream stream;
    stream.fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (stream.fd < 0)
        return XWDFLT_ECREATE;
    StreamName name;
    nameStream(&stream, &name);
    uint8_t bitmap[HOSTBMP_RECORD_BYTES] = {};
    // This record states the depth asked for, while the prepared one states the stored bits: an
    // X11 save at depth 24 has 24 here and 32 there, both with the row size of 32-bit pixels.
    writeBitmapRecord(bitmap, picture, (uint32_t)depth, s.bytesPerLine);
    uint8_t request[SAVEREQ_RECORD_BYTES] = {};
    recSetPtr(request, SAVEREQ_FILE_NAME, name.text);
    recSetPtr(request, SAVEREQ_BITMAP, bitmap);
    recSetU32(request, SAVEREQ_BITS_PER_PIXEL, (uint32_t)depth);
    recSetU32(request, SAVEREQ_FORMAT, variant == XWDFLT_X10 ? FORMAT_XWD_X10 : FORMAT_XWD_X11);
    recSetPtr(request, SAVEREQ_CALLBACK_DATA1, &s);
    recSetPtr(request, SAVEREQ_PREPARE_CALLBACK, (const void *)&prepareForSave);
    recSetPtr(request, SAVEREQ_RELEASE_CALLBACK, (const void *)&releasePrepared);
    recSetPtr(request, SAVEREQ_FETCH_ROWS_CALLBACK, (const void *)&fetchRow);
    FltStatus saved = fltSave(request);
    // krnClose writes out its buffer but does not close a library stream, so that is done here,
    // before the status is examined, on success and failure alike. The result counts because a
    // write error may show up only at the close.
    int closed = close(stream.fd);
    if (saved != FLT_SUCCESS)
        return saved == 0 ? XWDFLT_EWRITE : errorOf(saved);
    return closed == 0 ? XWDFLT_OK : XWDFLT_EWRITE;
}
