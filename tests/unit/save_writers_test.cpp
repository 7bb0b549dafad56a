// fltSave and the X10 and X11 writers under the test kernel, with a
// scripted host: header and colour-map bytes, row order, the callbacks'
// arguments and every failure path.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "save_harness.h"
#include "test_kernel.h"
#include "module/records/save_request.h"
#include "tests/support/xwd_file_builder.h"

using tk::Op;
using tk::SaveJob;
using tk::SaveOutcome;
using xt::be16At;
using xt::be32At;
using xt::Bytes;

namespace {

// A picture of w x h pixels using `colours` distinct colours, each pixel's
// colour depending on its position.
std::vector<uint32_t> picture(int32_t w, int32_t h, uint32_t colours)
{
    // Pixels are appended row by row, so pixel (x, y) lands at index y * w + x, and a height of 0
    // gives an empty vector.
    std::vector<uint32_t> px;
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) {
            // The step of 7 along a row and 3 between rows makes neighbouring pixels differ, so
            // swapped rows or shifted bytes show up when the file is compared. Pixel (1, 1) with
            // 16 colours has k = 10.
            uint32_t k = (uint32_t)(x * 7 + y * 3) % colours;
            // Multiplying by the odd number 37 gives different red bytes for k values below 256,
            // which keeps small colour sets distinct. The blue term may wrap below zero; it is
            // unsigned, so the mask still takes the low byte. For k = 10 the pixel is 0x72FD7D.
            px.push_back(((k * 37u) & 0xFF) << 16 | ((k * 101u + 11u) & 0xFF) << 8 | ((255u - k * 13u) & 0xFF));
        }
    return px;
}

// Builds the request that the tests start from; they then change single fields such as
// orientation, palette or bitmapBits before handing it to runSave.
SaveJob job(uint32_t format, int32_t bits, int32_t w, int32_t h)
{
    SaveJob j;
    j.format = format;
    j.requestBits = bits;
    j.width = w;
    j.height = h;
    // The colour count stays within what the target palette can hold: 2 for 1 bit, 16 for 4 bits
    // and 200 of 256 for 8 bits. X10 output deeper than 4 bits is also reduced to 8 bits, so a
    // 24-bit X10 job gets 200 as well. The tests for 1 and 4 come first, so those depths keep
    // their small counts in X10 too.
    j.pixels = picture(w, h, bits == 1 ? 2u : bits == 4 ? 16u : bits == 8 || format == FORMAT_XWD_X10 ? 200u : 1000u);
    return j;
}

// Checks what must hold after a run that got past the bitmap depth check, whether it succeeded or
// failed: the kernel has nothing to report, the scripted host saw no protocol error, and the
// release callback ran exactly once.
void expectCleanRun(const SaveOutcome &o)
{
    EXPECT_TRUE(tk::kernel().clean()) << tk::kernel().report();
    for (const std::string &e : o.protocolErrors)
        ADD_FAILURE() << e;
    // A failed ASSERT leaves only this helper, not the test that called it; the test goes on with
    // its own checks.
    ASSERT_EQ(o.releaseCalls.size(), 1u);
}

// The kernel is shared by the tests, so it is reset before each one. SetUp runs once per test, not
// once per table row, which is why the loops below reset it again for each case.
class SaveTest : public ::testing::Test {
protected:
    void SetUp() override { tk::kernel().reset(); }
};

// One X11 save and the header it must produce. targetBits is the depth the prepare callback must
// be asked for; depth is the one written in the file. An ncolors of 0 means that no colour map is
// written.
struct HeaderCase {
    uint32_t format;
    int32_t bits, width, height, bytesPerLine;  // bytesPerLine 0: padded to 4
    int32_t targetBits;
    uint32_t depth, visual, ncolors, bitmapPad;
};

}  // namespace

// Saves one small picture per case and checks the 25 header fields, the file size, the number of
// writes and the pixel bytes. 16, 24 and 32 bit requests must all come out as 32 bits.
TEST_F(SaveTest, X11HeaderFieldsByDepth)
{
    // In these rows the pad follows the width alone: 8 for an odd width, 16 for an even width not
    // divisible by 4, and 32 for a multiple of 4. The explicit line lengths show that bytesPerLine
    // does not alter it: width 4 in 12-byte lines still gives 32, and width 10 in 48-byte lines
    // still gives 16.
    const HeaderCase cases[] = {
        {FORMAT_XWD_X11, 1, 642, 2, 0, 1, 1, 1, 2, 16},
        {FORMAT_XWD_X11, 1, 1, 2, 0, 1, 1, 1, 2, 8},
        {FORMAT_XWD_X11, 4, 2, 3, 0, 4, 4, 3, 16, 16},
        {FORMAT_XWD_X11, 4, 3, 1, 0, 4, 4, 3, 16, 8},
        {FORMAT_XWD_X11, 8, 641, 3, 644, 8, 8, 3, 256, 8},
        {FORMAT_XWD_X11, 8, 4, 2, 12, 8, 8, 3, 256, 32},
        {FORMAT_XWD_X11, 16, 10, 2, 0, 32, 32, 4, 0, 16},
        {FORMAT_XWD_X11, 24, 10, 2, 48, 32, 32, 4, 0, 16},
        {FORMAT_XWD_X11, 32, 3, 2, 0, 32, 32, 4, 0, 8},
    };
    for (const HeaderCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "bits " << c.bits << " width " << c.width);
        // Without this, the write count checked below would include the writes of earlier cases.
        tk::kernel().reset();
        SaveJob j = job(c.format, c.bits, c.width, c.height);
        j.bytesPerLine = c.bytesPerLine;
        SaveOutcome o = tk::runSave(j);
        ASSERT_EQ(o.status, FLT_SUCCESS);
        expectCleanRun(o);
        ASSERT_EQ(o.prepareCalls.size(), 1u);
        EXPECT_EQ(o.prepareCalls[0].targetBits, c.targetBits);
        const Bytes &f = o.file;
        // The line length comes from the prepared bitmap, because a case may give 0 and leave the
        // padding to the host.
        const uint32_t bpl = (uint32_t)o.preparedBytesPerLine;
        // 25 fields of 4 bytes plus the terminator of the empty name make 101, and a colour map
        // entry takes 12. A 4-bit file has its pixels at 101 + 12 * 16 = 293.
        const uint32_t dataOffset = 101 + 12 * c.ncolors;
        // This has to be an ASSERT: the checks below read at fixed offsets and would run past the
        // end of a shorter file.
        ASSERT_EQ(f.size(), dataOffset + bpl * (uint32_t)c.height);
        // Values in file order, one per 32-bit field. Above 8 bits the byte order is 0 (least
        // significant first) with a 32-bit unit, so the red mask 0xFF0000 names the third byte of
        // a pixel. Those files also announce 256 colormap entries while ncolors stays 0, so the
        // two fields must not be merged.
        const uint32_t expect[25] = {101,
                                     7,
                                     Z_PIXMAP,
                                     c.depth,
                                     (uint32_t)c.width,
                                     (uint32_t)c.height,
                                     0,
                                     c.depth <= 8 ? 1u : 0u,
                                     c.depth <= 8 ? 8u : 32u,
                                     1,
                                     c.bitmapPad,
                                     c.depth,
                                     bpl,
                                     c.visual,
                                     c.depth == 32 ? 0xFF0000u : 0u,
                                     c.depth == 32 ? 0xFF00u : 0u,
                                     c.depth == 32 ? 0xFFu : 0u,
                                     c.depth == 32 ? 8u : 0u,
                                     c.depth == 32 ? 256u : c.ncolors,
                                     c.ncolors,
                                     (uint32_t)c.width,
                                     (uint32_t)c.height,
                                     0,
                                     0,
                                     0};
        for (uint32_t i = 0; i < 25; i++)
            EXPECT_EQ(be32At(f, 4 * i), expect[i]) << "field at offset " << 4 * i;
        EXPECT_EQ(f[100], 0) << "the empty window name";
        // Header and name in one write, the colour map in one, one per row.
        EXPECT_EQ(tk::kernel().count(Op::Write), 1u + (c.ncolors ? 1u : 0u) + (uint32_t)c.height);
        EXPECT_EQ(Bytes(f.begin() + dataOffset, f.end()), tk::preparedRows(j, c.targetBits));
    }
}

// The X10 counterpart: seven 32-bit fields, six 16-bit fields and the name's terminator make 28 +
// 12 + 1 = 41 bytes. X10 output goes no deeper than 8 bits here, so 16, 24 and 32 bit requests
// expect 8 planes and 256 colours.
TEST_F(SaveTest, X10HeaderFieldsByDepth)
{
    // planes serves twice: as the header's plane count and as the depth the prepare callback must
    // be asked for.
    struct X10Case {
        int32_t bits, width;
        uint32_t displayType, planes, ncolors;
    };
    // The last case is wider than 16 bits can hold. The 32-bit pixmap width must keep 65546, while
    // the 16-bit window width keeps only the low half, 10.
    const X10Case cases[] = {
        {1, 10, 1, 1, 2}, {4, 5, 3, 4, 16}, {8, 3, 3, 8, 256}, {16, 4, 3, 8, 256}, {24, 7, 3, 8, 256}, {32, 2, 3, 8, 256},
        {1, 65536 + 10, 1, 1, 2},
    };
    for (const X10Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "bits " << c.bits << " width " << c.width);
        tk::kernel().reset();
        SaveJob j = job(FORMAT_XWD_X10, c.bits, c.width, 2);
        SaveOutcome o = tk::runSave(j);
        ASSERT_EQ(o.status, FLT_SUCCESS);
        expectCleanRun(o);
        EXPECT_EQ(o.prepareCalls[0].targetBits, (int32_t)c.planes);
        const Bytes &f = o.file;
        const uint32_t bpl = (uint32_t)o.preparedBytesPerLine;
        // An X10 colour map entry takes 8 bytes, so a 1-bit file has its pixels at 41 + 16 = 57.
        const uint32_t dataOffset = 41 + 8 * c.ncolors;
        ASSERT_EQ(f.size(), dataOffset + 2 * bpl);
        EXPECT_EQ(be32At(f, 0), 41u);
        EXPECT_EQ(be32At(f, 4), 6u);
        EXPECT_EQ(be32At(f, 8), c.displayType);
        EXPECT_EQ(be32At(f, 12), c.planes);
        EXPECT_EQ(be32At(f, 16), (uint32_t)X10_Z_FORMAT);
        EXPECT_EQ(be32At(f, 20), (uint32_t)c.width);
        EXPECT_EQ(be32At(f, 24), 2u);
        EXPECT_EQ(be16At(f, 28), (uint32_t)c.width & 0xFFFF);
        EXPECT_EQ(be16At(f, 30), 2u);
        EXPECT_EQ(be16At(f, 32), 0u);
        EXPECT_EQ(be16At(f, 34), 0u);
        EXPECT_EQ(be16At(f, 36), 0u);
        EXPECT_EQ(be16At(f, 38), c.ncolors);
        EXPECT_EQ(f[40], 0) << "the empty window name";
        // One write for header and name, one for the colour map, and one for each of the two rows.
        EXPECT_EQ(tk::kernel().count(Op::Write), 4u);
        EXPECT_EQ(Bytes(f.begin() + dataOffset, f.end()), tk::preparedRows(j, (int32_t)c.planes));
    }
}

// Gives the host a palette larger than the picture needs and checks that the file's map repeats it
// entry by entry. A writer that built its map from the colours in use would fail.
TEST_F(SaveTest, ColourMapEntriesFollowThePaletteBlock)
{
    struct MapCase {
        uint32_t format;
        int32_t bits;
        uint32_t entries, entryBytes, headerBytes;
    };
    const MapCase cases[] = {
        {FORMAT_XWD_X11, 1, 2, 12, 101},   {FORMAT_XWD_X11, 4, 16, 12, 101}, {FORMAT_XWD_X11, 8, 256, 12, 101},
        {FORMAT_XWD_X10, 1, 2, 8, 41},     {FORMAT_XWD_X10, 4, 16, 8, 41},   {FORMAT_XWD_X10, 8, 256, 8, 41},
        {FORMAT_XWD_X10, 24, 256, 8, 41},
    };
    for (const MapCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " bits " << c.bits);
        tk::kernel().reset();
        SaveJob j = job(c.format, c.bits, 4, 1);
        // A full palette of distinct colours, more than the picture uses.
        j.palette.clear();
        // Green is 255 - i, so no two entries are equal and a misplaced entry is noticed. Entry 1
        // is 0x03FE08 and entry 2 is 0x06FD0F.
        for (uint32_t i = 0; i < c.entries; i++)
            j.palette.push_back(((i * 3u) & 0xFF) << 16 | (255u - i) << 8 | ((i * 7u + 1u) & 0xFF));
        // With each pixel set to one colour, the picture gives no hint of the other entries; they
        // can only come from the palette.
        for (uint32_t &p : j.pixels)
            p = j.palette[1];
        SaveOutcome o = tk::runSave(j);
        ASSERT_EQ(o.status, FLT_SUCCESS);
        expectCleanRun(o);
        const Bytes &f = o.file;
        ASSERT_GE(f.size(), c.headerBytes + c.entries * c.entryBytes);
        for (uint32_t i = 0; i < c.entries; i++) {
            size_t e = c.headerBytes + i * c.entryBytes;
            uint32_t rgb = j.palette[i];
            // Offset of red within an entry, after a pixel number of 4 bytes in X11 and 2 in X10.
            // X11 entry 2 starts at 101 + 24 = 125 with red at 129; X10 entry 2 starts at 41 + 16
            // = 57 with red at 59.
            uint32_t comp = c.entryBytes == 12 ? 4 : 2;
            EXPECT_EQ(c.entryBytes == 12 ? be32At(f, e) : be16At(f, e), i + 1) << "pixel of entry " << i;
            // Components are 16 bits wide in the file but 8 in the palette. Only the high byte is
            // compared, which leaves the low byte open.
            EXPECT_EQ(be16At(f, e + comp) >> 8, rgb >> 16) << "red of entry " << i;
            EXPECT_EQ(be16At(f, e + comp + 2) >> 8, (rgb >> 8) & 0xFF) << "green of entry " << i;
            EXPECT_EQ(be16At(f, e + comp + 4) >> 8, rgb & 0xFF) << "blue of entry " << i;
            // Only X11 entries end in a flags and a pad byte; in X10 these offsets would already
            // lie in the next entry. Flags of 7 mark red, green and blue as all present.
            if (c.entryBytes == 12) {
                EXPECT_EQ(f[e + 10], 7) << "flags of entry " << i;
                EXPECT_EQ(f[e + 11], 0) << "pad of entry " << i;
            }
        }
    }
}

// A bottom-up bitmap must be fetched from its last row back to row 0, so that the file still
// starts with the top row. The other orientation values tried here, 0, 1 and 5, must be fetched
// from row 0 upwards.
TEST_F(SaveTest, RowsGoTopRowFirstWhateverTheOrientation)
{
    struct OrderCase {
        int32_t orientation;
        std::vector<uint32_t> rowIndices;
    };
    const OrderCase cases[] = {{ORIENTATION_BOTTOM_UP, {2, 1, 0}}, {0, {0, 1, 2}}, {1, {0, 1, 2}}, {5, {0, 1, 2}}};
    for (uint32_t format : {FORMAT_XWD_X11, FORMAT_XWD_X10})
        for (const OrderCase &c : cases) {
            SCOPED_TRACE(testing::Message() << "format " << format << " orientation " << c.orientation);
            tk::kernel().reset();
            SaveJob j = job(format, 8, 5, 3);
            j.orientation = c.orientation;
            SaveOutcome o = tk::runSave(j);
            ASSERT_EQ(o.status, FLT_SUCCESS);
            expectCleanRun(o);
            ASSERT_EQ(o.fetchCalls.size(), 3u);
            // An 8-bit file carries 256 map entries, so pixels start at 3173 in X11 and at 2089 in
            // X10. Five 1-byte pixels are padded to 8, the row step used in the loop below.
            size_t dataOffset = (format == FORMAT_XWD_X11 ? 101 + 12 * 256 : 41 + 8 * 256);
            for (size_t k = 0; k < 3; k++) {
                EXPECT_EQ(o.fetchCalls[k].rowIndex, c.rowIndices[k]);
                EXPECT_EQ(o.fetchCalls[k].rowCount, 1u);
                // One row held at a time: written before the next fetch.
                EXPECT_EQ(o.fetchCalls[k].fileBytesBefore, dataOffset + k * 8);
            }
            EXPECT_EQ(Bytes(o.file.begin() + (long)dataOffset, o.file.end()), tk::preparedRows(j, 8));
        }
}

// The file is created read-write, binary and truncated, with write
// permission; header, colour map and first row are each written after an
// absolute seek to their offset, so neither where a new handle stands nor
// what the file held before shows in the result.
TEST_F(SaveTest, FileIsCreatedTruncatedAndEveryRegionWrittenAfterASeek)
{
    // mapBytes is 0 for the direct-colour X11 depths, which have neither a map write nor a seek
    // for it.
    struct RegionCase {
        uint32_t format;
        int32_t bits;
        uint32_t headerBytes, mapBytes;
    };
    const RegionCase cases[] = {
        {FORMAT_XWD_X11, 1, 101, 2 * 12},   {FORMAT_XWD_X11, 4, 101, 16 * 12}, {FORMAT_XWD_X11, 8, 101, 256 * 12},
        {FORMAT_XWD_X11, 24, 101, 0},       {FORMAT_XWD_X11, 32, 101, 0},      {FORMAT_XWD_X10, 1, 41, 2 * 8},
        {FORMAT_XWD_X10, 4, 41, 16 * 8},    {FORMAT_XWD_X10, 24, 41, 256 * 8},
    };
    for (const RegionCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " bits " << c.bits);
        SaveJob j = job(c.format, c.bits, 11, 3);
        tk::kernel().reset();
        // The first run, on an empty kernel, supplies the reference bytes; the second must match
        // them despite its worse starting conditions.
        SaveOutcome fresh = tk::runSave(j);
        ASSERT_EQ(fresh.status, FLT_SUCCESS);
        const Bytes want = fresh.file;

        // Over a longer file, through a handle that starts at 77.
        tk::kernel().reset();
        // The old file is 5000 bytes longer than the new one and filled with 0xEE, so a missing
        // truncation leaves a visible tail. The start position of 77 would shift the header if the
        // writer did not seek first.
        tk::kernel().addFile(j.fileName, Bytes(want.size() + 5000, 0xEE));
        tk::kernel().setOpenPosition(77);
        SaveOutcome o = tk::runSave(j);
        ASSERT_EQ(o.status, FLT_SUCCESS);
        expectCleanRun(o);
        EXPECT_EQ(o.file.size(), want.size()) << "the file keeps bytes of the one it replaced";
        EXPECT_EQ(o.file, want);

        // The calls on the file, in order.
        const uint32_t bpl = (uint32_t)o.preparedBytesPerLine, dataOffset = c.headerBytes + c.mapBytes;
        // The expected calls are kept as text, so a mismatch prints as a readable list. Both seeks
        // to 0 before the header write are part of the expected sequence.
        std::vector<std::string> expected = {"open flags 0x8302 permission 0x80", "seek 0", "seek 0",
                                             "write " + std::to_string(c.headerBytes) + " at 0"};
        if (c.mapBytes != 0) {
            expected.push_back("seek " + std::to_string(c.headerBytes));
            expected.push_back("write " + std::to_string(c.mapBytes) + " at " + std::to_string(c.headerBytes));
        }
        // There is one seek for the pixel data as a whole; the rows then follow each other without
        // seeking. For the 1-bit X11 case the lines are 4 bytes, so the rows are written at 125,
        // 129 and 133.
        expected.push_back("seek " + std::to_string(dataOffset));
        for (uint32_t row = 0; row < 3; row++)
            expected.push_back("write " + std::to_string(bpl) + " at " + std::to_string(dataOffset + row * bpl));
        expected.push_back("close");
        std::vector<std::string> got;
        // callsBegin and callsEnd bound the calls of this run. Calls that do not concern the file,
        // such as allocations, are skipped below and may fall anywhere between these.
        for (size_t i = o.callsBegin; i < o.callsEnd; i++) {
            const tk::CallRecord &r = tk::kernel().calls()[i];
            char text[64];
            if (r.call == tk::Call::Open)
                std::snprintf(text, sizeof text, "open flags 0x%x permission 0x%x", (unsigned)r.flags,
                              (unsigned)r.permission);
            else if (r.call == tk::Call::Seek)
                std::snprintf(text, sizeof text, "seek %u", r.size);
            else if (r.call == tk::Call::Write)
                std::snprintf(text, sizeof text, "write %u at %u", r.size, r.position);
            else if (r.call == tk::Call::Close)
                std::snprintf(text, sizeof text, "close");
            else
                continue;
            got.push_back(text);
        }
        EXPECT_EQ(got, expected);
    }
}

// With no rows the fetch callback must not be called, yet prepare has supplied a palette and the
// map is still written: 101 + 16 * 12 = 293 bytes. The release is still due once.
TEST_F(SaveTest, HeightZeroWritesHeaderAndColourMapOnly)
{
    SaveOutcome o = tk::runSave(job(FORMAT_XWD_X11, 4, 7, 0));
    EXPECT_EQ(o.status, FLT_SUCCESS);
    expectCleanRun(o);
    EXPECT_TRUE(o.fetchCalls.empty());
    EXPECT_EQ(o.file.size(), 101u + 16 * 12);
}

// Follows the arguments through the three callbacks. Prepare gets the addresses of three pointers
// to fill in, fetch gets the values stored there, and release gets the same addresses again, still
// holding those values.
TEST_F(SaveTest, CallbacksGetTheRequestsValuesAndTheSameAddresses)
{
    struct TargetCase {
        uint32_t format;
        int32_t bits, target;
    };
    const TargetCase cases[] = {{FORMAT_XWD_X11, 16, 32}, {FORMAT_XWD_X11, 24, 32}, {FORMAT_XWD_X11, 4, 4},
                                {FORMAT_XWD_X10, 24, 8},  {FORMAT_XWD_X10, 32, 8},  {FORMAT_XWD_X10, 1, 1}};
    for (const TargetCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " bits " << c.bits);
        tk::kernel().reset();
        SaveJob j = job(c.format, c.bits, 6, 2);
        // Prepare must see the request's flags with 0x1000 added, 0x80001021. The host then
        // replaces the word with 0x4, and the writer has to put its bit back before the rows:
        // fetch sees 0x1004, without the earlier 0x80000021.
        j.saveFlags = 0x80000021u;
        // The host may change the flags word; the rows still see the bit.
        j.prepareSetsFlags = 0x4;
        SaveOutcome o = tk::runSave(j);
        ASSERT_EQ(o.status, FLT_SUCCESS);
        expectCleanRun(o);

        ASSERT_EQ(o.prepareCalls.size(), 1u);
        const tk::PrepareCall &p = o.prepareCalls[0];
        EXPECT_EQ(p.bitmap, o.bitmap);
        EXPECT_EQ(p.targetBits, c.target);
        // Prepare receives the address of the flags word inside the request, which is how the host
        // can change it; fetch receives the word's value.
        EXPECT_EQ(p.saveFlags, o.saveFlagsField);
        EXPECT_EQ(p.saveFlagsValue, 0x80001021u);
        EXPECT_EQ(p.rowCount, 1u);
        EXPECT_EQ(p.callbackData1, j.callbackData1);
        EXPECT_EQ(p.callbackData2, j.callbackData2);
        EXPECT_NE(p.preparedBitmap, nullptr);
        EXPECT_NE(p.rowBuffer, nullptr);
        EXPECT_NE(p.paletteBlock, nullptr);
        // The three pointers need separate storage, or filling one would overwrite another.
        EXPECT_NE((void *)p.preparedBitmap, (void *)p.rowBuffer);
        EXPECT_NE((void *)p.rowBuffer, (void *)p.paletteBlock);

        ASSERT_EQ(o.fetchCalls.size(), 2u);
        for (const tk::FetchCall &f : o.fetchCalls) {
            EXPECT_EQ(f.bitmap, o.bitmap);
            EXPECT_EQ(f.preparedBitmap, o.preparedBitmap);
            EXPECT_EQ(f.rowBuffer, o.rowBuffer);
            EXPECT_EQ(f.paletteBlock, o.paletteBlock);
            EXPECT_EQ(f.rowCount, 1u);
            EXPECT_EQ(f.saveFlags, 0x1004u);
            EXPECT_EQ(f.callbackData1, j.callbackData1);
            EXPECT_EQ(f.callbackData2, j.callbackData2);
        }

        const tk::ReleaseCall &r = o.releaseCalls[0];
        EXPECT_EQ(r.bitmap, o.bitmap);
        EXPECT_EQ(r.preparedBitmap, p.preparedBitmap);
        EXPECT_EQ(r.saveFlags, p.saveFlags);
        EXPECT_EQ(r.rowBuffer, p.rowBuffer);
        EXPECT_EQ(r.paletteBlock, p.paletteBlock);
        EXPECT_EQ(r.preparedValue, o.preparedBitmap);
        EXPECT_EQ(r.rowBufferValue, o.rowBuffer);
        EXPECT_EQ(r.paletteValue, o.paletteBlock);

        // Only saveFlags of the request changes; the bitmap not at all.
        Bytes before = o.requestBefore, after = o.requestAfter;
        // The flags word is blanked in both copies, so the comparison covers the rest of the
        // request.
        std::memset(before.data() + SAVEREQ_SAVE_FLAGS, 0, 4);
        std::memset(after.data() + SAVEREQ_SAVE_FLAGS, 0, 4);
        EXPECT_EQ(before, after);
        EXPECT_EQ(o.bitmapBefore, o.bitmapAfter);
        EXPECT_EQ(o.saveFlagsAfter, 0x1004u);
    }
}

namespace {

// The kernel operation that is made to fail in a case; None leaves failures to the callbacks'
// results or to the request itself.
enum class Fault { None, Open, Write, Alloc, Close };

// One failing or borderline save with its expected outcome. A callback result above 0 counts as
// success; 0 or a negative value ends the save and becomes its status. Fetches beyond the end of
// fetchResults succeed, so {1, 2} still delivers three rows.
struct FailureCase {
    const char *what;
    uint32_t format;
    int32_t requestBits, bitmapBits;
    Fault fault;
    // Counts calls of that operation from 1. With a colour map, write 1 is the header, 2 the map
    // and 3 the first row; a 32-bit X11 file has no map, so its second row is already write 3.
    uint32_t faultNth;
    int32_t prepareResult;
    std::vector<int32_t> fetchResults;
    int32_t status;
    size_t prepares, fetches;
    int fileRows;  // rows in the file; -1 no file created, -2 empty, -3 short header
};

}  // namespace

// Runs each case and checks status, callback counts, flags, the single close and exactly how much
// of the file was written.
TEST_F(SaveTest, EveryFailureReleasesOnceAndClosesTheFile)
{
    // When two things go wrong, the first decides: in "close fails after fetch 0" the status stays
    // 0 and does not become a write error. Unknown formats and request depths are refused before
    // prepare and before a file is created, but still reach the release callback.
    const FailureCase cases[] = {
        {"create fails", FORMAT_XWD_X11, 8, 32, Fault::Open, 1, 1, {}, FLT_ERR_CREATE, 1, 0, -1},
        {"X10 create fails", FORMAT_XWD_X10, 24, 32, Fault::Open, 1, 1, {}, FLT_ERR_CREATE, 1, 0, -1},
        {"header write short", FORMAT_XWD_X11, 8, 32, Fault::Write, 1, 1, {}, FLT_ERR_WRITE, 1, 0, -3},
        {"X10 header write short", FORMAT_XWD_X10, 4, 32, Fault::Write, 1, 1, {}, FLT_ERR_WRITE, 1, 0, -3},
        {"header conversion gets no block", FORMAT_XWD_X11, 8, 32, Fault::Alloc, 1, 1, {}, FLT_ERR_NO_MEMORY, 1, 0, -2},
        {"X10 header conversion gets no block", FORMAT_XWD_X10, 8, 32, Fault::Alloc, 1, 1, {}, FLT_ERR_NO_MEMORY, 1, 0,
         -2},
        {"colour map write short", FORMAT_XWD_X11, 4, 32, Fault::Write, 2, 1, {}, FLT_ERR_WRITE, 1, 0, 0},
        {"X10 colour map write short", FORMAT_XWD_X10, 24, 32, Fault::Write, 2, 1, {}, FLT_ERR_WRITE, 1, 0, 0},
        {"second row write short", FORMAT_XWD_X11, 8, 32, Fault::Write, 4, 1, {}, FLT_ERR_WRITE, 1, 2, 1},
        {"32-bit second row write short", FORMAT_XWD_X11, 32, 32, Fault::Write, 3, 1, {}, FLT_ERR_WRITE, 1, 2, 1},
        {"X10 first row write short", FORMAT_XWD_X10, 1, 32, Fault::Write, 3, 1, {}, FLT_ERR_WRITE, 1, 1, 0},
        // Every byte written, but the close reports a deferred write error.
        {"close fails", FORMAT_XWD_X11, 8, 32, Fault::Close, 1, 1, {}, FLT_ERR_WRITE, 1, 3, 3},
        {"X10 close fails", FORMAT_XWD_X10, 24, 32, Fault::Close, 1, 1, {}, FLT_ERR_WRITE, 1, 3, 3},
        {"32-bit close fails", FORMAT_XWD_X11, 32, 32, Fault::Close, 1, 1, {}, FLT_ERR_WRITE, 1, 3, 3},
        {"close fails after fetch 0", FORMAT_XWD_X11, 8, 32, Fault::Close, 1, 1, {1, 0}, 0, 1, 2, 1},
        {"fetch 0 on the second row", FORMAT_XWD_X11, 8, 32, Fault::None, 0, 1, {1, 0}, 0, 1, 2, 1},
        {"X10 fetch 0 on the second row", FORMAT_XWD_X10, 8, 32, Fault::None, 0, 1, {1, 0}, 0, 1, 2, 1},
        {"fetch -7 on the first row", FORMAT_XWD_X11, 24, 32, Fault::None, 0, 1, {-7}, -7, 1, 1, 0},
        {"fetch 2 is a delivered row", FORMAT_XWD_X11, 8, 32, Fault::None, 0, 1, {1, 2}, FLT_SUCCESS, 1, 3, 3},
        {"X10 fetch 5 is a delivered row", FORMAT_XWD_X10, 4, 32, Fault::None, 0, 1, {5, 5, 5}, FLT_SUCCESS, 1, 3, 3},
        {"prepare 0", FORMAT_XWD_X11, 8, 32, Fault::None, 0, 0, {}, 0, 1, 0, -1},
        {"prepare -13", FORMAT_XWD_X10, 8, 32, Fault::None, 0, -13, {}, -13, 1, 0, -1},
        {"prepare 2 is success", FORMAT_XWD_X11, 8, 32, Fault::None, 0, 2, {}, FLT_SUCCESS, 1, 3, 3},
        {"unknown format 131", 131, 24, 24, Fault::None, 0, 1, {}, FLT_ERR_FORMAT, 0, 0, -1},
        {"unknown format 0", 0, 8, 8, Fault::None, 0, 1, {}, FLT_ERR_FORMAT, 0, 0, -1},
        {"request bits 2", FORMAT_XWD_X11, 2, 32, Fault::None, 0, 1, {}, FLT_ERR_BITS_PER_PIXEL, 0, 0, -1},
        {"request bits 0", FORMAT_XWD_X10, 0, 32, Fault::None, 0, 1, {}, FLT_ERR_BITS_PER_PIXEL, 0, 0, -1},
        {"request bits 12", FORMAT_XWD_X11, 12, 32, Fault::None, 0, 1, {}, FLT_ERR_BITS_PER_PIXEL, 0, 0, -1},
        {"request bits -8", FORMAT_XWD_X11, -8, 32, Fault::None, 0, 1, {}, FLT_ERR_BITS_PER_PIXEL, 0, 0, -1},
    };
    const Bytes existing = {'k', 'e', 'e', 'p'};
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.what);
        tk::kernel().reset();
        SaveJob j = job(c.format, c.requestBits, 9, 3);
        j.bitmapBits = c.bitmapBits;
        j.prepareResult = c.prepareResult;
        j.fetchResults = c.fetchResults;
        if (c.fileRows == -1)
            tk::kernel().addFile(j.fileName, existing);  // must survive
        if (c.fault == Fault::Open)
            tk::kernel().failNth(Op::Open, c.faultNth);
        if (c.fault == Fault::Write)
            tk::kernel().failNth(Op::Write, c.faultNth, 1);
        if (c.fault == Fault::Alloc)
            tk::kernel().failNth(Op::Alloc, c.faultNth);
        if (c.fault == Fault::Close)
            tk::kernel().failNth(Op::Close, c.faultNth);
        SaveOutcome o = tk::runSave(j);
        EXPECT_EQ(o.status, c.status);
        expectCleanRun(o);
        EXPECT_EQ(o.prepareCalls.size(), c.prepares);
        EXPECT_EQ(o.fetchCalls.size(), c.fetches);
        // The saving bit stays set after a failure too, even where prepare was never called.
        EXPECT_EQ(o.saveFlagsAfter, j.saveFlags | SAVEFLAG_SAVING);
        // Release is called here without a prepare before it, so the host must find three null
        // pointers and not leftover values.
        if (c.prepares == 0) {
            const tk::ReleaseCall &r = o.releaseCalls[0];
            EXPECT_EQ(r.preparedValue, nullptr);
            EXPECT_EQ(r.rowBufferValue, nullptr);
            EXPECT_EQ(r.paletteValue, nullptr);
        }
        if (c.fileRows == -1) {
            EXPECT_EQ(o.file, existing);
            EXPECT_EQ(tk::kernel().openedHandles(), 0u) << "no file is created";
            continue;
        }
        EXPECT_EQ(tk::kernel().openedHandles(), 1u);
        // Also holds when the close itself fails: the attempt counts, and it must not be repeated.
        size_t closes = 0;
        for (size_t i = o.callsBegin; i < o.callsEnd; i++)
            closes += tk::kernel().calls()[i].call == tk::Call::Close;
        EXPECT_EQ(closes, 1u) << "the file is closed once";
        const uint32_t headerBytes = c.format == FORMAT_XWD_X11 ? 101u : 41u;
        const int32_t bits = c.requestBits;
        // Cases with a refused depth created no file and have left the loop by now, so bits is a
        // valid depth and the shift is well defined.
        const uint32_t n = bits <= 8 ? (1u << bits) : c.format == FORMAT_XWD_X10 ? 256u : 0u;
        const uint32_t dataOffset = headerBytes + n * (c.format == FORMAT_XWD_X11 ? 12u : 8u);
        // The file was created before the header conversion asked for memory, so it exists but is
        // empty.
        if (c.fileRows == -2) {
            EXPECT_TRUE(o.file.empty());
        } else if (c.fileRows == -3) {
            EXPECT_EQ(o.file.size(), headerBytes - 1);
        } else {
            const int32_t target = bits <= 8 ? bits : c.format == FORMAT_XWD_X11 ? 32 : 8;
            const size_t bpl = (size_t)o.preparedBytesPerLine;
            const Bytes rows = tk::preparedRows(j, target);
            // A short write leaves its bytes less one.
            size_t shortBytes = c.fault == Fault::Write ? (c.faultNth == 2 ? n * (c.format == FORMAT_XWD_X11 ? 12u : 8u)
                                                                              : bpl) - 1
                                                        : 0;
            // If the map write was cut short, the file ends inside the map: for 4-bit X11 at 101 +
            // 191 = 292. If a row was cut short, it ends inside that row: for 8-bit X11, width 9
            // in 12-byte lines, the failed second row gives 3173 + 12 + 11 = 3196.
            const size_t rowsAt = c.fault == Fault::Write && c.faultNth == 2 ? headerBytes : dataOffset;
            ASSERT_EQ(o.file.size(), rowsAt + bpl * (size_t)c.fileRows + shortBytes);
            // After a cut map the file ends before dataOffset, so there are no rows to compare.
            if (c.fault != Fault::Write || c.faultNth != 2) {
                EXPECT_EQ(Bytes(o.file.begin() + dataOffset, o.file.begin() + dataOffset + bpl * (size_t)c.fileRows),
                          Bytes(rows.begin(), rows.begin() + (long)(bpl * (size_t)c.fileRows)));
            }
        }
    }
}

// Unlike a bad request depth, a bad bitmap depth must return before anything is touched: no
// callback, not even release, no file, and unchanged flags. That is why expectCleanRun, which
// demands one release, is not used here.
TEST_F(SaveTest, BitmapDepthIsCheckedBeforeAnything)
{
    for (int32_t bits : {2, 0, 12, 33, -1}) {
        SCOPED_TRACE(bits);
        tk::kernel().reset();
        SaveJob j = job(FORMAT_XWD_X11, 8, 4, 2);
        j.bitmapBits = bits;
        SaveOutcome o = tk::runSave(j);
        EXPECT_EQ(o.status, FLT_ERR_BITS_PER_PIXEL);
        EXPECT_TRUE(o.prepareCalls.empty());
        EXPECT_TRUE(o.fetchCalls.empty());
        EXPECT_TRUE(o.releaseCalls.empty());
        EXPECT_FALSE(o.fileExists);
        EXPECT_EQ(o.requestBefore, o.requestAfter) << "saveFlags keeps its value";
        EXPECT_TRUE(tk::kernel().clean()) << tk::kernel().report();
    }
}

TEST_F(SaveTest, ShorterPreparedWidthSetsTheHeaderNotTheRowCount)
{
    // The header's dimensions come from the prepared copy; the number of
    // rows fetched from the request's bitmap.
    SaveJob j = job(FORMAT_XWD_X11, 8, 8, 3);
    // The request's bitmap stays 8 wide. The pad follows the prepared width as well: 6 gives 16,
    // where 8 would give 32.
    j.preparedWidth = 6;
    SaveOutcome o = tk::runSave(j);
    ASSERT_EQ(o.status, FLT_SUCCESS);
    expectCleanRun(o);
    EXPECT_EQ(be32At(o.file, X11_PIXMAP_WIDTH), 6u);
    EXPECT_EQ(be32At(o.file, X11_BITMAP_PAD), 16u);
    EXPECT_EQ(o.fetchCalls.size(), 3u);
}
