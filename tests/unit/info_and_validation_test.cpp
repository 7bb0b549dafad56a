// The acceptance rules of a header, the FileInfo records fltInfo fills,
// and every early exit of fltInfo and fltLoad under injected failures.
#include <gtest/gtest.h>

#include <functional>

#include "module/xwd/validate_header.h"
#include "module/entry/filter_api.h"
#include "module/kernel/zelkorn.h"
#include "load_harness.h"
#include "test_kernel.h"
#include "tests/support/xwd_file_builder.h"

using tk::Op;
using xt::Bytes;

namespace {

// Tests a header's way from raw bytes to an accepted picture or an error code. validate runs
// validateHeader alone on a file in the test kernel, and the rule tables change one field at a
// time in a header that otherwise passes. The later tests go through runInfo and runLoad,
// comparing the whole information record byte by byte and making one chosen kernel call fail.
// Kernel state is shared, so loops reset it before each case, and TearDown checks what the last
// case left behind.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override { tk::kernel().reset(); }
    void TearDown() override { EXPECT_TRUE(tk::kernel().clean()) << tk::kernel().report(); }
};

// Gives validateHeader a handle at the start of the file and a buffer owned by the test. The
// handle is closed on success and failure alike, since one left open would make the fixture's
// final check fail.
FltStatus validate(const Bytes &file, uint32_t size)
{
    tk::kernel().addFile("v.xwd", file);
    int32_t h = krnOpen("v.xwd", KRN_OPEN_READ_FLAGS, KRN_PERM_READ);
    std::vector<uint8_t> buffer(size + 4);
    FltStatus s = validateHeader(buffer.data(), size, h);
    krnClose(h);
    return s;
}

// The smallest header the X11 rules accept. With autoSizes off the header size is set by hand, so
// a table row can store a wrong one, such as 99.
xt::X11File validX11()
{
    xt::X11File f = xt::x11ZPixmap(8, 8, 4, 2);
    f.autoSizes = false;
    f[X11_HEADER_SIZE] = 100;
    return f;
}

// The X10 counterpart, with 8 planes and a header size of 40, both exactly at the limit of what
// the rules allow.
xt::X10File validX10()
{
    xt::X10File f = xt::x10ZFormat(8, 4, 2);
    f.autoSizes = false;
    f[X10_HEADER_SIZE] = 40;
    return f;
}

}  // namespace

TEST_F(FileTest, X11AcceptanceRules)
{
    struct Rule {
        uint32_t offset, value;
        FltStatus status;
    };
    // Limits are tested on both sides: 65536 colours pass and 65537 do not, and a pad of 8 or 16
    // passes while 24 and 64 fail. A header size of 0xFFFFFFFF passes because only a minimum is
    // checked. Width 0x80000000 passes too, although the X10 rules refuse sizes with the top bit
    // set.
    const Rule rules[] = {
        {X11_HEADER_SIZE, 99, FLT_ERR_FORMAT},       {X11_HEADER_SIZE, 100, FLT_SUCCESS},
        {X11_HEADER_SIZE, 0xFFFFFFFF, FLT_SUCCESS},  {X11_FILE_VERSION, 6, FLT_ERR_FORMAT},
        {X11_BYTES_PER_LINE, 0, FLT_ERR_FORMAT},     {X11_PIXMAP_WIDTH, 0, FLT_ERR_FORMAT},
        {X11_PIXMAP_WIDTH, 0x80000000, FLT_SUCCESS}, {X11_PIXMAP_HEIGHT, 0, FLT_ERR_FORMAT},
        {X11_NCOLORS, 256, FLT_SUCCESS},             {X11_NCOLORS, 257, FLT_SUCCESS},
        {X11_NCOLORS, 65536, FLT_SUCCESS},           {X11_NCOLORS, 65537, FLT_ERR_FORMAT},
        {X11_NCOLORS, 0xFFFFFFFF, FLT_ERR_FORMAT},   {X11_BITMAP_PAD, 8, FLT_SUCCESS},
        {X11_BITMAP_PAD, 16, FLT_SUCCESS},           {X11_BITMAP_PAD, 24, FLT_ERR_FORMAT},
        {X11_BITMAP_PAD, 64, FLT_ERR_FORMAT},        {X11_PIXMAP_FORMAT, 0, FLT_SUCCESS},
        {X11_PIXMAP_FORMAT, 1, FLT_SUCCESS},         {X11_PIXMAP_FORMAT, 3, FLT_ERR_FORMAT},
        // Left to the decoders: no rule on these.
        {X11_PIXMAP_DEPTH, 99, FLT_SUCCESS},         {X11_BITS_PER_PIXEL, 7, FLT_SUCCESS},
        {X11_BITMAP_UNIT, 5, FLT_SUCCESS},           {X11_BYTE_ORDER, 9, FLT_SUCCESS},
        {X11_VISUAL_CLASS, 17, FLT_SUCCESS},         {X11_COLORMAP_ENTRIES, 0xFFFFFFFF, FLT_SUCCESS},
    };
    for (const Rule &r : rules) {
        tk::kernel().reset();
        xt::X11File f = validX11();
        f[r.offset] = r.value;
        EXPECT_EQ(validate(f.bytes(), 100), r.status) << "field at " << r.offset << " = " << r.value;
    }
}

TEST_F(FileTest, X10AcceptanceRules)
{
    struct Rule {
        uint32_t offset;
        bool sixteen;
        uint32_t value;
        FltStatus status;
    };
    // Planes must lie between 1 and 8. Sizes with the top bit set, such as height 0x80000000, are
    // refused just as 0 is. For the 16-bit colour count 256 passes and 257 fails, yet 0xFFFF
    // passes, so the accepted values do not form a single range from 0.
    const Rule rules[] = {
        {X10_HEADER_SIZE, false, 39, FLT_ERR_FORMAT},       {X10_HEADER_SIZE, false, 40, FLT_SUCCESS},
        {X10_FILE_VERSION, false, 7, FLT_ERR_FORMAT},       {X10_DISPLAY_PLANES, false, 8, FLT_SUCCESS},
        {X10_DISPLAY_PLANES, false, 9, FLT_ERR_FORMAT},     {X10_DISPLAY_PLANES, false, 1, FLT_SUCCESS},
        {X10_DISPLAY_PLANES, false, 0, FLT_ERR_FORMAT},     {X10_DISPLAY_PLANES, false, 0xFFFFFFFF, FLT_ERR_FORMAT},
        {X10_PIXMAP_WIDTH, false, 0, FLT_ERR_FORMAT},       {X10_PIXMAP_WIDTH, false, 0xFFFFFFFF, FLT_ERR_FORMAT},
        {X10_PIXMAP_HEIGHT, false, 0, FLT_ERR_FORMAT},      {X10_PIXMAP_HEIGHT, false, 0x80000000, FLT_ERR_FORMAT},
        {X10_WINDOW_NCOLORS, true, 256, FLT_SUCCESS},       {X10_WINDOW_NCOLORS, true, 257, FLT_ERR_FORMAT},
        {X10_WINDOW_NCOLORS, true, 0xFFFF, FLT_SUCCESS},    {X10_PIXMAP_FORMAT, false, 0, FLT_SUCCESS},
        {X10_PIXMAP_FORMAT, false, 2, FLT_ERR_FORMAT},      {X10_DISPLAY_TYPE, false, 77, FLT_SUCCESS},
    };
    for (const Rule &r : rules) {
        tk::kernel().reset();
        xt::X10File f = validX10();
        // The colour count is a 16-bit field in the X10 header and needs the builder's short
        // accessor; the other fields here are 32 bits wide.
        if (r.sixteen)
            f.short16(r.offset) = (uint16_t)r.value;
        else
            f[r.offset] = r.value;
        EXPECT_EQ(validate(f.bytes(), 40), r.status) << "field at " << r.offset << " = " << r.value;
    }
}

// A writer that stores the header and colour map least significant byte
// first makes no XWD file: fltInfo and fltLoad refuse it at the probe,
// while the same picture stored the usual way loads.
TEST_F(FileTest, HeadersStoredLeastSignificantByteFirstAreRefused)
{
    const std::vector<xt::Rgb16> colors = {{0, 0, 0}, {0xFFFF, 0, 0}, {0, 0xFFFF, 0}, {0, 0, 0xFFFF}};
    const Bytes pixels = {0, 1, 2, 3, 3, 2, 1, 0};
    xt::X11File x11 = xt::x11ZPixmap(8, 8, 4, 2);
    xt::X10File x10 = xt::x10ZFormat(8, 4, 2);
    x11.colors = x10.colors = colors;
    x11.data = x10.data = pixels;
    // Only the byte order of the stored header and colour map differs between the two passes, so a
    // refusal in the second can come from nothing else. The first pass must deliver both rows of
    // the 4 by 2 picture.
    for (bool lsbFirst : {false, true}) {
        x11.lsbFirst = x10.lsbFirst = lsbFirst;
        const std::pair<const char *, Bytes> files[] = {{"X11", x11.bytes()}, {"X10", x10.bytes()}};
        for (const auto &file : files) {
            SCOPED_TRACE(std::string(file.first) + (lsbFirst ? ", least significant byte first" : ", as stored by X"));
            tk::kernel().reset();
            tk::kernel().addFile("order.xwd", file.second);
            tk::LoadOutcome o = tk::runLoad("order.xwd");
            EXPECT_EQ(o.info.status, lsbFirst ? FLT_ERR_FORMAT : FLT_SUCCESS);
            EXPECT_EQ(o.status, lsbFirst ? FLT_ERR_FORMAT : FLT_SUCCESS);
            EXPECT_EQ(o.rows.size(), lsbFirst ? 0u : 2u);
        }
    }
}

TEST_F(FileTest, ValidationReadsAndConvertsBeforeTheRules)
{
    Bytes good = validX11().bytes();
    // One byte short of the 100 requested is a read error, not a format error: the rules never see
    // a partly filled header.
    EXPECT_EQ(validate(Bytes(good.begin(), good.begin() + 99), 100), FLT_ERR_READ);
    tk::kernel().reset();
    // The header buffer is the test's own vector, so the first kernel allocation is the block used
    // for the byte order conversion.
    tk::kernel().failNth(Op::Alloc, 1);
    EXPECT_EQ(validate(good, 100), FLT_ERR_NO_MEMORY);
    tk::kernel().reset();
    // The file is good, but a caller that passes only 64 bytes for the header gets a format error.
    EXPECT_EQ(validate(good, 64), FLT_ERR_FORMAT);
    Bytes x10 = validX10().bytes();
    tk::kernel().reset();
    EXPECT_EQ(validate(Bytes(x10.begin(), x10.begin() + 39), 40), FLT_ERR_READ);
}

namespace {

struct InfoCase {
    const char *what;
    Bytes file;
    uint32_t format, width, height, bitsPerPixel, imageSize;
};

// bytesPerLine is stored as given, even where it does not suit the width, because the reported
// size must not follow it: depth 8, width 10 and 100 bytes per line still give 12 * 5 = 60 bytes.
Bytes x11Info(uint32_t depth, uint32_t width, uint32_t height, uint32_t bytesPerLine)
{
    xt::X11File f = xt::x11ZPixmap(depth, depth <= 8 ? 8 : 32, width, height);
    f[X11_BYTES_PER_LINE] = bytesPerLine;
    return f.bytes();
}

Bytes x10Info(uint32_t planes, uint32_t width, uint32_t height)
{
    return xt::x10ZFormat(planes, width, height).bytes();
}

// Rows as delivered times the height; a size beyond 32 bits is reported as
// 0xFFFFFFFF, never wrapped.
uint32_t paddedTimesHeight(uint64_t width, uint64_t bits, uint32_t height)
{
    // The 64-bit width keeps the product from wrapping before the comparison. For 33 pixels of 1
    // bit and 3 rows: (33 + 31) >> 5 is 2 words, or 8 bytes a row, 24 in all.
    uint64_t size = ((width * bits + 31) >> 5) * 4 * height;
    return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)size;
}

}  // namespace

TEST_F(FileTest, InfoRecordsByVariantWhereverTheHandleStands)
{
    // X11 depths above 8 are reported as 32 bits, since that is how their rows are delivered; the
    // shallower ones and X10 keep their own depth. At depth 4, 9 pixels take 36 bits, padded to 8
    // bytes, and two rows make 16. Width 0 and 12 X10 planes succeed here although validateHeader
    // refuses them, so fltInfo reports a header without applying those rules.
    const InfoCase cases[] = {
        {"X11 depth 24", x11Info(24, 25, 5, 100), FORMAT_XWD_X11, 25, 5, 32, 500},
        {"X11 depth 16 packed", x11Info(16, 10, 3, 20), FORMAT_XWD_X11, 10, 3, 32, 120},
        {"X11 depth 12", x11Info(12, 3, 1, 8), FORMAT_XWD_X11, 3, 1, 32, 12},
        {"X11 depth 8", x11Info(8, 10, 5, 100), FORMAT_XWD_X11, 10, 5, 8, 60},
        {"X11 depth 4", x11Info(4, 9, 2, 8), FORMAT_XWD_X11, 9, 2, 4, 16},
        {"X11 depth 1", x11Info(1, 33, 3, 8), FORMAT_XWD_X11, 33, 3, 1, 24},
        {"X11 depth 0", x11Info(0, 33, 3, 8), FORMAT_XWD_X11, 33, 3, 0, 0},
        {"X11 width 0", x11Info(8, 0, 3, 8), FORMAT_XWD_X11, 0, 3, 8, 0},
        {"X11 size beyond 32 bits", x11Info(24, 0xFFFFFFFF, 0x10000, 8), FORMAT_XWD_X11, 0xFFFFFFFF, 0x10000, 32,
         paddedTimesHeight(0xFFFFFFFF, 32, 0x10000)},
        // The edge: 2^32 - 2^16 bytes fit; 2^32 (which wraps to 0) and more do not.
        {"X11 depth 24 just fits", x11Info(24, 0x4000, 0xFFFF, 8), FORMAT_XWD_X11, 0x4000, 0xFFFF, 32, 0xFFFF0000u},
        {"X11 depth 24 65536 x 65536", x11Info(24, 0x10000, 0x10000, 8), FORMAT_XWD_X11, 0x10000, 0x10000, 32,
         0xFFFFFFFFu},
        {"X11 depth 8 65537 x 65536", x11Info(8, 0x10001, 0x10000, 8), FORMAT_XWD_X11, 0x10001, 0x10000, 8,
         0xFFFFFFFFu},
        {"X11 depth 8 65536 x 65535", x11Info(8, 0x10000, 0xFFFF, 8), FORMAT_XWD_X11, 0x10000, 0xFFFF, 8,
         0xFFFF0000u},
        {"X10 1 plane", x10Info(1, 100, 10), FORMAT_XWD_X10, 100, 10, 1, 160},
        {"X10 8 planes narrow", x10Info(8, 3, 2), FORMAT_XWD_X10, 3, 2, 8, 8},
        {"X10 8 planes", x10Info(8, 12, 3), FORMAT_XWD_X10, 12, 3, 8, 36},
        {"X10 12 planes", x10Info(12, 5, 2), FORMAT_XWD_X10, 5, 2, 12, 16},
        {"X10 size beyond 32 bits", x10Info(8, 0x7FFFFFFF, 0x7FFFFFFF), FORMAT_XWD_X10, 0x7FFFFFFF, 0x7FFFFFFF, 8,
         paddedTimesHeight(0x7FFFFFFF, 8, 0x7FFFFFFF)},
    };
    for (const InfoCase &c : cases) {
        // The host's handle may stand anywhere: in the header, past the
        // probe words, in the data, at the end of the file or past it.
        const uint32_t size = (uint32_t)c.file.size();
        for (uint32_t handleAt : {0u, 5u, 8u, 61u, size, size + 1000u}) {
            SCOPED_TRACE(testing::Message() << c.what << ", handle at " << handleAt);
            tk::kernel().reset();
            tk::kernel().addFile("i.xwd", c.file);
            tk::FileInfoRecord r = tk::runInfo("i.xwd", handleAt);
            ASSERT_EQ(r.status, FLT_SUCCESS);
            EXPECT_EQ(r.format, c.format);
            EXPECT_EQ(r.width, c.width);
            EXPECT_EQ(r.height, c.height);
            EXPECT_EQ(r.bitsPerPixel, c.bitsPerPixel);
            EXPECT_EQ(r.imageSize, c.imageSize);
            EXPECT_EQ(r.fixedA, 1u);
            EXPECT_EQ(r.fixedB, 1u);
            // "None" and its zero; nothing else of the record is written.
            Bytes expected(0x80, 0xEE);
            const char none[5] = {'N', 'o', 'n', 'e', 0};
            std::copy(none, none + 5, expected.begin() + 0x2C);
            // Record fields are least significant byte first, unlike the file's: width 25 at 0x18
            // becomes 19 00 00 00.
            auto put = [&](uint32_t at, uint32_t v) {
                for (int k = 0; k < 4; k++)
                    expected[at + k] = (uint8_t)(v >> (8 * k));
            };
            put(0x04, c.format);
            put(0x18, c.width);
            put(0x1C, c.height);
            put(0x20, c.bitsPerPixel);
            put(0x28, c.imageSize);
            put(0x40, 1);
            put(0x44, 1);
            // Comparing the raw bytes also pins down each field's offset, which the named fields
            // above cannot show.
            EXPECT_EQ(r.raw, expected);
        }
    }
}

TEST_F(FileTest, InfoFailuresLeaveTheRecordUntouched)
{
    struct Failure {
        const char *what;
        Bytes file;
        Op op;
        uint32_t nth;
        FltStatus status;
    };
    const Bytes x11 = x11Info(8, 4, 2, 4), x10 = x10Info(4, 4, 2);
    // Op::Count with 0 means that no call is made to fail and the file itself causes the error.
    // Reads 1 and 2 fetch the two probe words and read 3 the header. fltInfo's first allocation is
    // already the conversion block, whereas in fltLoad it is the second.
    const Failure cases[] = {
        {"first probe word short", x11, Op::Read, 1, FLT_ERR_READ},
        {"second probe word short", x11, Op::Read, 2, FLT_ERR_READ},
        {"X11 header read short", x11, Op::Read, 3, FLT_ERR_READ},
        {"X10 header read short", x10, Op::Read, 3, FLT_ERR_READ},
        {"X11 conversion block refused", x11, Op::Alloc, 1, FLT_ERR_NO_MEMORY},
        {"X10 conversion block refused", x10, Op::Alloc, 1, FLT_ERR_NO_MEMORY},
        {"X11 header cut by one byte", Bytes(x11.begin(), x11.begin() + 99), Op::Count, 0, FLT_ERR_READ},
        {"X10 header cut by one byte", Bytes(x10.begin(), x10.begin() + 39), Op::Count, 0, FLT_ERR_READ},
        {"seven bytes", Bytes(x11.begin(), x11.begin() + 7), Op::Count, 0, FLT_ERR_READ},
        {"empty file", Bytes(), Op::Count, 0, FLT_ERR_READ},
        {"not XWD", Bytes(120, 0x42), Op::Count, 0, FLT_ERR_FORMAT},
    };
    for (const Failure &c : cases) {
        SCOPED_TRACE(c.what);
        tk::kernel().reset();
        tk::kernel().addFile("i.xwd", c.file);
        if (c.op != Op::Count)
            tk::kernel().failNth(c.op, c.nth);
        tk::FileInfoRecord r = tk::runInfo("i.xwd");
        EXPECT_EQ(r.status, c.status);
        // The record still holds its 0xEE filling, so no field may be written before the header
        // has been read and converted.
        EXPECT_EQ(r.raw, Bytes(0x80, 0xEE));
        // Checked inside the loop because the next case resets the kernel; TearDown alone would
        // see only the last case.
        EXPECT_TRUE(tk::kernel().clean()) << tk::kernel().report();
    }
}

TEST_F(FileTest, LoadExitsUpToValidationReleaseEverything)
{
    struct Exit {
        const char *what;
        Bytes file;
        Op op;
        uint32_t nth;  // counted from fltLoad's first call
        FltStatus status;
        uint32_t opens;  // handles fltLoad opened
    };
    xt::X11File refused = xt::x11ZPixmap(8, 8, 4, 2);
    // A pad of 24 breaks one rule in an otherwise loadable file, so this case gets through reading
    // and conversion and fails only in the rules.
    refused[X11_BITMAP_PAD] = 24;
    const Bytes x11 = x11Info(8, 4, 2, 4), x10 = x10Info(8, 4, 2);
    // Allocation 1 is fltLoad's header block and allocation 2 the conversion block. Refusing the
    // second tests that the first is given back. In all rows but the first the file is already
    // open, so its handle has to be closed as well.
    const Exit cases[] = {
        {"open fails", x11, Op::Open, 1, FLT_ERR_OPEN, 0},
        {"first probe word short", x11, Op::Read, 1, FLT_ERR_READ, 1},
        {"second probe word short", x10, Op::Read, 2, FLT_ERR_READ, 1},
        {"header block refused", x11, Op::Alloc, 1, FLT_ERR_NO_MEMORY, 1},
        {"X10 header block refused", x10, Op::Alloc, 1, FLT_ERR_NO_MEMORY, 1},
        {"header read short", x11, Op::Read, 3, FLT_ERR_READ, 1},
        {"X10 header read short", x10, Op::Read, 3, FLT_ERR_READ, 1},
        {"conversion block refused", x11, Op::Alloc, 2, FLT_ERR_NO_MEMORY, 1},
        {"X10 conversion block refused", x10, Op::Alloc, 2, FLT_ERR_NO_MEMORY, 1},
        {"header refused", refused.bytes(), Op::Count, 0, FLT_ERR_FORMAT, 1},
        {"not XWD", Bytes(64, 0), Op::Count, 0, FLT_ERR_FORMAT, 1},
        {"too short to probe", Bytes(5, 0), Op::Count, 0, FLT_ERR_READ, 1},
    };
    for (const Exit &c : cases) {
        SCOPED_TRACE(c.what);
        tk::kernel().reset();
        tk::kernel().addFile("l.xwd", c.file);
        tk::LoadOptions options;
        size_t opensBefore = 0;
        // runLoad also fills o.info, which uses the kernel before fltLoad does. Clearing the
        // counts here makes nth count from fltLoad's own first call, and opensBefore leaves the
        // earlier handles out of the total.
        options.arm = [&] {
            opensBefore = tk::kernel().openedHandles();
            tk::kernel().clearCounts();
            if (c.op != Op::Count)
                tk::kernel().failNth(c.op, c.nth);
        };
        tk::LoadOutcome o = tk::runLoad("l.xwd", options);
        EXPECT_EQ(o.status, c.status);
        // These exits come before any output, so the host must have received neither rows nor a
        // palette call.
        EXPECT_TRUE(o.rows.empty());
        EXPECT_TRUE(tk::kernel().setPaletteCalls().empty());
        EXPECT_EQ(tk::kernel().openedHandles() - opensBefore, c.opens);
        EXPECT_TRUE(tk::kernel().clean()) << tk::kernel().report();
    }

    tk::kernel().reset();
    // A null name is refused with its own status before anything is opened, as the handle count of
    // 0 shows. The same absent file with its name given gets as far as the open and fails there.
    tk::LoadOptions noName;
    noName.nullFileName = true;
    EXPECT_EQ(tk::runLoad("absent.xwd", noName).status, FLT_ERR_NO_FILENAME);
    EXPECT_EQ(tk::kernel().openedHandles(), 0u);
    EXPECT_EQ(tk::runLoad("absent.xwd").status, FLT_ERR_OPEN);
}
