/*
 * Brings an input of whichever kind into one bitmap in memory. describeSource settles the kind,
 * mostly from the first bytes, and notes the size when it can be read; loadSourceImage then
 * follows that kind, so it needs the description made first. XWD rows come from the filter module
 * one by one through BitmapFiller, while the other kinds are filled by a single call to their
 * reader. Failures come back as false with the error text set.
 */
#include "commands/source_image.h"

#include <cstdio>
#include <cstring>

#include "formats/format_readers.h"
#include "formats/image_kinds.h"
#include "formats/picture_reader.h"
#include "formats/pnm_reader.h"
#include "xwd/xwd_failure_text.h"

namespace xwdtool {

namespace {

// Stores delivered rows in a bitmap as blue, green, red, 0.
class BitmapFiller : public DeliveredRowSink {
public:
    BitmapFiller(Picture &bitmap, const std::function<void(uint32_t)> &onRows) : bitmap_(bitmap), onRows_(onRows) {}
    bool start(const DeliveredRowLayout &layout) override
    {
        // Kept because acceptRow() needs it to read the bytes of each row, so start() has to come
        // first.
        layout_ = layout;
        return true;
    }
    bool acceptRow(uint32_t y, const uint8_t *row) override
    {
        // The row number comes from the decoder; one past the bitmap's height would be written
        // outside its memory.
        if (y >= (uint32_t)bitmap_.height())
            return false;
        expandDeliveredRow(layout_, row, (uint32_t)bitmap_.width(), bitmap_.pictureRow(y), PixelOrder::Bgr0);
        if (onRows_)
            onRows_(1);
        return true;
    }

private:
    Picture &bitmap_;
    // A reference, not a copy: the caller's function has to outlive the filler. It may be empty,
    // hence the test before the call.
    const std::function<void(uint32_t)> &onRows_;
    DeliveredRowLayout layout_;
};

bool loadXwd(const FilterModule &module, const SourceFile &source, RowOrder order, SourceImage &image,
             const std::function<void(uint32_t)> &onRows, std::string &error)
{
    const XwdFileInfo &info = source.xwd.info();
    FltStatus status = source.xwd.infoStatus();
    // Each check runs only while the status is still success, so the error tells the first reason
    // found.
    if (status == FLT_SUCCESS) // a short file obtains no picture
        status = source.xwd.holdsAnnounced(module);
    // Nor one whose layout the module refuses: the picture is held whole,
    // and its header's sizes are believed only once the module takes
    // them (a 352-byte file can announce gigabytes), so every output
    // gives a file the one reason streaming gives it.
    if (status == FLT_SUCCESS)
        status = checkXwdLoads(module, source.path, info);
    if (status != FLT_SUCCESS) {
        error = describeXwdFailure(source.path, status);
        return false;
    }
    // The bitmap takes signed 32-bit sizes. A width of 0x80000000 would turn negative in the cast,
    // so it is refused here and reported as a lack of memory, like a failed allocation.
    if (info.width > 0x7FFFFFFFu || info.height > 0x7FFFFFFFu ||
        !image.bitmap.allocate((int32_t)info.width, (int32_t)info.height, order)) {
        error = describeXwdFailure(source.path, FLT_ERR_NO_MEMORY);
        return false;
    }
    BitmapFiller filler(image.bitmap, onRows);
    HostBitmap record; // the picture as the module sees it, and the palette's owner
    record.describe(image.bitmap);
    status = decodeXwdRows(module, source.xwd, record, filler);
    if (status != FLT_SUCCESS) {
        error = describeXwdFailure(source.path, status);
        return false;
    }
    // Goes by the depth of the file, not by its colours: an 8-bit picture in black and white is
    // not bilevel.
    image.bilevel = info.bitsPerPixel == 1;
    return true;
}

// The reader's format of an input kind.
ImageFormat formatOf(InputKind kind)
{
    switch (kind) {
    case InputKind::Jpeg:
        return ImageFormat::Jpeg;
    case InputKind::Webp:
        return ImageFormat::Webp;
    case InputKind::Tiff:
        return ImageFormat::Tiff;
    case InputKind::Gif:
        return ImageFormat::Gif;
    // Kinds read elsewhere give None, which describeSource uses to tell them from the four above.
    default:
        return ImageFormat::None;
    }
}

bool readHead(const std::string &path, uint8_t *b, size_t n, size_t &got)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    // A file shorter than n bytes is no failure; got tells how many bytes of b count.
    got = std::fread(b, 1, n, f);
    std::fclose(f);
    return true;
}

} // namespace

InputKind detectInputKind(const std::string &path)
{
    unsigned char b[IMAGE_KIND_HEAD_BYTES] = {};
    size_t got = 0;
    // A file that cannot be opened is passed on as XWD, so that the failure surfaces when the
    // module describes it.
    if (!readHead(path, b, sizeof b, got))
        return InputKind::Xwd;
    static const unsigned char PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (got >= 8 && std::memcmp(b, PNG_SIGNATURE, 8) == 0)
        return InputKind::Png;
    if (got >= 2 && b[0] == 'B' && b[1] == 'M')
        return InputKind::Bmp;
    // The byte after the digit must be a separator or '#': "P6" and a newline is taken, "P7" or
    // "P5x" is not.
    if (got >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '6' &&
        (b[2] == ' ' || b[2] == '\t' || b[2] == '\n' || b[2] == '\r' || b[2] == '#'))
        return InputKind::Pnm;
    switch (detectImageFormat(b, got)) {
    case ImageFormat::Jpeg:
        return InputKind::Jpeg;
    case ImageFormat::Webp:
        return InputKind::Webp;
    case ImageFormat::Tiff:
        return InputKind::Tiff;
    case ImageFormat::Gif:
        return InputKind::Gif;
    case ImageFormat::None:
        break;
    }
    // The module judges whatever starts as an XWD header would.
    if (headStartsAsXwd(b, got))
        return InputKind::Xwd;
    // Bytes that nothing recognises also go to the module, whose refusal then becomes the error.
    // Unread is kept for kinds that can be named.
    return unreadKindName(b, got) != nullptr ? InputKind::Unread : InputKind::Xwd;
}

SourceFile describeSource(const FilterModule &module, const std::string &path, const std::string &name,
                          bool decompressed)
{
    SourceFile s;
    s.path = path;
    s.name = name;
    // Decompressed data is not examined: a compressed PNG would also go to the module as XWD.
    s.kind = decompressed ? InputKind::Xwd : detectInputKind(path);
    if (s.kind == InputKind::Xwd) {
        s.xwd.describe(module, path);
        // When this fails the size keeps its initial value, and loadXwd later finds the same
        // status in s.xwd.
        if (s.xwd.infoStatus() == FLT_SUCCESS) {
            s.width = s.xwd.info().width;
            s.height = s.xwd.info().height;
        }
        return s;
    }
    if (s.kind == InputKind::Pnm) {
        std::FILE *f = std::fopen(path.c_str(), "rb");
        if (f == nullptr)
            return s;
        unsigned w = 0, h = 0;
        char magic[3] = {};
        // Takes the plain start of a header: "P6 71 45" gives 71x45. A '#' comment before the
        // numbers stops the scan short of three items, and the size is then left unset.
        if (std::fscanf(f, "%2s %u %u", magic, &w, &h) == 3) {
            s.width = w;
            s.height = h;
        }
        std::fclose(f);
        return s;
    }
    if (s.kind == InputKind::Unread)
        return s;
    if (formatOf(s.kind) != ImageFormat::None) {
        readFormatSize(formatOf(s.kind), path, s.width, s.height);
        return s;
    }
    int w = 0, h = 0;
    // Sizes are signed here, so only positive ones are stored as unsigned.
    if (readPictureSize(path, w, h) && w > 0 && h > 0) {
        s.width = (uint32_t)w;
        s.height = (uint32_t)h;
    }
    return s;
}

bool loadSourceImage(const FilterModule &module, const SourceFile &source, RowOrder order, SourceImage &image,
                     const std::function<void(uint32_t)> &onRows, std::string &error)
{
    switch (source.kind) {
    case InputKind::Xwd:
        return loadXwd(module, source, order, image, onRows, error);
    case InputKind::Png:
    case InputKind::Bmp:
        if (!readPicture(source.path, order, image.bitmap, error))
            return false;
        break;
    case InputKind::Pnm: {
        PnmImageKind kind;
        if (!readPnmImage(source.path, order, image.bitmap, kind, error))
            return false;
        image.bilevel = kind.bilevel;
        break;
    }
    case InputKind::Jpeg:
    case InputKind::Webp:
    case InputKind::Tiff:
    case InputKind::Gif:
        if (!readFormatPicture(formatOf(source.kind), source.path, order, image.bitmap, image.remark, error))
            return false;
        break;
    case InputKind::Unread: {
        uint8_t b[IMAGE_KIND_HEAD_BYTES] = {};
        size_t got = 0;
        // The description keeps the kind but not its name, so the head is read again for the
        // message; if that fails, the text says "a file".
        const char *name = readHead(source.path, b, sizeof b, got) ? unreadKindName(b, got) : nullptr;
        error = std::string(name != nullptr ? name : "a file") + ", which this tool does not read";
        return false;
    }
    }
    // These readers deliver the picture whole, so its full height is reported at once. XWD has
    // returned above, its rows already counted by the filler.
    if (onRows)
        onRows((uint32_t)image.bitmap.height());
    return true;
}

} // namespace xwdtool
