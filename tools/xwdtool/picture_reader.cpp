#include "picture_reader.h"

#include "module/xwd/byte_order.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <stb_image.h>
#if defined(XWDTOOL_HAVE_SPNG)
#include <spng.h>
#endif

#include "announced_picture.h"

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

// Whether the file holds as many bytes as the picture its header announces
// needs, asked before a decoder obtains anything for the picture; true when
// the header is none this can read (the decoder refuses it).
bool holdsAnnouncedPicture(const std::string &path, std::string &error)
{
    unsigned char head[BMP_HEAD_BYTES] = {};
    size_t got = readHead(path, head, sizeof head);
    AnnouncedPicture picture;
    if (!announcedPngPicture(head, got, picture) && !announcedBmpPicture(head, got, picture))
        return true;
    return fileHoldsPicture(path, picture, error);
}

bool readWithStb(const std::string &path, RowOrder order, HostPicture &bitmap, std::string &error)
{
    int width = 0, height = 0, channels = 0;
    unsigned char *rgb = stbi_load(path.c_str(), &width, &height, &channels, 3);
    if (rgb == nullptr) {
        const char *why = stbi_failure_reason();
        error = std::string("cannot decode the picture") + (why ? std::string(" (") + why + ")" : std::string());
        return false;
    }
    bool ok = bitmap.allocate(width, height, order);
    if (!ok)
        error = "image too large to hold in memory";
    else
        for (int y = 0; y < height; y++)
            putRgbRow(rgb + (size_t)y * (size_t)width * 3u, (uint32_t)width, bitmap.pictureRow((uint32_t)y));
    stbi_image_free(rgb);
    return ok;
}

#if defined(XWDTOOL_HAVE_SPNG)

// Any PNG (every colour type and depth, interlaced or not) as 8-bit RGB,
// decoded row by row into the bitmap.
bool readPng(const std::string &path, RowOrder order, HostPicture &bitmap, std::string &error)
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
    auto refused = [&error](int r) {
        error = std::string("cannot decode the picture (") + spng_strerror(r) + ")";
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

#endif

} // namespace

bool readPicture(const std::string &path, RowOrder order, HostPicture &bitmap, std::string &error)
{
    if (!holdsAnnouncedPicture(path, error))
        return false;
#if defined(XWDTOOL_HAVE_SPNG)
    if (isPng(path))
        return readPng(path, order, bitmap, error);
#endif
    return readWithStb(path, order, bitmap, error);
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
    int channels = 0;
    return stbi_info(path.c_str(), &width, &height, &channels) != 0;
}

} // namespace xwdtool
