#include "formats/picture_reader.h"

#include "picture/bytes.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#define SDL_MAIN_HANDLED // SDL's headers rename no main() of the tool
#include <SDL_error.h>
#include <SDL_rwops.h>
#include <SDL_surface.h>
#include <spng.h>

#include "formats/announced_picture.h"

namespace xwdtool {

namespace {

const unsigned char PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Red, green, blue samples to the bitmap's blue, green, red, 0.
void putRgbRow(const unsigned char *in, uint32_t width, uint8_t *out)
{
    for (uint32_t x = 0; x < width; x++) {
        out[x * 4 + 0] = in[x * 3 + 2];
        out[x * 4 + 1] = in[x * 3 + 1];
        out[x * 4 + 2] = in[x * 3 + 0];
        out[x * 4 + 3] = 0;
    }
}

// The first bytes of the file at `path`, as many as it has up to `n`.
size_t readHead(const std::string &path, unsigned char *b, size_t n)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return 0;
    size_t got = std::fread(b, 1, n, f);
    std::fclose(f);
    return got;
}

bool isPng(const std::string &path)
{
    unsigned char b[8] = {};
    return readHead(path, b, sizeof b) == 8 && std::memcmp(b, PNG_SIGNATURE, 8) == 0;
}

// A PNG the decoder refused, in words of the tool's (libspng's own are
// terse): a file that does not end with the IEND chunk is cut short, any
// other is damaged.
std::string pngRefusal(const std::string &path)
{
    static const unsigned char IEND[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    unsigned char tail[12] = {};
    bool ends = false;
    if (std::FILE *f = std::fopen(path.c_str(), "rb")) {
        ends = std::fseek(f, -12, SEEK_END) == 0 && std::fread(tail, 1, 12, f) == 12 && std::memcmp(tail, IEND, 12) == 0;
        std::fclose(f);
    }
    return ends ? "cannot decode the picture: the PNG data is damaged"
                : "cannot decode the picture: the PNG file ends before its picture does";
}

// Whether the file holds as many bytes as the picture its header announces
// needs, asked before a decoder obtains anything for the picture; true when
// a PNG header is none this can read (the decoder refuses it). A BMP is
// read only when its kind is one announcedBmpPicture measures.
bool holdsAnnouncedPicture(const std::string &path, AnnouncedPicture &picture, std::string &error)
{
    unsigned char head[BMP_HEAD_BYTES] = {};
    size_t got = readHead(path, head, sizeof head);
    std::string why;
    if (announcedPngPicture(head, got, picture) || announcedBmpPicture(head, got, picture, why))
        return fileHoldsPicture(path, picture, error);
    if (!why.empty()) {
        error = "cannot decode the picture: " + why;
        return false;
    }
    return true;
}

// SDL makes a surface only of masks it knows. A BI_BITFIELDS file is shown
// to it with those of a format it knows at the same size (5-6-5, 8-8-8 and
// no alpha), so that it copies the pixels as stored; they are then taken
// apart by the file's own masks (takeMask).
const uint32_t KNOWN_MASKS_16[4] = {0xF800, 0x07E0, 0x001F, 0};
const uint32_t KNOWN_MASKS_32[4] = {0xFF0000, 0xFF00, 0xFF, 0};

struct BmpSource {
    std::FILE *f;
    const uint32_t *knownMasks; // null: the file as it is
    uint32_t maskBytes;         // 12, or 16 when a header of 56 bytes or more holds an alpha mask
};

// A sample of `mask` in `pixel`, scaled to 8 bits as SDL and Pillow scale
// 5-5-5 and 5-6-5: v x 255 / (2^bits - 1), rounded down.
uint8_t takeMask(uint32_t pixel, uint32_t mask)
{
    if (mask == 0)
        return 0;
    int shift = 0, bits = 0;
    while (((mask >> shift) & 1u) == 0)
        shift++;
    while (shift + bits < 32 && ((mask >> (shift + bits)) & 1u) != 0)
        bits++;
    const uint64_t v = (pixel & mask) >> shift, most = (1ull << bits) - 1u;
    return (uint8_t)(v * 255u / most);
}

// SDL's reading of a file the tool opened itself.
Sint64 SDLCALL rwSize(SDL_RWops *rw)
{
    std::FILE *f = ((BmpSource *)rw->hidden.unknown.data1)->f;
    const long at = std::ftell(f);
    if (at < 0 || std::fseek(f, 0, SEEK_END) != 0)
        return -1;
    const long end = std::ftell(f);
    return std::fseek(f, at, SEEK_SET) == 0 ? (Sint64)end : -1;
}

Sint64 SDLCALL rwSeek(SDL_RWops *rw, Sint64 offset, int whence)
{
    std::FILE *f = ((BmpSource *)rw->hidden.unknown.data1)->f;
    const int from = whence == RW_SEEK_SET ? SEEK_SET : whence == RW_SEEK_CUR ? SEEK_CUR : SEEK_END;
    if (offset < LONG_MIN || offset > LONG_MAX || std::fseek(f, (long)offset, from) != 0)
        return SDL_SetError("cannot seek in the file");
    return (Sint64)std::ftell(f);
}

size_t SDLCALL rwRead(SDL_RWops *rw, void *into, size_t size, size_t count)
{
    const BmpSource *source = (const BmpSource *)rw->hidden.unknown.data1;
    const long at = std::ftell(source->f);
    const size_t got = std::fread(into, size, count, source->f);
    if (source->knownMasks != nullptr && at >= 0) {
        uint8_t known[16];
        for (int i = 0; i < 4; i++)
            storeLittleU32(known + 4 * i, source->knownMasks[i]);
        for (size_t i = 0; i < got * size; i++) {
            const uint64_t offset = (uint64_t)at + i;
            if (offset >= BMP_MASKS_OFFSET && offset < BMP_MASKS_OFFSET + source->maskBytes)
                ((uint8_t *)into)[i] = known[offset - BMP_MASKS_OFFSET];
        }
    }
    return got;
}

size_t SDLCALL rwWrite(SDL_RWops *, const void *, size_t, size_t) { return 0; }

int SDLCALL rwClose(SDL_RWops *) { return 0; } // the file and the record belong to readBmp

// What SDL says of a file it refused, in the tool's words where it has
// them: the kinds it takes are those announcedBmpPicture lets through, so
// what is left is damage inside the picture.
std::string bmpRefusal(const char *sdl)
{
    const std::string said = sdl != nullptr ? sdl : "";
    if (said.find("Error reading from datastream") != std::string::npos)
        return "the BMP file ends before its picture does";
    if (said.find("out of the palette") != std::string::npos)
        return "the BMP picture has a pixel beyond its palette";
    return said.empty() ? std::string("the BMP file is damaged") : "the BMP file is damaged (" + said + ")";
}

// Any BMP that announcedBmpPicture measures (OS/2, BITMAPINFOHEADER, V4, V5;
// uncompressed, BI_BITFIELDS of any masks, RLE4, RLE8; rows either way)
// through SDL's reader: a surface of the file's own pixels (1 and 4 bits
// widened to 8), each pixel then taken apart by its format (palette or
// masks) into the bitmap. An alpha channel is dropped.
bool readBmp(const std::string &path, const AnnouncedPicture &announced, RowOrder order, Picture &bitmap,
             std::string &error)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = "cannot open the file";
        return false;
    }
    BmpSource source{f, nullptr, 12};
    unsigned char head[30] = {};
    if (announced.bitfields && std::fread(head, 1, sizeof head, f) == sizeof head && std::fseek(f, 0, SEEK_SET) == 0) {
        source.maskBytes = loadLittleU32(head + 14) >= 56 ? 16 : 12; // a header of 56 bytes or more holds an alpha mask
        source.knownMasks = loadLittleU16(head + 28) == 16 ? KNOWN_MASKS_16 : KNOWN_MASKS_32; // 16 or 32 bits per pixel
    }
    SDL_RWops rw = {};
    rw.size = rwSize;
    rw.seek = rwSeek;
    rw.read = rwRead;
    rw.write = rwWrite;
    rw.close = rwClose;
    rw.type = SDL_RWOPS_UNKNOWN;
    rw.hidden.unknown.data1 = &source;
    SDL_ClearError();
    SDL_Surface *surface = SDL_LoadBMP_RW(&rw, 0);
    std::fclose(f);
    if (surface == nullptr) {
        error = "cannot decode the picture: " + bmpRefusal(SDL_GetError());
        return false;
    }
    struct Owner {
        SDL_Surface *s;
        ~Owner() { SDL_FreeSurface(s); }
    } owner{surface};
    if (!bitmap.allocate(surface->w, surface->h, order)) {
        error = "image too large to hold in memory";
        return false;
    }
    const SDL_PixelFormat *format = surface->format;
    const int bytes = format->BytesPerPixel;
    for (int y = 0; y < surface->h; y++) {
        const uint8_t *in = (const uint8_t *)surface->pixels + (size_t)y * (size_t)surface->pitch;
        uint8_t *out = bitmap.pictureRow((uint32_t)y);
        for (int x = 0; x < surface->w; x++, in += bytes) {
            Uint32 pixel;
            switch (bytes) {
            case 1:
                pixel = in[0];
                break;
            case 2:
                pixel = loadLittleU16(in);
                break;
            case 3: // SDL keeps 24-bit pixels in the file's order, a little-endian value
                pixel = (Uint32)in[0] | (Uint32)in[1] << 8 | (Uint32)in[2] << 16;
                break;
            default:
                pixel = loadLittleU32(in);
                break;
            }
            Uint8 r = 0, g = 0, b = 0;
            if (source.knownMasks != nullptr) {
                r = takeMask(pixel, announced.masks[0]);
                g = takeMask(pixel, announced.masks[1]);
                b = takeMask(pixel, announced.masks[2]);
            } else {
                SDL_GetRGB(pixel, format, &r, &g, &b);
            }
            out[x * 4 + 0] = b;
            out[x * 4 + 1] = g;
            out[x * 4 + 2] = r;
            out[x * 4 + 3] = 0;
        }
    }
    return true;
}

// Any PNG (every colour type and depth, interlaced or not) as 8-bit RGB,
// decoded row by row into the bitmap.
bool readPng(const std::string &path, RowOrder order, Picture &bitmap, std::string &error)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = "cannot open the file";
        return false;
    }
    spng_ctx *ctx = spng_ctx_new(0);
    struct Closer {
        std::FILE *f;
        spng_ctx *ctx;
        ~Closer()
        {
            if (ctx != nullptr)
                spng_ctx_free(ctx);
            std::fclose(f);
        }
    } closer{f, ctx};
    if (ctx == nullptr) {
        error = "not enough memory for the PNG decoder";
        return false;
    }
    auto refused = [&error, &path](int) {
        error = pngRefusal(path);
        return false;
    };
    spng_ihdr ihdr = {};
    int r = spng_set_png_file(ctx, f);
    if (r == 0)
        r = spng_set_image_limits(ctx, 0x1FFFFFFFu, 0x7FFFFFFFu);
    if (r == 0)
        r = spng_get_ihdr(ctx, &ihdr);
    if (r != 0)
        return refused(r);
    if (!bitmap.allocate((int32_t)ihdr.width, (int32_t)ihdr.height, order)) {
        error = "image too large to hold in memory";
        return false;
    }
    size_t imageBytes = 0;
    r = spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &imageBytes);
    if (r != 0)
        return refused(r);
    const uint32_t width = ihdr.width;
    if (ihdr.interlace_method != SPNG_INTERLACE_NONE) {
        // Rows of an interlaced picture come pass by pass: decode it whole.
        std::vector<unsigned char> rgb(imageBytes);
        r = spng_decode_image(ctx, rgb.data(), rgb.size(), SPNG_FMT_RGB8, 0);
        if (r != 0)
            return refused(r);
        for (uint32_t y = 0; y < ihdr.height; y++)
            putRgbRow(rgb.data() + (size_t)y * width * 3u, width, bitmap.pictureRow(y));
        return true;
    }
    r = spng_decode_image(ctx, nullptr, 0, SPNG_FMT_RGB8, SPNG_DECODE_PROGRESSIVE);
    if (r != 0)
        return refused(r);
    std::vector<unsigned char> row((size_t)width * 3u);
    for (uint32_t y = 0; y < ihdr.height; y++) {
        r = spng_decode_row(ctx, row.data(), row.size());
        if (r != 0 && !(r == SPNG_EOI && y + 1 == ihdr.height))
            return refused(r);
        putRgbRow(row.data(), width, bitmap.pictureRow(y));
    }
    return true;
}

} // namespace

bool readPicture(const std::string &path, RowOrder order, Picture &bitmap, std::string &error)
{
    AnnouncedPicture picture;
    if (!holdsAnnouncedPicture(path, picture, error))
        return false;
    if (!isPng(path))
        return readBmp(path, picture, order, bitmap, error);
    return readPng(path, order, bitmap, error);
}

bool readPictureSize(const std::string &path, int &width, int &height)
{
    if (isPng(path)) { // IHDR's width and height follow the signature and the chunk's length and type
        unsigned char b[24] = {};
        size_t got = readHead(path, b, sizeof b);
        if (got != sizeof b || std::memcmp(b + 12, "IHDR", 4) != 0)
            return false;
        uint32_t w = loadBigU32(b + 16), h = loadBigU32(b + 20);
        if (w == 0 || h == 0 || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu)
            return false;
        width = (int)w;
        height = (int)h;
        return true;
    }
    unsigned char head[BMP_HEAD_BYTES] = {};
    const size_t got = readHead(path, head, sizeof head);
    AnnouncedPicture picture;
    std::string why;
    if (!announcedBmpPicture(head, got, picture, why) || picture.width > 0x7FFFFFFFu || picture.height > 0x7FFFFFFFu)
        return false;
    width = (int)picture.width;
    height = (int)picture.height;
    return true;
}

} // namespace xwdtool
