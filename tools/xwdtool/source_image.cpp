/*
 * Recognises an input by its first bytes and loads it into a host bitmap, or finds just its size.
 * XWD goes through the filter module, which delivers decoded rows one at a time to a sink that
 * copies them into the bitmap; the other formats are read whole by their own readers. Both public
 * functions start from detectInputKind(), so they agree on which reader a file belongs to.
 */
#include "source_image.h"

#include <cstdio>
#include <cstring>

#include "picture_reader.h"
#include "pnm_reader.h"
#include "xwd_decoder.h"
#include "xwd_failure_text.h"

namespace xwdtool {

namespace {

// Stores decoded rows in a bitmap.
class BitmapFiller : public DecodedRowSink {
public:
    BitmapFiller(HostBitmap &bitmap, const std::function<void(uint32_t)> &onRows) : bitmap_(bitmap), onRows_(onRows) {}
    PixelOrder pixelOrder() const override { return PixelOrder::Bgr0; }
    bool acceptRow(uint32_t y, const uint8_t *pixels) override
    {
        if (y >= (uint32_t)bitmap_.height())
            return false;
        // Copies a full bitmap line, so `pixels` must hold at least bytesPerLine() bytes in the
        // Bgr0 order announced above.
        std::memcpy(bitmap_.pictureRow(y), pixels, bitmap_.bytesPerLine());
        if (onRows_)
            onRows_(1);
        return true;
    }

private:
    HostBitmap &bitmap_;
    // A reference, not a copy: the caller's function has to outlive the filler, as it does in
    // loadXwd().
    const std::function<void(uint32_t)> &onRows_;
};

bool loadXwd(const FilterModule &module, const std::string &path, RowOrder order, SourceImage &image,
             const std::function<void(uint32_t)> &onRows, std::string &error)
{
    XwdFileInfo info;
    FltStatus status = describeXwdFile(module, path, info);
    if (status == FLT_SUCCESS) // a short file obtains no picture
        status = checkXwdHoldsAnnounced(module, path, info);
    if (status != FLT_SUCCESS) {
        error = describeXwdFailure(path, status);
        return false;
    }
    // The bitmap takes signed sizes, so anything above 2147483647 is refused before the casts
    // could turn it negative. Such a size is reported as lack of memory, like a failed allocation.
    if (info.width > 0x7FFFFFFFu || info.height > 0x7FFFFFFFu ||
        !image.bitmap.allocate((int32_t)info.width, (int32_t)info.height, order)) {
        error = describeXwdFailure(path, FLT_ERR_NO_MEMORY);
        return false;
    }
    BitmapFiller filler(image.bitmap, onRows);
    status = decodeXwdRows(module, path, info, image.bitmap, filler);
    if (status != FLT_SUCCESS) {
        error = describeXwdFailure(path, status);
        return false;
    }
    image.bilevel = info.bitsPerPixel == 1;
    return true;
}

} // namespace

InputKind detectInputKind(const std::string &path)
{
    unsigned char b[8] = {};
    std::FILE *f = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened counts as XWD too, which leaves the error message to loadXwd().
    if (f == nullptr)
        return InputKind::Xwd;
    size_t got = std::fread(b, 1, sizeof b, f);
    std::fclose(f);
    static const unsigned char PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (got >= 8 && std::memcmp(b, PNG_SIGNATURE, 8) == 0)
        return InputKind::Png;
    if (got >= 2 && b[0] == 'B' && b[1] == 'M')
        return InputKind::Bmp;
    // The third byte must be white space or the start of a comment: "P6" and a newline is taken as
    // PNM, while "P65" falls through to XWD.
    if (got >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '6' &&
        (b[2] == ' ' || b[2] == '\t' || b[2] == '\n' || b[2] == '\r' || b[2] == '#'))
        return InputKind::Pnm;
    return InputKind::Xwd;
}

bool loadSourceImage(const FilterModule &module, const std::string &path, RowOrder order, SourceImage &image,
                     const std::function<void(uint32_t)> &onRows, std::string &error)
{
    switch (detectInputKind(path)) {
    case InputKind::Xwd:
        return loadXwd(module, path, order, image, onRows, error);
    case InputKind::Png:
    case InputKind::Bmp:
        if (!readPicture(path, order, image.bitmap, error))
            return false;
        break;
    case InputKind::Pnm: {
        PnmImageKind kind;
        if (!readPnmImage(path, order, image.bitmap, kind, error))
            return false;
        image.bilevel = kind.bilevel;
        break;
    }
    }
    // XWD has returned by now, having reported its rows one by one. The other readers report once
    // at the end: a picture 600 rows high gives a single call with 600.
    if (onRows)
        onRows((uint32_t)image.bitmap.height());
    return true;
}

void readSourceSize(const FilterModule &module, const std::string &path, uint32_t &width, uint32_t &height)
{
    width = height = 0;
    if (detectInputKind(path) == InputKind::Xwd) {
        XwdFileInfo info;
        if (describeXwdFile(module, path, info) == FLT_SUCCESS) {
            width = info.width;
            height = info.height;
        }
        return;
    }
    if (detectInputKind(path) == InputKind::Pnm) {
        std::FILE *f = std::fopen(path.c_str(), "rb");
        if (f == nullptr)
            return;
        unsigned w = 0, h = 0;
        char magic[3] = {};
        // The size is taken only when all three fields were read; otherwise it stays 0 x 0. "%2s"
        // fills `magic` with two characters and the terminator.
        if (std::fscanf(f, "%2s %u %u", magic, &w, &h) == 3) {
            width = w;
            height = h;
        }
        std::fclose(f);
        return;
    }
    int w = 0, h = 0;
    if (readPictureSize(path, w, h) && w > 0 && h > 0) {
        width = (uint32_t)w;
        height = (uint32_t)h;
    }
}

} // namespace xwdtool
