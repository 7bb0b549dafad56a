#include "formats/image_kinds.h"

#include <cstring>

namespace xwdtool {

namespace {

bool startsWith(const uint8_t *head, size_t headBytes, size_t at, const char *bytes, size_t count)
{
    return headBytes >= at + count && std::memcmp(head + at, bytes, count) == 0;
}

// An ISO base media file (HEIF, AVIF, ...) names its brand at bytes 8 to
// 11, after the size and type of its first box, "ftyp".
bool isoBrand(const uint8_t *head, size_t headBytes, const char *brand)
{
    return startsWith(head, headBytes, 4, "ftyp", 4) && startsWith(head, headBytes, 8, brand, 4);
}

struct UnreadKind {
    size_t at;
    const char *bytes;
    size_t count;
    const char *name;
};

// Kinds of picture (and of documents that hold pictures) people hand to an
// image converter, by the bytes every file of the kind starts with. None
// of them starts as an XWD, PNG, BMP or netpbm file does, nor as the
// compressed dumps the tool opens (gzip, compress, bzip2, xz, zstd).
const UnreadKind UNREAD_KINDS[] = {
    {0, "\x00\x00\x00\x0C" "JXL \r\n\x87\n", 12, "a JPEG XL file"},
    {0, "\xFF\x0A", 2, "a JPEG XL file"},
    {0, "\x00\x00\x00\x0C" "jP  \r\n\x87\n", 12, "a JPEG 2000 file"},
    {0, "\xFF\x4F\xFF\x51", 4, "a JPEG 2000 file"},
    {0, "8BPS", 4, "a Photoshop (PSD) file"},
    {0, "%PDF-", 5, "a PDF file"},
    {0, "%!PS", 4, "a PostScript file"},
    {0, "\xC5\xD0\xD3\xC6", 4, "a PostScript file"},
    {0, "\x76\x2F\x31\x01", 4, "an OpenEXR file"},
    {0, "qoif", 4, "a QOI file"},
    {0, "farbfeld", 8, "a farbfeld file"},
    {0, "gimp xcf", 8, "a GIMP (XCF) file"},
    {0, "\x8AMNG\r\n\x1A\n", 8, "an MNG file"},
    {0, "\x8BJNG\r\n\x1A\n", 8, "a JNG file"},
    {0, "DDS ", 4, "a DirectDraw surface (DDS) file"},
    {0, "\x59\xA6\x6A\x95", 4, "a Sun raster file"},
    {0, "\x01\xDA", 2, "an SGI image file"},
    {0, "P7\n", 3, "a PAM file"},
    {0, "/* XPM */", 9, "an XPM file"},
    {0, "BPG\xFB", 4, "a BPG file"},
    {0, "FLIF", 4, "a FLIF file"},
};

const char *const HEIF_BRANDS[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"};
const char *const AVIF_BRANDS[] = {"avif", "avis"};

} // namespace

ImageFormat detectImageFormat(const uint8_t *head, size_t headBytes)
{
    if (startsWith(head, headBytes, 0, "\xFF\xD8\xFF", 3))
        return ImageFormat::Jpeg;
    if (startsWith(head, headBytes, 0, "RIFF", 4) && startsWith(head, headBytes, 8, "WEBP", 4))
        return ImageFormat::Webp;
    if (startsWith(head, headBytes, 0, "II*\0", 4) || startsWith(head, headBytes, 0, "MM\0*", 4) ||
        startsWith(head, headBytes, 0, "II+\0", 4) || startsWith(head, headBytes, 0, "MM\0+", 4))
        return ImageFormat::Tiff;
    if (startsWith(head, headBytes, 0, "GIF87a", 6) || startsWith(head, headBytes, 0, "GIF89a", 6))
        return ImageFormat::Gif;
    return ImageFormat::None;
}

const char *unreadKindName(const uint8_t *head, size_t headBytes)
{
    for (const char *brand : AVIF_BRANDS)
        if (isoBrand(head, headBytes, brand))
            return "an AVIF file";
    for (const char *brand : HEIF_BRANDS)
        if (isoBrand(head, headBytes, brand))
            return "an HEIF file";
    for (const UnreadKind &k : UNREAD_KINDS)
        if (startsWith(head, headBytes, k.at, k.bytes, k.count))
            return k.name;
    // A Windows icon or cursor: reserved 0, type 1 or 2, then a count of
    // images above 0 (a big-endian XWD header of 256 or 512 bytes starts
    // the same, but its next bytes are the file version's zeros).
    const bool countAboveZero = headBytes >= 6 && (head[4] != 0 || head[5] != 0);
    if (startsWith(head, headBytes, 0, "\x00\x00\x01\x00", 4) && countAboveZero)
        return "a Windows icon (ICO) file";
    if (startsWith(head, headBytes, 0, "\x00\x00\x02\x00", 4) && countAboveZero)
        return "a Windows cursor (CUR) file";
    return nullptr;
}

const char *imageFormatName(ImageFormat format)
{
    switch (format) {
    case ImageFormat::Jpeg:
        return "JPEG";
    case ImageFormat::Webp:
        return "WebP";
    case ImageFormat::Tiff:
        return "TIFF";
    case ImageFormat::Gif:
        return "GIF";
    case ImageFormat::None:
        break;
    }
    return "";
}

} // namespace xwdtool
