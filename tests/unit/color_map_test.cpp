// Colour-map entries, readColorMap and the two palette builders.
#include <gtest/gtest.h>

#include "module/reader/drive/palette_builder.h"
#include "module/xwd/color_entry.h"
#include "module/xwd/header_fields.h"
#include "module/kernel/zelkorn.h"
#include "load_harness.h"
#include "test_kernel.h"
#include "tests/support/xwd_file_builder.h"

using tk::Op;
using xt::Bytes;

namespace {

// A colour map in host order, as readColorMap leaves it.
Bytes hostColorMap(const std::vector<xt::Rgb16> &colors, uint32_t entryBytes)
{
    // Every byte starts at zero, so the last byte of an X11 entry, which nothing below sets,
    // compares as 0.
    Bytes m(colors.size() * entryBytes);
    for (size_t i = 0; i < colors.size(); i++) {
        uint8_t *e = m.data() + i * entryBytes;
        // Offset of red: the pixel value before it takes 4 bytes in a 12-byte X11 entry and 2 in
        // an 8-byte X10 one. Green and blue follow at 2-byte steps, so X11 colours lie at 4, 6, 8
        // and X10 colours at 2, 4, 6.
        uint32_t c = entryBytes == 12 ? 4 : 2;
        if (entryBytes == 12)
            recSetU32(e, 0, (uint32_t)i);
        else
            recSetU16(e, 0, (uint16_t)i);
        recSetU16(e, c, colors[i].red);
        recSetU16(e, c + 2, colors[i].green);
        recSetU16(e, c + 4, colors[i].blue);
        if (entryBytes == 12)
            e[X11_ENTRY_FLAGS] = 7;  // as the test files store it
    }
    return m;
}

// Colours whose upper bytes differ between channels and whose lower bytes are never zero, so that
// a swapped channel or a lower byte taken by mistake shows up. Entry 3 is red 0x037F, green
// 0xFCFF, blue 0x1B34. Red and green repeat after 256 entries; the cast keeps blue's lower 16
// bits.
std::vector<xt::Rgb16> rampColors(size_t n)
{
    std::vector<xt::Rgb16> c;
    for (size_t i = 0; i < n; i++)
        c.push_back({(uint16_t)(0x0100 * (i & 0xFF) + 0x7F), (uint16_t)(0xFFFF - 0x0100 * (i & 0xFF)),
                     (uint16_t)(0x1234 + 0x0300 * i)});
    return c;
}

// Each test starts on a reset test kernel and must leave it clean. The check in TearDown runs
// once, after all the cases of a test, not between them.
class ColorMapTest : public ::testing::Test {
protected:
    void SetUp() override { tk::kernel().reset(); }
    void TearDown() override { EXPECT_TRUE(tk::kernel().clean()) << tk::kernel().report(); }
};

}  // namespace

// Converts one entry of each format in place, then back, and then has the block that each
// conversion allocates refused.
TEST_F(ColorMapTest, EntryConversions)
{
    // As in the file, most significant byte first: pixel 00 00 00 05, red FF FF, green 80 00, blue
    // 00 01, then the flags byte 07 and a pad byte. Green reads as 32768 only once its two bytes
    // have changed places.
    Bytes x11 = {0x00, 0x00, 0x00, 0x05, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x01, 0x07, 0x00};
    const Bytes x11File = x11;
    ASSERT_EQ(swapX11ColorEntry(x11.data()), FLT_SUCCESS);
    EXPECT_EQ(recGetU32(x11.data(), X11_ENTRY_PIXEL), 5u);
    EXPECT_EQ(recGetU16(x11.data(), X11_ENTRY_RED), 65535u);
    EXPECT_EQ(recGetU16(x11.data(), X11_ENTRY_GREEN), 32768u);
    EXPECT_EQ(recGetU16(x11.data(), X11_ENTRY_BLUE), 1u);
    EXPECT_EQ(x11[10], 7);
    EXPECT_EQ(x11[11], 0);
    // The conversion is its own inverse: a second pass must give back the file's bytes exactly.
    ASSERT_EQ(swapX11ColorEntry(x11.data()), FLT_SUCCESS);
    EXPECT_EQ(x11, x11File);

    // An X10 entry is 8 bytes, a 16-bit pixel value and three colours. The ninth byte, 0xAB, is a
    // guard that a conversion of X11's length would disturb.
    Bytes x10 = {0x00, 0x03, 0xFF, 0x00, 0x80, 0x00, 0x00, 0xFF, 0xAB};
    const Bytes x10File = x10;
    ASSERT_EQ(swapX10ColorEntry(x10.data()), FLT_SUCCESS);
    EXPECT_EQ(recGetU16(x10.data(), X10_ENTRY_PIXEL), 3u);
    EXPECT_EQ(recGetU16(x10.data(), X10_ENTRY_RED), 65280u);
    EXPECT_EQ(recGetU16(x10.data(), X10_ENTRY_GREEN), 32768u);
    EXPECT_EQ(recGetU16(x10.data(), X10_ENTRY_BLUE), 255u);
    EXPECT_EQ(x10[8], 0xAB) << "the byte after the entry";
    ASSERT_EQ(swapX10ColorEntry(x10.data()), FLT_SUCCESS);
    EXPECT_EQ(x10, x10File);

    // flags and pad never change; a refused block leaves the entry alone.
    Bytes odd = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xF1, 0xF2};
    // Twelve different bytes, so that even a partly done swap would be seen. The X10 conversion
    // below uses the first eight of them.
    const Bytes oddFile = odd;
    // The conversions above have allocated already; the count goes back to zero so that the next
    // allocation is number 1.
    tk::kernel().clearCounts();
    tk::kernel().failNth(Op::Alloc, 1);
    EXPECT_EQ(swapX11ColorEntry(odd.data()), FLT_ERR_NO_MEMORY);
    EXPECT_EQ(odd, oddFile);
    // Allocations are numbered on from clearCounts: the refused X11 conversion was number 1, so
    // this X10 conversion asks for number 2.
    tk::kernel().failNth(Op::Alloc, 2);
    EXPECT_EQ(swapX10ColorEntry(odd.data()), FLT_ERR_NO_MEMORY);
    EXPECT_EQ(odd, oddFile);
    // With no refusal left the same entry converts, and the two bytes after the colours must still
    // be where they were.
    ASSERT_EQ(swapX11ColorEntry(odd.data()), FLT_SUCCESS);
    EXPECT_EQ(odd[10], 0xF1);
    EXPECT_EQ(odd[11], 0xF2);
}

// Builds a real file and a matching host-order header for each case, lets readColorMap read from
// the open handle, and checks the result, the seek, the number of reads and the entries stored.
TEST_F(ColorMapTest, ReadColorMapFromHeaderSizeOnward)
{
    struct ReadCase {
        const char *what;
        bool x11;
        std::string windowName;
        size_t entries;
        // The files carry no image data, so the colour map is the end of the file and cutting
        // there shortens its last entry. Four X11 entries are 48 bytes; less 5 leaves 43, three
        // whole entries and 7 bytes of the fourth.
        long cutBy;  // bytes removed from the end of the colour map
        // Used by the X10 branch alone. 0xFFFF put into the 16-bit field is -1 when read as
        // signed, and must lead to no reads at all rather than 65535.
        int32_t countOverride;  // -1: the entries' count
        // The size handed to readColorMap, not the size stored in the file. With 10, which is
        // neither format's size, the call succeeds without touching the file.
        uint32_t entrySize;
        FltStatus status;
        // Whole entries expected in the block, also when the call fails part of the way through.
        size_t entriesRead;
    };
    const ReadCase cases[] = {
        {"X11 after a window name", true, std::string(19, 'w'), 3, 0, -1, 12, FLT_SUCCESS, 3},
        {"X11 no name", true, "", 256, 0, -1, 12, FLT_SUCCESS, 256},
        {"X11 truncated map", true, "", 4, 5, -1, 12, FLT_ERR_READ, 3},
        {"X11 count 0", true, "", 0, 0, -1, 12, FLT_SUCCESS, 0},
        {"X10 after a window name", false, "name", 5, 0, -1, 8, FLT_SUCCESS, 5},
        {"X10 truncated map", false, "", 2, 1, -1, 8, FLT_ERR_READ, 1},
        {"X10 negative count", false, "", 0, 0, 0xFFFF, 8, FLT_SUCCESS, 0},
        {"entry size 10", true, "", 3, 0, -1, 10, FLT_SUCCESS, 0},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Seeks and reads are checked per case below, so none may be left from the case before.
        tk::kernel().reset();
        Bytes file, header;
        uint32_t headerSize;
        std::vector<xt::Rgb16> colors = rampColors(c.entries);
        if (c.x11) {
            xt::X11File f = xt::x11ZPixmap(8, 8, 2, 1);
            f.windowName = c.windowName;
            f.colors = colors;
            file = f.bytes();
            // bytes() works out header_size itself but hostHeader() gives the fields as set, so
            // the size is taken from the built file and stored back. With the 19-letter name it is
            // 100 + 19 + 1 = 120.
            headerSize = xt::be32At(file, 0);
            f[X11_HEADER_SIZE] = headerSize;
            f[X11_NCOLORS] = (uint32_t)c.entries;
            header = f.hostHeader();
        } else {
            xt::X10File f = xt::x10ZFormat(8, 2, 1);
            f.windowName = c.windowName;
            f.colors = colors;
            file = f.bytes();
            headerSize = xt::be32At(file, 0);
            f[X10_HEADER_SIZE] = headerSize;
            // The count goes in by hand for the same reason as the header size: hostHeader() does
            // not derive it from the colours.
            f.short16(X10_WINDOW_NCOLORS) = c.countOverride >= 0 ? (uint16_t)c.countOverride : (uint16_t)c.entries;
            header = f.hostHeader();
        }
        file.resize(file.size() - (size_t)c.cutBy);
        tk::kernel().addFile("m.xwd", file);
        int32_t h = krnOpen("m.xwd", KRN_OPEN_READ_FLAGS, KRN_PERM_READ);
        // Follows the format and not c.entrySize, so the case of size 10 still has a block and
        // expected entries laid out in 12s.
        const uint32_t stored = c.x11 ? 12 : 8;
        // Sixteen spare bytes follow the map, and the 0xEE filling tells bytes never written from
        // zeros that were read.
        Bytes block(c.entries * stored + 16, 0xEE);
        FltStatus s = readColorMap(block.data(), header.data(), h, c.entrySize);
        krnClose(h);
        EXPECT_EQ(s, c.status);
        // A seek to the end of the header and name is expected even when the count is 0 or
        // negative; only entry size 10 returns before seeking.
        if (c.entriesRead > 0 || c.entrySize != 10) {
            ASSERT_FALSE(tk::kernel().seeks().empty());
            EXPECT_EQ(tk::kernel().seeks().back().second, (int32_t)headerSize);
        }
        if (c.entrySize == 10)
            EXPECT_TRUE(tk::kernel().seeks().empty());
        // A failing call makes one read more than it completes, the one that came up short: 3 + 1
        // = 4 for the truncated X11 map.
        EXPECT_EQ(tk::kernel().count(Op::Read), c.status == FLT_SUCCESS ? c.entriesRead : c.entriesRead + 1)
            << "one read per entry";
        const Bytes expected = hostColorMap(colors, stored);
        // Whole entries are compared, pixel value, flags and pad included. An entry cut short is
        // left out, since its bytes are not settled.
        for (size_t i = 0; i < c.entriesRead; i++)
            EXPECT_EQ(Bytes(block.begin() + (long)(i * stored), block.begin() + (long)((i + 1) * stored)),
                      Bytes(expected.begin() + (long)(i * stored), expected.begin() + (long)((i + 1) * stored)))
                << "entry " << i;
        EXPECT_EQ(block.back(), 0xEE) << "nothing written past the map";
    }
}

// A failure between two entries, after the read but in the conversion, must end the loop with the
// conversion's own status.
TEST_F(ColorMapTest, ReadColorMapPassesOnARefusedConversionBlock)
{
    xt::X11File f = xt::x11ZPixmap(8, 8, 2, 1);
    f.colors = rampColors(3);
    tk::kernel().addFile("m.xwd", f.bytes());
    // The file was built above with its sizes worked out; these two lines give the host header the
    // same values. 100 is the 25 header words with no window name.
    f[X11_HEADER_SIZE] = 100;
    f[X11_NCOLORS] = 3;
    Bytes header = f.hostHeader();
    int32_t h = krnOpen("m.xwd", KRN_OPEN_READ_FLAGS, KRN_PERM_READ);
    Bytes block(36);
    // Each entry takes one allocation to convert: entry 0 gets its block, entry 1 is read and then
    // refused, and entry 2 is never read.
    tk::kernel().failNth(Op::Alloc, 2);
    EXPECT_EQ(readColorMap(block.data(), header.data(), h, 12), FLT_ERR_NO_MEMORY);
    EXPECT_EQ(tk::kernel().count(Op::Read), 2u) << "stops at the entry it could not convert";
    krnClose(h);
}

namespace {

// The palette a case expects: no object at all, one of the kernel's own grey or colour palettes,
// or a table with explicit entries.
enum class Kind { None, Grey, Color, Table };

// One header and colour map with the palette, count and status they must give. The X10 cases leave
// bitsPerPixel and the masks unused.
struct PaletteCase {
    const char *what;
    bool x11;
    uint32_t format, depth, bitsPerPixel, visual;  // X10: format, planes, -, display_type
    uint32_t masks[3];
    // With -1 the builder gets a null map pointer and a colour count of 0.
    int32_t mapEntries;  // -1: no colour map
    Kind kind;
    int32_t bits;         // Grey / Color
    // Expected even where no palette is made: an 8-bit TrueColor image without masks gives 256 and
    // no palette, while depths 16 and 24 give 0.
    uint32_t count;
    FltStatus status;
    // May exceed mapEntries, as the table covers all pixel values of the depth: a map of 5 entries
    // at depth 8 still makes 256.
    uint32_t tableEntries;  // Table
};

// Looks up the kernel's record of a palette; a null handle gives null without asking the kernel.
const tk::PaletteObject *built(void *palette)
{
    return palette ? tk::kernel().palette(palette) : nullptr;
}

}  // namespace

TEST_F(ColorMapTest, PaletteChoiceAndCount)
{
    // The order of choice these cases pin down: XYBitmap is 1-bit grey whatever map it has; at
    // depth 8, TrueColor and DirectColor masks win over a map; otherwise a map makes a table;
    // without one the visual class picks grey or colour. Sizes follow the depth and not the bits
    // per pixel, so depth 4 in 8-bit pixels gives 16 entries.
    const PaletteCase cases[] = {
        {"XYBitmap ignores its colour map", true, XY_BITMAP, 1, 1, 3, {0, 0, 0}, 2, Kind::Grey, 1, 2, FLT_SUCCESS, 0},
        {"depth 8 colour map", true, Z_PIXMAP, 8, 8, 3, {0, 0, 0}, 256, Kind::Table, 0, 256, FLT_SUCCESS, 256},
        {"depth 1 takes two entries", true, Z_PIXMAP, 1, 1, 3, {0, 0, 0}, 256, Kind::Table, 0, 2, FLT_SUCCESS, 2},
        {"depth 2", true, Z_PIXMAP, 2, 8, 3, {0, 0, 0}, 4, Kind::Table, 0, 4, FLT_SUCCESS, 4},
        {"depth 3", true, Z_PIXMAP, 3, 8, 3, {0, 0, 0}, 8, Kind::Table, 0, 8, FLT_SUCCESS, 8},
        {"depth 5", true, Z_PIXMAP, 5, 8, 3, {0, 0, 0}, 32, Kind::Table, 0, 32, FLT_SUCCESS, 32},
        {"depth 6", true, Z_PIXMAP, 6, 8, 3, {0, 0, 0}, 64, Kind::Table, 0, 64, FLT_SUCCESS, 64},
        {"depth 7", true, Z_PIXMAP, 7, 8, 1, {0, 0, 0}, 128, Kind::Table, 0, 128, FLT_SUCCESS, 128},
        {"short map, tail black", true, Z_PIXMAP, 8, 8, 3, {0, 0, 0}, 5, Kind::Table, 0, 256, FLT_SUCCESS, 256},
        {"depth 8 PseudoColor, no map", true, Z_PIXMAP, 8, 8, 3, {0, 0, 0}, -1, Kind::Color, 8, 256, FLT_SUCCESS, 0},
        {"depth 8 StaticColor, no map", true, Z_PIXMAP, 8, 8, 2, {0, 0, 0}, -1, Kind::Color, 8, 256, FLT_SUCCESS, 0},
        {"depth 4 GrayScale in 8-bit pixels", true, Z_PIXMAP, 4, 8, 1, {0, 0, 0}, -1, Kind::Grey, 4, 16, FLT_SUCCESS,
         0},
        {"depth 1 StaticGray in 8-bit pixels", true, Z_PIXMAP, 1, 8, 0, {0, 0, 0}, -1, Kind::Grey, 1, 2, FLT_SUCCESS,
         0},
        {"depth 24 TrueColor", true, Z_PIXMAP, 24, 32, 4, {0xFF0000, 0xFF00, 0xFF}, -1, Kind::None, 0, 0, FLT_SUCCESS,
         0},
        {"depth 24 with a map", true, Z_PIXMAP, 24, 32, 4, {0xFF0000, 0xFF00, 0xFF}, 256, Kind::None, 0, 0,
         FLT_SUCCESS, 0},
        {"depth 16 DirectColor with a map", true, Z_PIXMAP, 16, 16, 5, {0xF800, 0x7E0, 0x1F}, 256, Kind::None, 0, 0,
         FLT_SUCCESS, 0},
        {"depth 8 TrueColor from masks", true, Z_PIXMAP, 8, 8, 4, {0xE0, 0x1C, 0x03}, 256, Kind::Table, 0, 256,
         FLT_SUCCESS, 256},
        {"depth 8 DirectColor from masks", true, Z_PIXMAP, 8, 8, 5, {0xE0, 0x1C, 0x03}, -1, Kind::Table, 0, 256,
         FLT_SUCCESS, 256},
        {"depth 8 TrueColor, no masks, no map", true, Z_PIXMAP, 8, 8, 4, {0, 0, 0}, -1, Kind::None, 0, 256,
         FLT_SUCCESS, 0},
        {"visual 9, no map", true, Z_PIXMAP, 8, 8, 9, {0, 0, 0}, -1, Kind::None, 0, 256, FLT_SUCCESS, 0},
        {"X10 with its map", false, X10_Z_FORMAT, 4, 0, 3, {0, 0, 0}, 16, Kind::Table, 0, 16, FLT_SUCCESS, 16},
        {"X10 colour, no map", false, X10_Z_FORMAT, 8, 0, 3, {0, 0, 0}, -1, Kind::Color, 8, 256, FLT_SUCCESS, 0},
        {"X10 StaticColor, no map", false, X10_Z_FORMAT, 4, 0, 2, {0, 0, 0}, -1, Kind::Color, 4, 16, FLT_SUCCESS, 0},
        {"X10 grey, no map", false, X10_XY_FORMAT, 4, 0, 1, {0, 0, 0}, -1, Kind::Grey, 4, 16, FLT_SUCCESS, 0},
        {"X10 StaticGray 1 plane", false, X10_Z_FORMAT, 1, 0, 0, {0, 0, 0}, -1, Kind::Grey, 1, 2, FLT_SUCCESS, 0},
        {"X10 display type 5", false, X10_Z_FORMAT, 8, 0, 5, {0, 0, 0}, -1, Kind::None, 0, 0, FLT_ERR_FORMAT, 0},
        {"X10 display type -1", false, X10_Z_FORMAT, 8, 0, 0xFFFFFFFF, {0, 0, 0}, -1, Kind::None, 0, 0,
         FLT_ERR_FORMAT, 0},
    };
    for (const PaletteCase &c : cases) {
        SCOPED_TRACE(c.what);
        tk::kernel().reset();
        std::vector<xt::Rgb16> colors = rampColors(c.mapEntries > 0 ? (size_t)c.mapEntries : 0);
        Bytes map = hostColorMap(colors, c.x11 ? 12 : 8);
        const uint8_t *colorMap = c.mapEntries >= 0 ? map.data() : nullptr;
        // A non-null start value, so that the null expected in the cases without a palette can
        // only come from the builder.
        KrnPalette palette = (KrnPalette)&palette;  // must be replaced
        uint32_t count = 0xDEAD;
        FltStatus s;
        if (c.x11) {
            // The helper picks a visual class and masks from the depth, so the case's own values
            // must be stored after it.
            xt::X11File f = xt::x11ZPixmap(c.depth, c.bitsPerPixel, 4, 1);
            f[X11_PIXMAP_FORMAT] = c.format;
            f[X11_VISUAL_CLASS] = c.visual;
            f[X11_RED_MASK] = c.masks[0];
            f[X11_GREEN_MASK] = c.masks[1];
            f[X11_BLUE_MASK] = c.masks[2];
            f[X11_NCOLORS] = c.mapEntries > 0 ? (uint32_t)c.mapEntries : 0;
            Bytes h = f.hostHeader();
            s = buildPaletteX11(h.data(), colorMap, &palette, &count);
        } else {
            xt::X10File f = xt::x10ZFormat(c.depth, 4, 1);
            f[X10_PIXMAP_FORMAT] = c.format;
            f[X10_DISPLAY_TYPE] = c.visual;
            f.short16(X10_WINDOW_NCOLORS) = c.mapEntries > 0 ? (uint16_t)c.mapEntries : 0;
            Bytes h = f.hostHeader();
            s = buildPaletteX10(h.data(), colorMap, &palette, &count);
        }
        EXPECT_EQ(s, c.status);
        EXPECT_EQ(count, c.count);
        const tk::PaletteObject *p = built(palette);
        // Without a palette there is nothing more to inspect. This also ends the depth 16 and 24
        // cases, whose masks are set, before the 3-3-2 arithmetic below.
        if (c.kind == Kind::None) {
            EXPECT_EQ(palette, nullptr);
            continue;
        }
        ASSERT_NE(p, nullptr);
        switch (c.kind) {
        case Kind::Grey:
            EXPECT_EQ(p->kind, tk::PaletteObject::Grey);
            EXPECT_EQ(p->bits, c.bits);
            break;
        case Kind::Color:
            EXPECT_EQ(p->kind, tk::PaletteObject::Color);
            EXPECT_EQ(p->bits, c.bits);
            break;
        default:
            ASSERT_EQ(p->kind, tk::PaletteObject::Table);
            // Four bytes an entry. It asserts rather than expects because the loop below indexes
            // the entries up to this size.
            ASSERT_EQ(p->entries.size(), 4u * c.tableEntries);
            break;
        }
        if (c.kind != Kind::Table)
            continue;
        for (uint32_t i = 0; i < c.tableEntries; i++) {
            const uint8_t *e = p->entries.data() + 4 * i;
            uint8_t b, g, r;
            // Checked before the map, as the TrueColor case has both masks and 256 map entries and
            // must follow the masks.
            if (c.masks[0] != 0) {
                // 3-3-2 bits widened by replication.
                auto widen = [](uint32_t v, uint32_t width) {
                    // Repeats the bits until there are at least 8, then drops the surplus at the
                    // lower end. For v = 5 of width 3, out goes 5, 45, 365 (101101101) with 9 bits
                    // filled, and one shift gives 182. For v = 2 of width 2, four copies make
                    // exactly 8 bits, 170.
                    uint32_t out = 0, filled = 0;
                    while (filled < 8) {
                        out = (out << width) | v;
                        filled += width;
                    }
                    return (uint8_t)(out >> (filled - 8));
                };
                // The pixel value itself is split by the masks 0xE0, 0x1C and 0x03. Pixel 0xAE
                // (101 011 10) has red 5, green 3 and blue 2, which widen to 182, 109 and 170.
                r = widen((i >> 5) & 7, 3);
                g = widen((i >> 2) & 7, 3);
                b = widen(i & 3, 2);
            } else if ((int32_t)i < c.mapEntries) {
                // The upper byte of each 16-bit colour: entry 3 of the ramp gives red 3, green
                // 252, blue 27.
                r = (uint8_t)(colors[i].red >> 8);
                g = (uint8_t)(colors[i].green >> 8);
                b = (uint8_t)(colors[i].blue >> 8);
            } else {
                // Pixel values past the end of a short map are black.
                r = g = b = 0;
            }
            // Entries are stored blue first, then green, red and a zero byte.
            EXPECT_EQ(e[0], b) << "blue of entry " << i;
            EXPECT_EQ(e[1], g) << "green of entry " << i;
            EXPECT_EQ(e[2], r) << "red of entry " << i;
            EXPECT_EQ(e[3], 0) << "fourth byte of entry " << i;
        }
    }
}

// The 16-bit colours are cut to their upper byte and not rounded: 65535 gives 255, 32768 gives
// 128, and 255 gives 0 where rounding to the nearest of 255 steps would give 1.
TEST_F(ColorMapTest, AnEntryBecomesItsUpperBytes)
{
    xt::X11File f = xt::x11ZPixmap(8, 8, 4, 1);
    // One colour at depth 8, so the second entry compared below is already past the map and must
    // be black.
    f[X11_NCOLORS] = 1;
    Bytes h = f.hostHeader();
    Bytes map = hostColorMap({{65535, 32768, 255}}, 12);
    KrnPalette palette = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(buildPaletteX11(h.data(), map.data(), &palette, &count), FLT_SUCCESS);
    const tk::PaletteObject *p = tk::kernel().palette(palette);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Bytes(p->entries.begin(), p->entries.begin() + 8), Bytes({0, 128, 255, 0, 0, 0, 0, 0}));
}

// The palette takes the colour map's entries in the order stored: entry i
// colours pixel value i whatever pixel value and flags the entry carries
// itself, X11 and X10 alike.
TEST_F(ColorMapTest, ThePaletteTakesEntriesInStoredOrder)
{
    // Four colours that cannot be mistaken for one another, so any reordering changes the expected
    // bytes.
    const std::vector<xt::Rgb16> colors = {{0xFF00, 0, 0}, {0, 0xFF00, 0}, {0, 0, 0xFF00}, {0x8000, 0x8000, 0x8000}};
    const Bytes expected = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 128, 128, 128, 0};
    struct Entries {
        const char *what;
        // Left empty, each entry carries its own index as pixel value.
        std::vector<uint32_t> pixels;
        uint8_t flags;
    };
    // If the palette were placed by pixel value, the reversed case would begin with the grey
    // entry, and the case of all nines would leave the first four black.
    const Entries cases[] = {
        {"pixel value i, DoRed | DoGreen | DoBlue", {}, 7},
        {"pixel values reversed, no flags", {3, 2, 1, 0}, 0},
        {"one pixel value for every entry", {9, 9, 9, 9}, 7},
    };
    for (bool x11 : {true, false})
        for (const Entries &c : cases) {
            SCOPED_TRACE(std::string(x11 ? "X11, " : "X10, ") + c.what);
            tk::kernel().reset();
            xt::X11File f11 = xt::x11ZPixmap(8, 8, 4, 1);
            xt::X10File f10 = xt::x10ZFormat(8, 4, 1);
            // Binds to the file itself, not a copy, so the settings below reach whichever of the
            // two is built. The cast gives both arms a common type; X11File and X10File have only
            // their base in common.
            xt::XwdParts &parts = x11 ? static_cast<xt::XwdParts &>(f11) : f10;
            parts.colors = colors;
            parts.colorPixels = c.pixels;
            parts.colorFlags = c.flags;
            parts.data = {0, 1, 2, 3};
            tk::kernel().addFile("p.xwd", x11 ? f11.bytes() : f10.bytes());
            // Goes through a whole load and not just the builder, so reading and converting the
            // entries are covered along with the palette.
            tk::LoadOutcome o = tk::runLoad("p.xwd");
            ASSERT_EQ(o.status, FLT_SUCCESS);
            ASSERT_FALSE(tk::kernel().setPaletteCalls().empty());
            const tk::PaletteObject *p = tk::kernel().palette(tk::kernel().setPaletteCalls().back().palette);
            ASSERT_NE(p, nullptr);
            // At depth 8 the palette is longer than the four entries given, so only its beginning
            // is compared.
            ASSERT_GE(p->entries.size(), expected.size());
            EXPECT_EQ(Bytes(p->entries.begin(), p->entries.begin() + (long)expected.size()), expected);
        }
}

// Runs each kind of palette, for X11 and X10, with the kernel's first palette call made to fail.
TEST_F(ColorMapTest, KernelGivingNoPaletteIsAFormatError)
{
    struct NoneCase {
        const char *what;
        bool x11;
        uint32_t format, visual;
        bool withMap;
    };
    const NoneCase cases[] = {
        {"XYBitmap grey", true, XY_BITMAP, 3, false}, {"table", true, Z_PIXMAP, 3, true},
        {"grey", true, Z_PIXMAP, 1, false},           {"colour", true, Z_PIXMAP, 3, false},
        {"masks", true, Z_PIXMAP, 4, false},          {"X10 table", false, X10_Z_FORMAT, 3, true},
        {"X10 grey", false, X10_Z_FORMAT, 0, false},  {"X10 colour", false, X10_Z_FORMAT, 3, false},
    };
    for (const NoneCase &c : cases) {
        SCOPED_TRACE(c.what);
        tk::kernel().reset();
        tk::kernel().failNth(Op::Palette, 1);
        Bytes map = hostColorMap(rampColors(2), c.x11 ? 12 : 8);
        KrnPalette palette = (KrnPalette)&palette;
        uint32_t count = 0xDEAD;
        FltStatus s;
        if (c.x11) {
            xt::X11File f = xt::x11ZPixmap(1, 1, 4, 1);
            f[X11_PIXMAP_FORMAT] = c.format;
            f[X11_VISUAL_CLASS] = c.visual;
            // Only the masks case, visual class 4, keeps this red mask; it is cleared again in the
            // finished header for the others.
            f[X11_RED_MASK] = 1;
            f[X11_NCOLORS] = c.withMap ? 2 : 0;
            Bytes h = f.hostHeader();
            if (c.visual != 4)
                recSetU32(h.data(), X11_RED_MASK, 0);
            s = buildPaletteX11(h.data(), c.withMap ? map.data() : nullptr, &palette, &count);
        } else {
            xt::X10File f = xt::x10ZFormat(1, 4, 1);
            f[X10_DISPLAY_TYPE] = c.visual;
            f.short16(X10_WINDOW_NCOLORS) = c.withMap ? 2 : 0;
            Bytes h = f.hostHeader();
            s = buildPaletteX10(h.data(), c.withMap ? map.data() : nullptr, &palette, &count);
        }
        EXPECT_EQ(s, FLT_ERR_FORMAT);
        EXPECT_EQ(palette, nullptr);
        // All cases are of depth 1, hence 2, and the failure must not leave the 0xDEAD set above.
        EXPECT_EQ(count, 2u) << "the count is written on every path";
        // One call and no more: a refused palette is not followed by an attempt at another kind.
        EXPECT_EQ(tk::kernel().count(Op::Palette), 1u);
    }
}
