// The load drivers under the test kernel: row flags and buffers, the
// delivered layout, plane offsets, layout refusals, and every release path
// (colour map, palette, short rows, callback stop, refused blocks).
#include <gtest/gtest.h>

#include "module/records/status.h"
#include "load_harness.h"
#include "test_kernel.h"
#include "tests/support/xwd_file_builder.h"

using tk::Op;
using xt::Bytes;

namespace {

// There is no TearDown check here: most tests reset the kernel several times, which would lose the
// state of earlier loads. Each test therefore calls expectNoLeaks() after a load and before the
// next reset.
class LoadTest : public ::testing::Test {
protected:
    void SetUp() override { tk::kernel().reset(); }
};

// Row r of an 8-bit file: bytes counting from 16 * r.
xt::X11File x11Bytes(uint32_t width, uint32_t height, uint32_t colours = 4)
{
    xt::X11File f = xt::x11ZPixmap(8, 8, width, height);
    // Red rises and green falls from entry to entry, so the entries differ. With colours = 0 the
    // file has no colour map at all.
    for (uint32_t i = 0; i < colours; i++)
        f.colors.push_back({(uint16_t)(i * 0x1100), (uint16_t)(0xFF00 - i * 0x100), 0x8000});
    // Fills whole stored rows, padding included: a width of 6 gives rows of 8 bytes, and row 2
    // starts with 0x20.
    for (uint32_t r = 0; r < height; r++)
        for (uint32_t b = 0; b < f[X11_BYTES_PER_LINE]; b++)
            f.data.push_back((uint8_t)(16 * r + b));
    return f;
}

// Three 16-bit pixels take 6 bytes and are stored in rows of 8. All the data is one value, so this
// file serves tests of flags, counts and failures; the colours are checked with data set by the
// test itself.
xt::X11File x11Rgb565(uint32_t width, uint32_t height)
{
    xt::X11File f = xt::x11ZPixmap(16, 16, width, height);
    f[X11_RED_MASK] = 0xF800;
    f[X11_GREEN_MASK] = 0x07E0;
    f[X11_BLUE_MASK] = 0x001F;
    f.data.assign((size_t)f[X11_BYTES_PER_LINE] * height, 0x5A);
    return f;
}

// One bit per pixel and no colour map; a width of 20 is stored in rows of 4 bytes. Tests that need
// a map add the colours themselves.
xt::X11File x11Bitmap(uint32_t width, uint32_t height)
{
    xt::X11File f = xt::x11ZPixmap(1, 1, width, height);
    f[X11_PIXMAP_FORMAT] = XY_BITMAP;
    f[X11_VISUAL_CLASS] = 0;
    f.data = xt::counting((size_t)f[X11_BYTES_PER_LINE] * height, 0x31);
    return f;
}

xt::X11File x11Planes(uint32_t depth, uint32_t width, uint32_t height)
{
    xt::X11File f = xt::x11ZPixmap(depth, 8, width, height);
    f[X11_PIXMAP_FORMAT] = XY_PIXMAP;
    // bytes_per_line covers one plane's row, not all the planes: one bit per pixel rounded up to
    // 32 bits, so a width of 9 gives (9 + 31) / 32 * 4 = 4 bytes. The data is that row times the
    // height times the depth.
    f[X11_BYTES_PER_LINE] = (width + 31) / 32 * 4;
    // One entry for each pixel value the planes can form, 8 at depth 3.
    f.colors.resize((size_t)1 << depth, {0x1000, 0x2000, 0x3000});
    f.data = xt::counting((size_t)f[X11_BYTES_PER_LINE] * height * depth, 0x40);
    return f;
}

xt::X10File x10Bytes(uint32_t planes, uint32_t width, uint32_t height, uint32_t colours = 2)
{
    xt::X10File f = xt::x10ZFormat(planes, width, height);
    for (uint32_t i = 0; i < colours; i++)
        f.colors.push_back({(uint16_t)(i * 0x4000), 0x1200, 0x3400});
    // Rows are rounded up to 32-bit words: 7 pixels of 4 bits are 28 bits, so (28 + 31) / 32 * 4 =
    // 4 bytes.
    uint32_t row = (width * planes + 31) / 32 * 4;
    f.data = xt::counting((size_t)row * height, 0x20);
    return f;
}

xt::X10File x10Planes(uint32_t planes, uint32_t width, uint32_t height)
{
    // Passing 0 colours leaves the file without a map. The data made by x10Bytes is for packed
    // pixels and is replaced below by one word-padded row per plane: two planes 10 wide take 4
    // bytes per row each.
    xt::X10File f = x10Bytes(planes, width, height, 0);
    f[X10_PIXMAP_FORMAT] = X10_XY_FORMAT;
    f[X10_DISPLAY_TYPE] = 1;
    f.data = xt::counting((size_t)(width + 31) / 32 * 4 * height * planes, 0x60);
    return f;
}

struct NamedFile {
    const char *what;
    Bytes bytes;
    uint32_t height;
};

// One file for each kind of layout, so a test that loops over the list covers the packed, masked,
// bitmap and plane paths of both versions. The height is kept beside the bytes because the bytes
// alone do not show it.
std::vector<NamedFile> everyDecoder(uint32_t height)
{
    return {
        {"X11 8-bit with colour map", x11Bytes(6, height).bytes(), height},
        {"X11 16-bit through the masks", x11Rgb565(3, height).bytes(), height},
        {"X11 XYBitmap", x11Bitmap(20, height).bytes(), height},
        {"X11 XYPixmap", x11Planes(3, 9, height).bytes(), height},
        {"X10 Z with colour map", x10Bytes(4, 7, height).bytes(), height},
        {"X10 XY", x10Planes(2, 10, height).bytes(), height},
    };
}

// Has to run before the next reset(), which would wipe the state it looks at. The kernel's report
// is printed when something is left over.
void expectNoLeaks()
{
    EXPECT_TRUE(tk::kernel().clean()) << tk::kernel().report();
}

}  // namespace

TEST_F(LoadTest, RowFlagsMarkTheFirstAndTheLastRow)
{
    for (uint32_t height : {1u, 3u, 5u})
        for (const NamedFile &f : everyDecoder(height)) {
            SCOPED_TRACE(testing::Message() << f.what << ", height " << height);
            tk::kernel().reset();
            tk::kernel().addFile("f.xwd", f.bytes);
            tk::LoadOutcome o = tk::runLoad("f.xwd");
            ASSERT_EQ(o.status, FLT_SUCCESS);
            EXPECT_TRUE(o.protocolErrors.empty());
            ASSERT_EQ(o.rows.size(), height);
            for (uint32_t r = 0; r < height; r++) {
                // The first and last marks are independent bits on top of 0x23. Of three rows the
                // flags are 0x27, 0x23 and 0x2B; a single row is both first and last and gets
                // 0x2F, which is why height 1 is among the cases.
                uint32_t flags = 0x23u | (r == 0 ? 0x04u : 0u) | (r == height - 1 ? 0x08u : 0u);
                EXPECT_EQ(o.rows[r].flags, flags) << "row " << r;
                EXPECT_EQ(o.rows[r].index, r);
                EXPECT_EQ(o.rows[r].count, 1u);
            }
            if (height == 1)
                EXPECT_EQ(o.rows[0].flags, 0x2Fu);
            expectNoLeaks();
        }
}

// fltLoad opens its file read-only in binary mode with read permission,
// writes nothing, and seeks before it reads: a handle that does not start
// at 0 loads the same rows.
TEST_F(LoadTest, OpensReadOnlyAndSeeksBeforeReading)
{
    for (const NamedFile &f : everyDecoder(3)) {
        SCOPED_TRACE(f.what);
        tk::kernel().reset();
        tk::kernel().addFile("f.xwd", f.bytes);
        tk::LoadOutcome fresh = tk::runLoad("f.xwd");
        ASSERT_EQ(fresh.status, FLT_SUCCESS);

        tk::kernel().reset();
        tk::kernel().addFile("f.xwd", f.bytes);
        // The fresh load above is the reference. From position 37 a first read without a seek
        // would take bytes from the middle of the header.
        tk::kernel().setOpenPosition(37);
        tk::LoadOutcome o = tk::runLoad("f.xwd");
        ASSERT_EQ(o.status, FLT_SUCCESS);
        ASSERT_EQ(o.rows.size(), fresh.rows.size());
        for (size_t r = 0; r < o.rows.size(); r++)
            EXPECT_EQ(o.rows[r].bytes, fresh.rows[r].bytes) << "row " << r;
        size_t opens = 0, writes = 0;
        // The kernel's log is walked only between callsBegin and callsEnd, the calls that belong
        // to this load.
        for (size_t i = o.callsBegin; i < o.callsEnd; i++) {
            const tk::CallRecord &c = tk::kernel().calls()[i];
            writes += c.call == tk::Call::Write;
            if (c.call != tk::Call::Open)
                continue;
            opens++;
            EXPECT_EQ(c.flags, 0x8000);
            EXPECT_EQ(c.permission, 0x100);
        }
        EXPECT_EQ(opens, 1u);
        EXPECT_EQ(writes, 0u);
        EXPECT_EQ(tk::kernel().file("f.xwd"), f.bytes);
        expectNoLeaks();
    }
}

TEST_F(LoadTest, CallbackResultStopsTheRows)
{
    struct Stop {
        int32_t row, value;
    };
    // Zero, a positive value other than 1 and a negative value all have to stop the load, and the
    // status is the callback's own value, unchanged. The row that was refused has been delivered,
    // so stopping at row 2 leaves three rows. With four rows in the file, each stop comes before
    // the last one.
    for (const Stop s : {Stop{0, 0}, Stop{1, 2}, Stop{2, -9}})
        for (const NamedFile &f : everyDecoder(4)) {
            SCOPED_TRACE(testing::Message() << f.what << ", stop at " << s.row << " with " << s.value);
            tk::kernel().reset();
            tk::kernel().addFile("f.xwd", f.bytes);
            tk::LoadOptions options;
            options.stopAtRow = s.row;
            options.stopValue = s.value;
            tk::LoadOutcome o = tk::runLoad("f.xwd", options);
            EXPECT_EQ(o.status, s.value);
            EXPECT_EQ(o.rows.size(), (size_t)s.row + 1);
            expectNoLeaks();
        }
}

TEST_F(LoadTest, FileEndingInsideRowFiveDeliversRowsZeroToFour)
{
    struct Cut {
        const char *what;
        Bytes file;
        size_t dataOffset, rowBytes;
    };
    const xt::X11File x11 = x11Bytes(6, 8);
    const xt::X11File rgb = x11Rgb565(3, 8);
    const xt::X11File bitmap = x11Bitmap(20, 8);
    const xt::X10File x10 = x10Bytes(4, 7, 8);
    // The data starts after the header and the colour map: 100 + 4 * 12 = 148 for X11 entries of
    // 12 bytes, 40 + 2 * 8 = 56 for X10 entries of 8. No plane file is listed: its planes are
    // stored one after another, so a cut near the end would already take away part of row 0.
    const Cut cuts[] = {
        {"X11 8-bit", x11.bytes(), 100 + 4 * 12, 8},
        {"X11 16-bit", rgb.bytes(), 100, 8},
        {"X11 XYBitmap", bitmap.bytes(), 100, 4},
        {"X10 Z", x10.bytes(), 40 + 2 * 8, 4},
    };
    for (const Cut &c : cuts) {
        SCOPED_TRACE(c.what);
        // Both edges of the partial row are tried, one byte present and one byte missing. The X11
        // 8-bit file is cut to 148 + 5 * 8 + 1 = 189 bytes and then to 195; either way row 5 must
        // not reach the callback.
        for (size_t into : {size_t(1), c.rowBytes - 1}) {
            tk::kernel().reset();
            tk::kernel().addFile("f.xwd", Bytes(c.file.begin(), c.file.begin() + (long)(c.dataOffset + 5 * c.rowBytes + into)));
            tk::LoadOutcome o = tk::runLoad("f.xwd");
            EXPECT_EQ(o.status, FLT_ERR_READ);
            ASSERT_EQ(o.rows.size(), 5u);
            EXPECT_EQ(o.rows.back().index, 4u);
            expectNoLeaks();
        }
    }
    // An X10 file ending inside row 0 delivers nothing.
    tk::kernel().reset();
    Bytes x10File = x10.bytes();
    // Keeps the 40-byte header, the 16-byte map and three of the four bytes of row 0.
    tk::kernel().addFile("f.xwd", Bytes(x10File.begin(), x10File.begin() + 40 + 16 + 3));
    tk::LoadOutcome o = tk::runLoad("f.xwd");
    EXPECT_EQ(o.status, FLT_ERR_READ);
    EXPECT_TRUE(o.rows.empty());
    expectNoLeaks();
}

// A first load counts the blocks, then the file is loaded once for each of them with that block
// refused. New allocations in the drivers are covered without a change here, as long as they come
// before the first row.
TEST_F(LoadTest, EveryRefusedBlockEndsTheLoadBeforeAnyRow)
{
    for (const NamedFile &f : everyDecoder(3)) {
        SCOPED_TRACE(f.what);
        tk::kernel().reset();
        tk::kernel().addFile("f.xwd", f.bytes);
        uint32_t allocs = 0;
        tk::LoadOptions count;
        // Both runs clear the counts at the same point, so the n of the second run means the same
        // block as the n counted in this one.
        count.arm = [] { tk::kernel().clearCounts(); };
        ASSERT_EQ(tk::runLoad("f.xwd", count).status, FLT_SUCCESS);
        allocs = tk::kernel().count(Op::Alloc);
        ASSERT_GE(allocs, 3u) << "header, its conversion and at least one more block";
        for (uint32_t n = 1; n <= allocs; n++) {
            SCOPED_TRACE(testing::Message() << "allocation " << n << " of " << allocs);
            tk::kernel().reset();
            tk::kernel().addFile("f.xwd", f.bytes);
            tk::LoadOptions options;
            options.arm = [n] {
                tk::kernel().clearCounts();
                tk::kernel().failNth(Op::Alloc, n);
            };
            tk::LoadOutcome o = tk::runLoad("f.xwd", options);
            EXPECT_EQ(o.status, FLT_ERR_NO_MEMORY);
            EXPECT_TRUE(o.rows.empty());
            expectNoLeaks();
        }
    }
}

TEST_F(LoadTest, ColourMapAndPaletteFailuresReleaseTheColourMap)
{
    // Op::Count stands for "no operation fails": the file itself causes the error then, and nth is
    // not used.
    struct MapFailure {
        const char *what;
        Bytes file;
        Op op;
        uint32_t nth;
        FltStatus status;
    };
    // Three entries take 36 bytes here and 24 in the X10 file. The cuts at 30 and 20 bytes leave
    // two whole entries and part of the third, so the error comes when the colour map already
    // exists and has to be released.
    const Bytes x11 = x11Bytes(4, 2, 3).bytes();
    const Bytes x10 = x10Bytes(8, 4, 2, 3).bytes();
    const MapFailure cases[] = {
        {"X11 map cut short", Bytes(x11.begin(), x11.begin() + 100 + 30), Op::Count, 0, FLT_ERR_READ},
        {"X10 map cut short", Bytes(x10.begin(), x10.begin() + 40 + 20), Op::Count, 0, FLT_ERR_READ},
        {"X11 second entry read fails", x11, Op::Read, 5, FLT_ERR_READ},
        {"X10 first entry read fails", x10, Op::Read, 4, FLT_ERR_READ},
        {"X11 palette refused", x11, Op::Palette, 1, FLT_ERR_FORMAT},
        {"X10 palette refused", x10, Op::Palette, 1, FLT_ERR_FORMAT},
        {"X11 standard palette refused", [] {
             xt::X11File f = xt::x11ZPixmap(8, 8, 4, 2);
             f.data.assign(8, 0);  // the two rows: the file holds its image
             return f.bytes();
         }(), Op::Palette, 1, FLT_ERR_FORMAT},
        {"X10 without map, display type 4", [] {
             // Without a map the palette depends on the display type, and type 4 is refused as a
             // format error though no kernel call fails.
             xt::X10File f = x10Bytes(8, 4, 2, 0);
             f[X10_DISPLAY_TYPE] = 4;
             return f.bytes();
         }(), Op::Count, 0, FLT_ERR_FORMAT},
        {"X10 window_ncolors -1", [] {
             xt::X10File f = x10Bytes(8, 4, 2, 0);
             // The sizes are set by hand so that the colour count can disagree with the file.
             // 0xFFFF is -1 as a signed 16-bit number, and the load has to end with
             // FLT_ERR_NO_MEMORY, not with a format or read error.
             f.autoSizes = false;
             f[X10_HEADER_SIZE] = 40;
             f.short16(X10_WINDOW_NCOLORS) = 0xFFFF;
             return f.bytes();
         }(), Op::Count, 0, FLT_ERR_NO_MEMORY},
    };
    for (const MapFailure &c : cases) {
        SCOPED_TRACE(c.what);
        tk::kernel().reset();
        tk::kernel().addFile("f.xwd", c.file);
        tk::LoadOptions options;
        // The capture by reference is valid because the load runs inside the same pass of the
        // loop, while c still exists.
        options.arm = [&c] {
            tk::kernel().clearCounts();
            if (c.op != Op::Count)
                tk::kernel().failNth(c.op, c.nth);
        };
        tk::LoadOutcome o = tk::runLoad("f.xwd", options);
        EXPECT_EQ(o.status, c.status);
        EXPECT_TRUE(o.rows.empty());
        // The palette may be attached only after the map has been read and the palette built;
        // otherwise the host's bitmap would be left with a palette from a failed load.
        EXPECT_TRUE(tk::kernel().setPaletteCalls().empty()) << "no palette attached";
        expectNoLeaks();
    }
}

TEST_F(LoadTest, RowsAreAtLeastTheHostRowLongAndZeroPadded)
{
    struct Short {
        const char *what;
        xt::X11File file;
        uint32_t storedBytes, hostBytes;
    };
    // Works on its own copy of the file and rebuilds the data for the new row length. The pad
    // changes too, so that the row stays a multiple of it: 10 bytes with a pad of 8 bits, 2 bytes
    // with 16. Counting from 0x81 keeps the stored bytes non-zero, so they cannot be taken for
    // padding.
    auto narrow = [](xt::X11File f, uint32_t bytesPerLine, uint32_t pad) {
        f[X11_BYTES_PER_LINE] = bytesPerLine;
        f[X11_BITMAP_PAD] = pad;
        f.data = xt::counting((size_t)bytesPerLine * f[X11_PIXMAP_HEIGHT], 0x81);
        return f;
    };
    // The host's row is the pixel bits rounded up to four bytes: 10 bytes become 12, 9 bits become
    // 4 bytes and 5 bytes become 8. Each stored row is shorter than that.
    const Short cases[] = {
        {"8-bit, width 10", narrow(xt::x11ZPixmap(8, 8, 10, 3), 10, 8), 10, 12},
        {"1-bit, width 9", narrow(xt::x11ZPixmap(1, 1, 9, 3), 2, 16), 2, 4},
        {"XYBitmap, width 9", narrow(x11Bitmap(9, 3), 2, 8), 2, 4},
        {"4-bit, width 3", narrow(xt::x11ZPixmap(4, 4, 3, 3), 2, 8), 2, 4},
        {"8-bit, width 5", narrow(xt::x11ZPixmap(8, 8, 5, 2), 5, 8), 5, 8},
    };
    for (const Short &c : cases) {
        SCOPED_TRACE(c.what);
        tk::kernel().reset();
        tk::kernel().addFile("f.xwd", c.file.bytes());
        tk::LoadOutcome o = tk::runLoad("f.xwd");
        ASSERT_EQ(o.status, FLT_SUCCESS);
        ASSERT_EQ(o.rowBytes, c.hostBytes);
        ASSERT_EQ(o.rows.size(), (size_t)c.file[X11_PIXMAP_HEIGHT]);
        for (size_t r = 0; r < o.rows.size(); r++) {
            const Bytes &row = o.rows[r].bytes;
            // Stored rows lie storedBytes apart in the file, not hostBytes: row 1 of the first
            // case is bytes 10 to 19 of the data. Stepping by the host's length would shift every
            // row after the first.
            EXPECT_EQ(Bytes(row.begin(), row.begin() + c.storedBytes),
                      Bytes(c.file.data.begin() + (long)(r * c.storedBytes),
                            c.file.data.begin() + (long)((r + 1) * c.storedBytes)))
                << "row " << r;
            // The rest of the host's row must be zero, in the first case two bytes, and must not
            // show bytes of the next stored row or of an earlier one.
            EXPECT_EQ(Bytes(row.begin() + c.storedBytes, row.end()), Bytes(c.hostBytes - c.storedBytes, 0))
                << "row " << r;
        }
        expectNoLeaks();
    }
}

TEST_F(LoadTest, WidePixelsArriveAsBlueGreenRedZero)
{
    xt::X11File rgb = x11Rgb565(3, 1);
    // The pixels are 0xF800, 0x07E0 and 0x001F, pure red, green and blue. Full 5-bit and 6-bit
    // values must both widen to 255. The two 0xEE bytes pad the row and must not turn up as a
    // pixel.
    rgb.data = {0xF8, 0x00, 0x07, 0xE0, 0x00, 0x1F, 0xEE, 0xEE};
    xt::X11File msb = xt::x11ZPixmap(24, 32, 2, 1);
    msb[X11_BYTE_ORDER] = 1;
    // 0xAA and 0xBB lie outside the 24 bits of colour and have to arrive as 0.
    msb.data = {0xAA, 0x11, 0x22, 0x33, 0xBB, 0x44, 0x55, 0x66};
    xt::X11File packed = xt::x11ZPixmap(24, 24, 2, 1);
    packed[X11_BYTE_ORDER] = 1;
    // The same colours in three bytes each, with two bytes to fill the row to 8, so both 24-bit
    // cases expect the same result.
    packed.data = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0, 0};
    struct Wide {
        const char *what;
        // A reference, so the files above must be complete before the loop calls bytes() and must
        // outlive the table.
        const xt::X11File &file;
        Bytes row;
    };
    const Wide cases[] = {
        {"565", rgb, {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0}},
        {"32-bit MSBFirst", msb, {0x33, 0x22, 0x11, 0, 0x66, 0x55, 0x44, 0}},
        {"24-bit MSBFirst", packed, {0x33, 0x22, 0x11, 0, 0x66, 0x55, 0x44, 0}},
    };
    for (const Wide &c : cases) {
        SCOPED_TRACE(c.what);
        tk::kernel().reset();
        tk::kernel().addFile("f.xwd", c.file.bytes());
        tk::LoadOutcome o = tk::runLoad("f.xwd");
        ASSERT_EQ(o.status, FLT_SUCCESS);
        EXPECT_EQ(o.info.bitsPerPixel, 32u);
        ASSERT_EQ(o.rows.size(), 1u);
        EXPECT_EQ(o.rows[0].bytes, c.row);
        // Attaching is expected even without a palette: one call with a null pointer.
        EXPECT_TRUE(tk::kernel().setPaletteCalls().size() == 1 && tk::kernel().setPaletteCalls()[0].palette == nullptr)
            << "no palette above 8 bits";
        expectNoLeaks();
    }
}

TEST_F(LoadTest, PlaneRowsAreBytesPerLineApartAndTheFirstIsTheTopBit)
{
    // Depth 2, width 8, height 2: plane 0 holds the most significant bit.
    // Row 0: plane 0 F0, plane 1 CC -> pixels 3 3 2 2 1 1 0 0.
    // Row 1: plane 0 0F, plane 1 33 -> pixels 0 0 1 1 2 2 3 3.
    const Bytes expectedRows[2] = {{0xFA, 0x50}, {0x05, 0xAF}};
    struct PlaneCase {
        const char *what;
        uint32_t bytesPerLine, pad, bitOrder;
    };
    // The distance between plane rows comes from bytes_per_line, not from the width: 8 pixels need
    // one byte, yet the rows are 1, 4, 3 or 2 bytes apart. Plane 1 starts after the two rows of
    // plane 0, at 2 * bytesPerLine.
    const PlaneCase cases[] = {
        {"rows of one byte", 1, 8, 1},
        {"rows of four bytes", 4, 32, 1},
        {"rows of three bytes", 3, 8, 1},
        {"LSBFirst bits", 2, 16, 0},
    };
    for (const PlaneCase &c : cases) {
        SCOPED_TRACE(c.what);
        tk::kernel().reset();
        xt::X11File f = xt::x11ZPixmap(2, 8, 8, 2);
        f[X11_PIXMAP_FORMAT] = XY_PIXMAP;
        f[X11_BYTES_PER_LINE] = c.bytesPerLine;
        f[X11_BITMAP_PAD] = c.pad;
        f[X11_BITMAP_BIT_ORDER] = c.bitOrder;
        // The byte order follows the bit order, so the 16-bit case tests the order of bits alone,
        // without a swap of bytes within a unit.
        f[X11_BYTE_ORDER] = c.bitOrder;
        f.colors.resize(4, {0, 0, 0});
        const uint8_t planeRows[4] = {0xF0, 0x0F, 0xCC, 0x33};  // plane 0 rows 0, 1; plane 1 rows 0, 1
        for (uint8_t v : planeRows) {
            // Mirrors the byte, bit k moving to bit 7 - k, so 0xCC becomes 0x33. Stored in an
            // LSBFirst file it stands for the same pixels, and all four cases can share
            // expectedRows.
            uint8_t reversed = 0;
            for (int k = 0; k < 8; k++)
                if (v & (1 << k))
                    reversed |= (uint8_t)(0x80 >> k);
            f.data.push_back(c.bitOrder ? v : reversed);
            for (uint32_t pad = 1; pad < c.bytesPerLine; pad++)
                f.data.push_back(0xA5);  // padding of the plane row
        }
        tk::kernel().addFile("f.xwd", f.bytes());
        tk::LoadOutcome o = tk::runLoad("f.xwd");
        ASSERT_EQ(o.status, FLT_SUCCESS);
        ASSERT_EQ(o.rows.size(), 2u);
        // The eight pixels are the first two bytes; past the width the
        // merged row holds what the plane rows' padding gives.
        for (int r = 0; r < 2; r++) {
            ASSERT_EQ(o.rows[r].bytes.size(), 4u);
            // Two bits per pixel, the leftmost pixel in the top bits: 3 3 2 2 is 11 11 10 10 =
            // 0xFA and 1 1 0 0 is 01 01 00 00 = 0x50. With the planes taken in the opposite order,
            // the 2s and 1s would change places.
            EXPECT_EQ(Bytes(o.rows[r].bytes.begin(), o.rows[r].bytes.begin() + 2), expectedRows[r]) << "row " << r;
        }
        expectNoLeaks();
    }
}

TEST_F(LoadTest, X10PlaneRowsArePaddedToWordsAndTheFirstIsTheTopBit)
{
    // The same two rows as an X10 XY file: plane rows of four bytes.
    xt::X10File f = x10Planes(2, 8, 2);
    f.data.clear();
    // Each plane row is one byte of pixels and three of padding, in the order plane 0 rows 0 and
    // 1, then plane 1 rows 0 and 1. An X10 header has no bytes_per_line to read this from, so the
    // distance of four has to come from the width.
    for (uint8_t v : {0xF0, 0x0F, 0xCC, 0x33})
        f.data.insert(f.data.end(), {v, 0xA5, 0xA5, 0xA5});
    tk::kernel().addFile("f.xwd", f.bytes());
    tk::LoadOutcome o = tk::runLoad("f.xwd");
    ASSERT_EQ(o.status, FLT_SUCCESS);
    EXPECT_EQ(o.info.bitsPerPixel, 2u);
    ASSERT_EQ(o.rows.size(), 2u);
    EXPECT_EQ(Bytes(o.rows[0].bytes.begin(), o.rows[0].bytes.begin() + 2), Bytes({0xFA, 0x50}));
    EXPECT_EQ(Bytes(o.rows[1].bytes.begin(), o.rows[1].bytes.begin() + 2), Bytes({0x05, 0xAF}));
    expectNoLeaks();
}

TEST_F(LoadTest, LayoutsTheDecodersCannotReadAreRefusedBeforeAnyRow)
{
    // Changes one field in a copy, so every case differs from a loadable file by just the value
    // under test. Depth 33 needs two calls, because bits_per_pixel goes up to 32 with it.
    auto with = [](xt::X11File f, uint32_t offset, uint32_t value) {
        f[offset] = value;
        return f;
    };
    const xt::X11File z8 = x11Bytes(10, 2, 0);
    const xt::X11File bitmap = x11Bitmap(16, 2);
    const xt::X11File planes = x11Planes(2, 9, 2);
    // The header size alone still fits, but one map entry of 12 bytes puts the data at 0x7FFFFFF9
    // + 12 = 0x80000005. Adding as signed 32-bit numbers would overflow instead of showing a value
    // that is too large.
    xt::X11File farData = z8;
    farData.autoSizes = false;
    farData[X11_HEADER_SIZE] = 0x7FFFFFF9;
    farData[X11_NCOLORS] = 1;
    // Here the data starts within range and only later planes leave it: a plane takes 0x1000 *
    // 0x20000 = 0x20000000 bytes, and eight of them make 0x100000000, which wraps to 0 in 32 bits.
    // The data can stay empty because the refusal comes from the header.
    xt::X11File farPlanes = x11Planes(8, 32, 0x1000);
    farPlanes.data.clear();
    farPlanes[X11_BYTES_PER_LINE] = 0x20000;
    // Deep pixels nothing in the file colours: no masks, no colour map.
    auto deep = [](uint32_t format, uint32_t visual, uint32_t depth, uint32_t bpp) {
        // An XYPixmap file ignores bpp, as x11Planes sets its own value.
        xt::X11File f = format == XY_PIXMAP ? x11Planes(depth, 9, 2) : xt::x11ZPixmap(depth, bpp, 9, 2);
        f[X11_VISUAL_CLASS] = visual;
        f[X11_RED_MASK] = f[X11_GREEN_MASK] = f[X11_BLUE_MASK] = 0;
        f.colors.clear();
        if (format == Z_PIXMAP)
            f.data.assign((size_t)f[X11_BYTES_PER_LINE] * 2, 0x5A);
        return f.bytes();
    };
    struct Refusal {
        const char *what;
        Bytes file;
    };
    // The short rows are one byte under the need: 9 for ten 8-bit pixels, and 1 for 16 or 9 pixels
    // of one bit, which take 2. In a plane file the width is checked against one plane's row, so
    // the depth does not enter into it.
    const Refusal cases[] = {
        {"bits_per_pixel 12", with(z8, X11_BITS_PER_PIXEL, 12).bytes()},
        {"bits_per_pixel 2", with(z8, X11_BITS_PER_PIXEL, 2).bytes()},
        {"bits_per_pixel below depth", with(z8, X11_BITS_PER_PIXEL, 4).bytes()},
        {"depth 0", with(z8, X11_PIXMAP_DEPTH, 0).bytes()},
        {"depth 33", with(with(z8, X11_PIXMAP_DEPTH, 33), X11_BITS_PER_PIXEL, 32).bytes()},
        {"XYBitmap depth 2", with(bitmap, X11_PIXMAP_DEPTH, 2).bytes()},
        {"XYPixmap depth 0", with(planes, X11_PIXMAP_DEPTH, 0).bytes()},
        {"bytes_per_line short of the width", with(z8, X11_BYTES_PER_LINE, 9).bytes()},
        {"XYBitmap bytes_per_line short", with(bitmap, X11_BYTES_PER_LINE, 1).bytes()},
        {"XYPixmap bytes_per_line short", with(planes, X11_BYTES_PER_LINE, 1).bytes()},
        {"data beyond 0x7FFFFFFF", farData.bytes()},
        {"last plane row beyond 0x7FFFFFFF", farPlanes.bytes()},
        {"TrueColor depth 24 without masks or colour map", deep(Z_PIXMAP, TRUE_COLOR, 24, 32)},
        {"DirectColor depth 16 without masks or colour map", deep(Z_PIXMAP, DIRECT_COLOR, 16, 16)},
        {"XYPixmap TrueColor depth 12 without masks or colour map", deep(XY_PIXMAP, TRUE_COLOR, 12, 1)},
        {"PseudoColor depth 12 without a colour map", deep(Z_PIXMAP, PSEUDO_COLOR, 12, 16)},
        {"XYPixmap StaticColor depth 16 without a colour map", deep(XY_PIXMAP, STATIC_COLOR, 16, 1)},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.what);
        tk::kernel().reset();
        tk::kernel().addFile("f.xwd", c.file);
        tk::LoadOutcome o = tk::runLoad("f.xwd");
        EXPECT_EQ(o.status, FLT_ERR_FORMAT);
        EXPECT_TRUE(o.rows.empty());
        EXPECT_TRUE(tk::kernel().setPaletteCalls().empty());
        // Decided from the header alone: fltLoad's header and its
        // conversion block are all it obtains, and nothing past the header
        // is read.
        size_t allocs = 0, readsPastHeader = 0;
        for (size_t i = o.callsBegin; i < o.callsEnd; i++) {
            const tk::CallRecord &r = tk::kernel().calls()[i];
            allocs += r.call == tk::Call::Alloc;
            // A position of 100 is the first byte after the X11 header, where the colour map or
            // the data would begin.
            readsPastHeader += r.call == tk::Call::Read && r.position >= 100u;
        }
        EXPECT_EQ(allocs, 2u);
        EXPECT_EQ(readsPastHeader, 0u);
        expectNoLeaks();
    }

    // X10: the image data, or a plane row, beyond the seek range.
    xt::X10File x10 = x10Bytes(8, 4, 2, 0);
    x10.autoSizes = false;
    x10[X10_HEADER_SIZE] = 0x7FFFFFF0;
    x10.short16(X10_WINDOW_NCOLORS) = 2;
    // A plane row is 0x100000 / 8 = 0x20000 bytes and a plane 0x20000000, so the fifth of the
    // eight planes already starts beyond 0x7FFFFFFF.
    xt::X10File x10Planes8 = xt::x10ZFormat(8, 0x100000, 0x1000);
    x10Planes8[X10_PIXMAP_FORMAT] = X10_XY_FORMAT;
    x10Planes8[X10_DISPLAY_TYPE] = 1;
    for (const Bytes &file : {x10.bytes(), x10Planes8.bytes()}) {
        tk::kernel().reset();
        tk::kernel().addFile("f.xwd", file);
        tk::LoadOutcome o = tk::runLoad("f.xwd");
        EXPECT_EQ(o.status, FLT_ERR_FORMAT);
        EXPECT_TRUE(o.rows.empty());
        EXPECT_TRUE(tk::kernel().setPaletteCalls().empty());
        expectNoLeaks();
    }
}

TEST_F(LoadTest, PaletteIsAttachedWithTheCountTheBuilderGave)
{
    xt::X10File x10Standard = x10Bytes(4, 7, 2, 0);
    xt::X11File bitmapWithMap = x11Bitmap(16, 2);
    bitmapWithMap.colors.resize(2, {0xFFFF, 0, 0});
    struct Attached {
        const char *what;
        Bytes file;
        bool palette;
        int32_t count;
    };
    // The count does not always match the file's map: an X11 8-bit file with 3 entries attaches
    // 256, while X10 passes on its own 3. Without a map, X10 with 4 planes gets the standard 1 <<
    // 4 = 16. The 16-bit file has a null palette and a count of 0.
    const Attached cases[] = {
        {"X11 8-bit with a colour map", x11Bytes(4, 2, 3).bytes(), true, 256},
        {"X11 16-bit", x11Rgb565(3, 2).bytes(), false, 0},
        {"X11 XYBitmap with a colour map", bitmapWithMap.bytes(), true, 2},
        {"X10 with its colour map", x10Bytes(4, 7, 2, 3).bytes(), true, 3},
        {"X10 standard palette", x10Standard.bytes(), true, 16},
    };
    for (const Attached &c : cases) {
        SCOPED_TRACE(c.what);
        tk::kernel().reset();
        tk::kernel().addFile("f.xwd", c.file);
        tk::LoadOutcome o = tk::runLoad("f.xwd");
        ASSERT_EQ(o.status, FLT_SUCCESS);
        // One call in every case, also when there is no palette, so a second attachment during a
        // load would show up here.
        ASSERT_EQ(tk::kernel().setPaletteCalls().size(), 1u);
        const tk::SetPaletteCall &call = tk::kernel().setPaletteCalls()[0];
        EXPECT_EQ(call.bitmap, (void *)tk::harnessBitmap);
        EXPECT_EQ(call.palette != nullptr, c.palette);
        EXPECT_EQ(call.count, c.count);
        expectNoLeaks();
    }
}

// Bitmap data in units of 24 bits, which cannot be reversed. Where the
// byte and bit orders agree none is needed; with LSBFirst bytes and
// MSBFirst bits the bytes are taken as stored, as before units were
// swapped by the orders' disagreement: both load as the same file with
// 8-bit units. MSBFirst bytes with LSBFirst bits are refused from the
// header, before a palette is attached or a block obtained.
TEST_F(LoadTest, UnitsOfTwentyFourBitsLoadAsStoredUnlessMsbFirstBytesNeedThemReversed)
{
    xt::X11File z1 = xt::x11ZPixmap(1, 1, 16, 3);
    z1.data = xt::counting(12, 0x0F);
    xt::X11File planes = x11Planes(2, 16, 3);
    xt::X11File bitmap = x11Bitmap(16, 3);
    // The files are changed in place, but each pass sets both orders and the unit again before
    // loading, so nothing carries over from the pass before.
    for (xt::X11File *f : {&z1, &planes, &bitmap}) {
        for (uint32_t byteOrder : {0u, 1u}) {
            for (uint32_t bitOrder : {0u, 1u}) {
                SCOPED_TRACE(testing::Message() << "format " << (*f)[X11_PIXMAP_FORMAT] << ", byte order "
                                                << byteOrder << ", bit order " << bitOrder);
                (*f)[X11_BYTE_ORDER] = byteOrder;
                (*f)[X11_BITMAP_BIT_ORDER] = bitOrder;
                (*f)[X11_BITMAP_UNIT] = 8;
                tk::kernel().reset();
                tk::kernel().addFile("f.xwd", f->bytes());
                // With units of one byte there are no bytes to swap, which makes this load the
                // reference for the 24-bit one. Its rows are still at hand after the kernel is
                // reset for the second load.
                tk::LoadOutcome units8 = tk::runLoad("f.xwd");
                ASSERT_EQ(units8.status, FLT_SUCCESS);

                (*f)[X11_BITMAP_UNIT] = 24;
                tk::kernel().reset();
                tk::kernel().addFile("f.xwd", f->bytes());
                tk::LoadOutcome o = tk::runLoad("f.xwd");
                // The only one of the four combinations that is refused; the other three have to
                // match the reference row by row.
                if (byteOrder == 1 && bitOrder == 0) {
                    EXPECT_EQ(o.status, FLT_ERR_FORMAT);
                    EXPECT_TRUE(o.rows.empty());
                    EXPECT_TRUE(tk::kernel().setPaletteCalls().empty()) << "a palette attached before the refusal";
                    size_t allocs = 0;
                    for (size_t i = o.callsBegin; i < o.callsEnd; i++)
                        allocs += tk::kernel().calls()[i].call == tk::Call::Alloc;
                    EXPECT_EQ(allocs, 2u) << "blocks beyond fltLoad's header and its conversion";
                } else {
                    ASSERT_EQ(o.status, FLT_SUCCESS);
                    ASSERT_EQ(o.rows.size(), 3u);
                    for (size_t r = 0; r < 3; r++)
                        EXPECT_EQ(o.rows[r].bytes, units8.rows[r].bytes) << "row " << r;
                }
                expectNoLeaks();
            }
        }
    }
}
