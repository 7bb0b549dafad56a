/*
 * Streams a BMP in file order: begin sends one 54-byte header, then each call of row sends one
 * padded row, and no earlier byte is revisited. The header's sizes are therefore computed from the
 * width and height before a row arrives. begin must come first and succeed, because it stores the
 * layout, output and row length that row works from.
 */
#include "formats/bmp_writer.h"

#include <cstring>

namespace xwdtool {

namespace {

const uint32_t FILE_HEADER_BYTES = 14;
const uint32_t INFO_HEADER_BYTES = 40;
const uint32_t PIXELS_PER_METRE = 2835; // 72 dots per inch

void le16(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

void le32(uint8_t *p, uint32_t v)
{
    le16(p, v & 0xFFFFu);
    le16(p + 2, v >> 16);
}

} // namespace

bool BmpWriter::begin(const RowFormat &format, OutputFile &out)
{
    format_ = format;
    out_ = &out;
    // Rounds up to a multiple of 4: a width of 5 gives 15 bytes of pixels and a stride of 16.
    const uint64_t stride = (((uint64_t)format.width * 3u) + 3u) & ~(uint64_t)3u;
    const uint64_t image = stride * format.height;
    const uint64_t total = FILE_HEADER_BYTES + INFO_HEADER_BYTES + image;
    // The header keeps the sides as signed 32-bit numbers. With both in that range the 64-bit
    // product above cannot wrap, so the test of total holds.
    if (format.width > 0x7FFFFFFFu || format.height > 0x7FFFFFFFu || total > 0xFFFFFFFFu) {
        error_ = "the picture is too large for a BMP file (4 GiB at most)";
        return false;
    }
    rowBytes_ = (size_t)stride;
    uint8_t h[FILE_HEADER_BYTES + INFO_HEADER_BYTES] = {};
    h[0] = 'B';
    h[1] = 'M';
    le32(h + 2, (uint32_t)total);
    le32(h + 10, FILE_HEADER_BYTES + INFO_HEADER_BYTES);
    uint8_t *info = h + FILE_HEADER_BYTES;
    le32(info + 0, INFO_HEADER_BYTES);
    le32(info + 4, format.width);
    le32(info + 8, (uint32_t)-(int32_t)format.height); // negative: top row first
    le16(info + 12, 1);                                 // planes
    le16(info + 14, 24);                                // bits per pixel
    le32(info + 16, 0);                                 // BI_RGB
    le32(info + 20, (uint32_t)image);
    le32(info + 24, PIXELS_PER_METRE);
    le32(info + 28, PIXELS_PER_METRE);
    return out.write(h, sizeof h);
}

bool BmpWriter::row(const uint8_t *pixels)
{
    uint8_t *dest = space_.take(*out_, rowBytes_);
    if (dest == nullptr)
        return false;
    const size_t used = (size_t)format_.width * 3u;
    expandDeliveredRow(format_.layout, pixels, format_.width, dest, PixelOrder::Bgr);
    // Zeroes the 0 to 3 bytes of padding at the row's end.
    std::memset(dest + used, 0, rowBytes_ - used);
    return space_.put(*out_, rowBytes_);
}

} // namespace xwdtool
