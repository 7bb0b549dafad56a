// normalizeZRow and the pixel converters, from tables of stored rows and
// the rows the host must receive.
#include <gtest/gtest.h>

#include "module/reader/convert/bit_reverse.h"
#include "module/reader/convert/normalize_row.h"
#include "module/reader/convert/pixel_converters.h"
#include "module/xwd/header_fields.h"
#include "tests/support/xwd_file_builder.h"
#include "tests/support/row_calls.h"

using xt::Bytes;

namespace {

// Builds the header a row case needs, returned in the form that normalizeZRow reads. For the two
// orders, 0 is LSBFirst and 1 is MSBFirst. A case that leaves pad out gets 32.
Bytes header(uint32_t format, uint32_t bitsPerPixel, uint32_t byteOrder, uint32_t unit, uint32_t bitOrder,
             uint32_t pad = 32)
{
    xt::X11File f;
    f[X11_HEADER_SIZE] = 100;
    f[X11_FILE_VERSION] = 7;
    f[X11_PIXMAP_FORMAT] = format;
    // Pixels of 1, 4 or 8 bits get a depth equal to their size, and any wider pixel, 16-bit ones
    // included, gets depth 24.
    f[X11_PIXMAP_DEPTH] = bitsPerPixel > 8 ? 24 : bitsPerPixel;
    f[X11_BITS_PER_PIXEL] = bitsPerPixel;
    f[X11_BYTE_ORDER] = byteOrder;
    f[X11_BITMAP_UNIT] = unit;
    f[X11_BITMAP_BIT_ORDER] = bitOrder;
    f[X11_BITMAP_PAD] = pad;
    return f.hostHeader();
}

// Works out the reversal bit by bit without BIT_REVERSE, so it can serve both as the reference for
// that table and as a way to write expected rows. The argument is a copy, so the caller's bytes
// stay as they were.
Bytes reversedBits(Bytes b)
{
    for (uint8_t &v : b) {
        uint8_t r = 0;
        // Bit k moves to bit 7 - k: 0x03 has bits 0 and 1 set, which give 0x80 and 0x40, so the
        // result is 0xC0.
        for (int k = 0; k < 8; k++)
            if (v & (1 << k))
                r |= (uint8_t)(0x80 >> k);
        v = r;
    }
    return b;
}

// One stored row with the header values that describe it. The cases are brace-initialized by
// position, so a change in field order means changing every row of the table.
struct RowCase {
    const char *what;
    uint32_t format, bitsPerPixel, byteOrder, unit, bitOrder, pad;
    Bytes stored;
    Bytes expected;    // the first expected.size() bytes of the row
    // What normalizeZRow must return. With any status but FLT_SUCCESS the row's bytes are not
    // compared, so expected can stay empty.
    FltStatus status;
};

}  // namespace

TEST(BitReverseTable, ReversesTheBitsOfEveryByte)
{
    EXPECT_EQ(BIT_REVERSE[0x01], 0x80);
    EXPECT_EQ(BIT_REVERSE[0x03], 0xC0);
    EXPECT_EQ(BIT_REVERSE[0xF0], 0x0F);
    // The counter is wider than a byte because a uint8_t would wrap from 255 to 0 and the loop
    // would never end. It also makes a failure print the index as a number.
    for (uint32_t v = 0; v < 256; v++)
        EXPECT_EQ(BIT_REVERSE[v], reversedBits({(uint8_t)v})[0]) << v;
}

TEST(NormalizeZRow, BitmapDataNibblesAndBytesByTheirOrders)
{
    // The bytes 0 to 11, which is three whole 32-bit units. In the first case 0, 1, 2, 3 becomes
    // 3, 2, 1, 0 by the unit swap, then 0xC0, 0x40, 0x80, 0x00 by the bit reversal.
    const Bytes twelve = xt::counting(12);
    const RowCase cases[] = {
        // Bitmap data: unit swap when the two orders differ, every whole
        // unit included, then bit reversal for LSBFirst bit order.
        {"unit 32, MSB bytes, LSB bits", Z_PIXMAP, 1, 1, 32, 0, 32, twelve,
         reversedBits({3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8}), FLT_SUCCESS},
        {"unit 32, LSB bytes, MSB bits", Z_PIXMAP, 1, 0, 32, 1, 32, twelve, {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8},
         FLT_SUCCESS},
        {"XYBitmap unit 16, LSB bytes, MSB bits", XY_BITMAP, 8, 0, 16, 1, 16, {1, 2, 3, 4, 5, 6},
         {2, 1, 4, 3, 6, 5}, FLT_SUCCESS},
        {"unit 16 with pad 32", XY_BITMAP, 1, 0, 16, 1, 32, {1, 2, 3, 4}, {2, 1, 4, 3}, FLT_SUCCESS},
        {"unit 32, part unit at the end", Z_PIXMAP, 1, 0, 32, 1, 8, {1, 2, 3, 4, 5}, {4, 3, 2, 1}, FLT_SUCCESS},
        {"unit 16, part unit at the end", Z_PIXMAP, 1, 1, 16, 0, 8, {0, 1, 2, 3, 4},
         reversedBits({1, 0, 3, 2}), FLT_SUCCESS},
        {"both MSBFirst", Z_PIXMAP, 1, 1, 32, 1, 32, twelve, twelve, FLT_SUCCESS},
        {"both LSBFirst", XY_BITMAP, 1, 0, 32, 0, 32, {1, 2, 3}, {0x80, 0x40, 0xC0}, FLT_SUCCESS},
        {"unit 8, orders differ", Z_PIXMAP, 1, 1, 8, 0, 8, {1, 2, 3}, {0x80, 0x40, 0xC0}, FLT_SUCCESS},
        // A unit that cannot be reversed: refused under MSBFirst bytes, as
        // stored under LSBFirst ones.
        {"unit 24, MSB bytes, LSB bits", Z_PIXMAP, 1, 1, 24, 0, 32, {1, 2, 3, 4}, {}, FLT_ERR_FORMAT},
        {"unit 24, LSB bytes, MSB bits", Z_PIXMAP, 1, 0, 24, 1, 32, {1, 2, 3, 4}, {1, 2, 3, 4}, FLT_SUCCESS},
        {"XYBitmap unit 64, LSB bytes, MSB bits", XY_BITMAP, 1, 0, 64, 1, 32, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5},
         FLT_SUCCESS},
        {"unit 24, orders agree", Z_PIXMAP, 1, 1, 24, 1, 32, {1, 2, 3, 4}, {1, 2, 3, 4}, FLT_SUCCESS},
        {"row shorter than a unit", Z_PIXMAP, 1, 0, 32, 1, 8, {1, 2, 3}, {}, FLT_SUCCESS},
        // 4-bit pixels: LSBFirst bit order puts the leftmost in the low nibble.
        {"4-bit, LSB bits", Z_PIXMAP, 4, 1, 32, 0, 32, {0x12, 0xAB, 0xF0}, {0x21, 0xBA, 0x0F}, FLT_SUCCESS},
        {"4-bit, MSB bits, LSB bytes", Z_PIXMAP, 4, 0, 32, 1, 32, {0x12, 0xAB, 0xF0}, {0x12, 0xAB, 0xF0},
         FLT_SUCCESS},
        // 8-bit pixels as stored, whatever the orders and the unit.
        {"8-bit, LSB bits", Z_PIXMAP, 8, 0, 32, 0, 32, {1, 2, 3, 4}, {1, 2, 3, 4}, FLT_SUCCESS},
        {"8-bit, orders differ, unit 32", Z_PIXMAP, 8, 1, 32, 0, 32, {1, 2, 3, 4}, {1, 2, 3, 4}, FLT_SUCCESS},
        {"8-bit, unit 24", Z_PIXMAP, 8, 1, 24, 0, 32, {1, 2, 3, 4}, {1, 2, 3, 4}, FLT_SUCCESS},
        // Wider pixels are the converters' business.
        {"32-bit, LSB bits", Z_PIXMAP, 32, 0, 32, 0, 32, {1, 2, 3, 4}, {1, 2, 3, 4}, FLT_SUCCESS},
        {"16-bit, orders differ", Z_PIXMAP, 16, 1, 16, 0, 32, {1, 2, 3, 4}, {1, 2, 3, 4}, FLT_SUCCESS},
    };
    for (const RowCase &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes h = header(c.format, c.bitsPerPixel, c.byteOrder, c.unit, c.bitOrder, c.pad);
        // Guard bytes on both sides: nothing outside the row may move.
        Bytes buffer(c.stored.size() + 8, 0x5C);
        // The row starts 4 bytes in, which leaves 4 guard bytes before it and 4 after it out of
        // the 8 added to the size.
        std::copy(c.stored.begin(), c.stored.end(), buffer.begin() + 4);
        // The row is converted in place, so the result is read back from the same buffer.
        FltStatus s = normalizeZRow(buffer.data() + 4, (uint32_t)c.stored.size(), h.data());
        EXPECT_EQ(s, c.status);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4), Bytes(4, 0x5C));
        EXPECT_EQ(Bytes(buffer.end() - 4, buffer.end()), Bytes(4, 0x5C));
        // Only the length of expected is compared. In the part-unit cases 5 bytes are stored and 4
        // are checked, so the leftover byte may hold anything.
        if (s == FLT_SUCCESS)
            EXPECT_EQ(Bytes(buffer.begin() + 4, buffer.begin() + 4 + (long)c.expected.size()), c.expected);
    }
}

namespace {

struct PixelCase {
    const char *what;
    uint32_t bitsPerPixel, byteOrder;
    // Red, green, blue, in the order makePixelMasks takes them, while the output bytes run blue
    // first.
    uint32_t masks[3];
    Bytes stored;
    Bytes expected;  // blue, green, red, 0 per pixel
};

}  // namespace

// Each field is cut out by its mask and scaled to 8 bits. In 565, 0x0841 holds red 1 of 31, green
// 2 of 63 and blue 1 of 31, and each comes out as 0x08. In the 10-bit case green is 0x204 of 0x3FF
// and gives 0x81. Bits outside the masks have no effect: 0x8000 in 555 is black, and the 0xAA byte
// of the 32-bit cases disappears.
TEST(PixelConverters, WidePixelsThroughTheirMasks)
{
    const PixelCase cases[] = {
        {"565 MSBFirst", 16, 1, {0xF800, 0x07E0, 0x001F}, {0xF8, 0x00, 0x07, 0xE0, 0x00, 0x1F, 0x08, 0x41},
         {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0x08, 0x08, 0x08, 0}},
        {"565 LSBFirst", 16, 0, {0xF800, 0x07E0, 0x001F}, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF},
         {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0}},
        {"555 MSBFirst", 16, 1, {0x7C00, 0x03E0, 0x001F}, {0x7F, 0xFF, 0x04, 0x21, 0x80, 0x00},
         {255, 255, 255, 0, 0x08, 0x08, 0x08, 0, 0, 0, 0, 0}},
        {"24-bit MSBFirst", 24, 1, {0xFF0000, 0xFF00, 0xFF}, {0x11, 0x22, 0x33, 0xA0, 0xB0, 0xC0},
         {0x33, 0x22, 0x11, 0, 0xC0, 0xB0, 0xA0, 0}},
        {"24-bit LSBFirst", 24, 0, {0xFF0000, 0xFF00, 0xFF}, {0x11, 0x22, 0x33}, {0x11, 0x22, 0x33, 0}},
        {"32-bit MSBFirst", 32, 1, {0xFF0000, 0xFF00, 0xFF}, {0xAA, 0x11, 0x22, 0x33}, {0x33, 0x22, 0x11, 0}},
        {"32-bit LSBFirst", 32, 0, {0xFF0000, 0xFF00, 0xFF}, {0x33, 0x22, 0x11, 0xAA}, {0x33, 0x22, 0x11, 0}},
        {"32-bit red in the low byte", 32, 0, {0xFF, 0xFF00, 0xFF0000}, {0x33, 0x22, 0x11, 0x00},
         {0x11, 0x22, 0x33, 0}},
        {"10-bit fields", 32, 1, {0x3FF00000, 0x000FFC00, 0x000003FF}, {0x3F, 0xF8, 0x13, 0xFF},
         {0xFF, 0x81, 0xFF, 0}},
    };
    for (const PixelCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The width follows from the stored bytes, so a case must hold whole pixels with no
        // padding: 8 bytes at 16 bits are 4 pixels.
        const uint32_t width = (uint32_t)(c.stored.size() * 8 / c.bitsPerPixel);
        PixelMasks m = makePixelMasks(c.masks[0], c.masks[1], c.masks[2]);
        // Four bytes per output pixel, then 4 guard bytes that the converter must leave alone.
        Bytes host(4 * width + 4, 0x5C);
        pixelsRowToBgr0(c.stored.data(), host.data(), width, c.bitsPerPixel, c.byteOrder, &m);
        EXPECT_EQ(Bytes(host.begin(), host.end() - 4), c.expected);
        EXPECT_EQ(Bytes(host.end() - 4, host.end()), Bytes(4, 0x5C));
    }
}

// The low depth bits of each pixel are kept and packed leftmost first from the high end of each
// byte. At depth 4, 0x1F, 0x2E, 0x3D keep F, E, D and give 0xFE, 0xD0, with the unused low nibble
// zero. At depth 1 the ninth pixel starts a second byte, 0x80.
TEST(PixelConverters, DepthBelowBitsPerPixelIsRepacked)
{
    struct RepackCase {
        const char *what;
        // Width is given here rather than derived from the stored size. Byte order decides which
        // end of a wide pixel holds the low bits: the first byte for LSBFirst, the last for
        // MSBFirst.
        uint32_t bitsPerPixel, byteOrder, depth, width;
        Bytes stored, expected;
    };
    const RepackCase cases[] = {
        {"depth 4 in 8-bit pixels", 8, 1, 4, 3, {0x1F, 0x2E, 0x3D}, {0xFE, 0xD0}},
        {"depth 1 in 8-bit pixels", 8, 0, 1, 9, {1, 0, 1, 1, 0, 0, 0, 1, 0xFF}, {0xB1, 0x80}},
        {"depth 2 in 4-bit pixels", 4, 1, 2, 4, {0x31, 0x2E}, {0xDA}},
        {"depth 8 in 32-bit pixels, LSBFirst", 32, 0, 8, 2, {0x12, 0xAA, 0xBB, 0xCC, 0x34, 0, 0, 0xFF}, {0x12, 0x34}},
        {"depth 8 in 32-bit pixels, MSBFirst", 32, 1, 8, 2, {0xCC, 0xBB, 0xAA, 0x12, 0xFF, 0, 0, 0x34}, {0x12, 0x34}},
        {"depth 4 in 16-bit pixels", 16, 1, 4, 2, {0x00, 0x0A, 0xFF, 0xF5}, {0xA5}},
        {"depth 4 in 24-bit pixels", 24, 0, 4, 1, {0x07, 0xFF, 0xFF}, {0x70}},
    };
    for (const RepackCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The buffer starts as zeros, and its last 4 bytes, past the packed row, must still be
        // zero after the call.
        Bytes host(c.expected.size() + 4, 0);
        pixelsRowRepack(c.stored.data(), host.data(), c.width, c.bitsPerPixel, c.byteOrder, c.depth);
        EXPECT_EQ(Bytes(host.begin(), host.begin() + (long)c.expected.size()), c.expected);
        EXPECT_EQ(Bytes(host.end() - 4, host.end()), Bytes(4, 0));
    }
}
