/*
 * Sends a picture file to the reader of its format, and separately peeks at a file's first bytes
 * for its size without decoding it. The size is a best effort with no error text: it stays 0 x 0
 * unless the needed header bytes were read. The full readers report failures through error, worded
 * and length-checked with the two small helpers here.
 */
#include "formats/format_readers.h"

#include <cstdio>
#include <cstring>

#include "formats/announced_picture.h"

namespace xwdtool {

std::string cannotDecode(const std::string &why) { return "cannot decode the picture: " + why; }

bool holdsPicture(const std::string &path, uint32_t width, uint32_t height, uint64_t leastBytes, std::string &error)
{
    // runLength keeps its default of false, so a short file gets the plain truncation message, not
    // the one for RLE data.
    AnnouncedPicture picture;
    picture.width = width;
    picture.height = height;
    picture.leastBytes = leastBytes;
    return fileHoldsPicture(path, picture, error);
}

bool readFormatPicture(ImageFormat format, const std::string &path, RowOrder order, Picture &bitmap,
                       std::string &remark, std::string &error)
{
    switch (format) {
    case ImageFormat::Jpeg:
        return readJpegPicture(path, order, bitmap, error);
    case ImageFormat::Webp:
        return readWebpPicture(path, order, bitmap, error);
    case ImageFormat::Tiff:
        return readTiffPicture(path, order, bitmap, remark, error);
    case ImageFormat::Gif:
        return readGifPicture(path, order, bitmap, error);
    case ImageFormat::None:
        break;
    }
    error = "not a picture this tool reads";
    return false;
}

namespace {

uint32_t big16(const uint8_t *p) { return (uint32_t)p[0] << 8 | p[1]; }
uint32_t little16(const uint8_t *p) { return (uint32_t)p[1] << 8 | p[0]; }
uint32_t little24(const uint8_t *p) { return (uint32_t)p[2] << 16 | little16(p); }

// A JPEG's size from its frame header (SOF0 to SOF15 but DHT, JPG, DAC),
// the markers before it skipped by their lengths.
void jpegSize(std::FILE *f, uint32_t &width, uint32_t &height)
{
    uint8_t b[9];
    // Starts after the two-byte start-of-image marker, which has no length field.
    if (std::fseek(f, 2, SEEK_SET) != 0)
        return;
    while (std::fread(b, 1, 4, f) == 4 && b[0] == 0xFF) {
        const uint32_t marker = b[1], length = big16(b + 2);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (std::fread(b, 1, 5, f) == 5) {
                // b[0] is the sample precision; the height is stored before the width.
                height = big16(b + 1);
                width = big16(b + 3);
            }
            return;
        }
        // The length counts its own two bytes, already read: a length of 16 leaves 14 to skip.
        // Below 2 the seek would go backwards.
        if (length < 2 || std::fseek(f, (long)length - 2, SEEK_CUR) != 0)
            return;
    }
}

// A WebP's canvas from the header of its first chunk (VP8, VP8L or VP8X).
void webpSize(std::FILE *f, uint32_t &width, uint32_t &height)
{
    // 30 bytes reach just to the end of the last field used, the 24-bit height at offset 27. The
    // first chunk's name is at 12 and its data at 20.
    uint8_t b[30];
    if (std::fread(b, 1, sizeof b, f) != sizeof b)
        return;
    if (std::memcmp(b + 12, "VP8X", 4) == 0) {
        width = little24(b + 24) + 1;
        height = little24(b + 27) + 1;
    } else if (std::memcmp(b + 12, "VP8L", 4) == 0) {
        // Two 14-bit fields, each one less than the side, follow a signature byte: 7F C2 77 00
        // gives 0x77C27F, so 639 + 1 = 640 wide and 479 + 1 = 479 + 1 high, that is 480.
        const uint32_t bits = (uint32_t)b[21] | (uint32_t)b[22] << 8 | (uint32_t)b[23] << 16 | (uint32_t)b[24] << 24;
        width = (bits & 0x3FFFu) + 1;
        height = ((bits >> 14) & 0x3FFFu) + 1;
    } else if (std::memcmp(b + 12, "VP8 ", 4) == 0) {
        // The sides are stored as they are, without the minus one; the top two bits of each field
        // are a scaling hint and are masked off.
        width = little16(b + 26) & 0x3FFFu;
        height = little16(b + 28) & 0x3FFFu;
    }
}

} // namespace

void readFormatSize(ImageFormat format, const std::string &path, uint32_t &width, uint32_t &height)
{
    // Cleared before the open, so every early way out leaves 0 x 0.
    width = height = 0;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return;
    uint8_t b[10];
    switch (format) {
    case ImageFormat::Jpeg:
        jpegSize(f, width, height);
        break;
    case ImageFormat::Webp:
        webpSize(f, width, height);
        break;
    case ImageFormat::Gif: // the logical screen's (the first frame is mostly all of it)
        if (std::fread(b, 1, 10, f) == 10) {
            width = little16(b + 6);
            height = little16(b + 8);
        }
        break;
    case ImageFormat::Tiff: // the size of a TIFF is in its directory: left to the reader
    case ImageFormat::None:
        break;
    }
    std::fclose(f);
}

} // namespace xwdtool
