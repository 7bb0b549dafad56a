// The plane merges of every code path, scalar, SSE2, AVX2 and AVX2 with GFNI, for plane rows
// stored MSBFirst and LSBFirst, against the merge walked one bit at a
// time; which of them a load's plan takes; and whole XYPixmap loads on
// each path against the ZPixmap loads of the same pictures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "load_harness.h"
#include "merge_planes_reference.h"
#include "module/reader/convert/bit_reverse.h"
#include "module/reader/drive/layouts.h"
#include "module/reader/merge/merge_planes.h"
#include "test_kernel.h"
#include "vector_unit_switch.h"
#include "module/xwd/header_fields.h"
#include "tests/support/xwd_file_builder.h"
#include "xy_pictures.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Output buffers are filled with this byte before a merge. The bytes past the merged row must
// still hold it afterwards, and a byte inside the row that the merge forgot to write shows up as a
// wrong value.
const uint8_t kGuard = 0xA5;
const size_t kGuardBytes = 16;

// One merge that writes packed rows, with what the tests need to call it: `lsbFirst` picks the
// table of `PlaneRows` it reads, and `unit` has to pass `canRun` before the call, since the
// function may use instructions this processor lacks.
struct NarrowMerge {
    const char *name;
    PlaneMerger merge;
    bool lsbFirst;
    VectorUnit unit;  // the unit it needs
};

// A merge that writes one value per pixel, so it is told the width in pixels and not the length of
// its output. The 16-bit merges share this signature; the size of a value, 4 or 2 bytes, is known
// only to the test that allocates the output.
struct WideMerge {
    const char *name;
    WidePlaneMerger merge;
    bool lsbFirst;
    VectorUnit unit;
};

// Lists every merge that is compiled in, whether or not this processor can run it; the callers
// filter with `canRun`. A new merge has to be added here, with its bit order and unit, to be
// tested at all.
std::vector<NarrowMerge> narrowMerges()
{
    std::vector<NarrowMerge> m = {{"mergePlanes", &mergePlanes, false, VECTOR_NONE},
                                  {"mergePlanesLsbFirst", &mergePlanesLsbFirst, true, VECTOR_NONE}};
#if XWD_HAS_SSE2_CODE
    m.push_back({"mergePlanesSse2", &mergePlanesSse2, false, VECTOR_SSE2});
    m.push_back({"mergePlanesLsbFirstSse2", &mergePlanesLsbFirstSse2, true, VECTOR_SSE2});
    m.push_back({"mergePlanesAvx2", &mergePlanesAvx2, false, VECTOR_AVX2});
    m.push_back({"mergePlanesLsbFirstAvx2", &mergePlanesLsbFirstAvx2, true, VECTOR_AVX2});
    m.push_back({"mergePlanesGfni", &mergePlanesGfni, false, VECTOR_AVX2_GFNI});
    m.push_back({"mergePlanesLsbFirstGfni", &mergePlanesLsbFirstGfni, true, VECTOR_AVX2_GFNI});
#endif
    return m;
}

std::vector<WideMerge> wideMerges()
{
    std::vector<WideMerge> m = {{"mergePlanesWide", &mergePlanesWide, false, VECTOR_NONE},
                                {"mergePlanesWideLsbFirst", &mergePlanesWideLsbFirst, true, VECTOR_NONE}};
#if XWD_HAS_SSE2_CODE
    m.push_back({"mergePlanesWideSse2", &mergePlanesWideSse2, false, VECTOR_SSE2});
    m.push_back({"mergePlanesWideLsbFirstSse2", &mergePlanesWideLsbFirstSse2, true, VECTOR_SSE2});
    m.push_back({"mergePlanesWideAvx2", &mergePlanesWideAvx2, false, VECTOR_AVX2});
    m.push_back({"mergePlanesWideLsbFirstAvx2", &mergePlanesWideLsbFirstAvx2, true, VECTOR_AVX2});
    m.push_back({"mergePlanesWideGfni", &mergePlanesWideGfni, false, VECTOR_AVX2_GFNI});
    m.push_back({"mergePlanesWideLsbFirstGfni", &mergePlanesWideLsbFirstGfni, true, VECTOR_AVX2_GFNI});
#endif
    return m;
}

// The 16-bit merges, vector code only.
std::vector<WideMerge> shortMerges()
{
    // Stays empty in a build without the vector code, and the loops over it then check nothing.
    std::vector<WideMerge> m;
#if XWD_HAS_SSE2_CODE
    m.push_back({"mergePlanesShortSse2", &mergePlanesShortSse2, false, VECTOR_SSE2});
    m.push_back({"mergePlanesShortLsbFirstSse2", &mergePlanesShortLsbFirstSse2, true, VECTOR_SSE2});
    m.push_back({"mergePlanesShortAvx2", &mergePlanesShortAvx2, false, VECTOR_AVX2});
    m.push_back({"mergePlanesShortLsbFirstAvx2", &mergePlanesShortLsbFirstAvx2, true, VECTOR_AVX2});
    m.push_back({"mergePlanesShortGfni", &mergePlanesShortGfni, false, VECTOR_AVX2_GFNI});
    m.push_back({"mergePlanesShortLsbFirstGfni", &mergePlanesShortLsbFirstGfni, true, VECTOR_AVX2_GFNI});
#endif
    return m;
}

// Relies on the enumerators of `VectorUnit` rising from the scalar code to AVX2 with GFNI, each
// unit including those before it. A unit added out of that order would break the comparison.
bool canRun(VectorUnit unit)
{
    return vu::processorUnit() >= unit;
}

// The units this processor runs, the scalar code first.
std::vector<VectorUnit> units()
{
    // The order matters to the whole-load test, which takes the rows of the first unit as the ones
    // the later units must reproduce.
    std::vector<VectorUnit> u;
    for (VectorUnit unit : {VECTOR_NONE, VECTOR_SSE2, VECTOR_AVX2, VECTOR_AVX2_GFNI})
        if (canRun(unit))
            u.push_back(unit);
    return u;
}

// Names a unit for failure messages; whatever is not one of the three vector units reads as
// "scalar".
const char *unitName(VectorUnit unit)
{
    return unit == VECTOR_AVX2_GFNI ? "AVX2 and GFNI" : unit == VECTOR_AVX2 ? "AVX2" : unit == VECTOR_SSE2 ? "SSE2" : "scalar";
}

// Plane rows of exactly `rowLength` bytes each (a read past one shows
// under ASan), random, MSBFirst; and the same rows stored LSBFirst.
struct PlaneRows {
    // The vectors own the row bytes and the tables point into them, so a copy of this struct would
    // still point at the rows of the object it was copied from.
    std::vector<Bytes> msb, lsb;
    std::vector<const uint8_t *> msbTable, lsbTable;

    // Draws fresh rows from the caller's generator. The LSBFirst copy has the bits reversed within
    // each byte while the bytes keep their places: 0x01 becomes 0x80, and pixel x is still in byte
    // x / 8.
    PlaneRows(uint32_t planes, uint32_t rowLength, std::mt19937 &rng)
    {
        for (uint32_t k = 0; k < planes; k++) {
            Bytes r(rowLength);
            for (uint8_t &b : r)
                b = (uint8_t)rng();
            Bytes l(r);
            for (uint8_t &b : l)
                b = BIT_REVERSE[b];
            msb.push_back(r);
            lsb.push_back(l);
        }
        // Pointers are taken only after both lists have stopped growing, so no reallocation of the
        // outer vectors falls between taking a pointer and using it.
        for (uint32_t k = 0; k < planes; k++) {
            msbTable.push_back(msb[k].data());
            lsbTable.push_back(lsb[k].data());
        }
        msbTable.push_back(nullptr);  // a table even for no planes
        lsbTable.push_back(nullptr);
    }
    // The table a merge of that bit order expects. It is valid only while this object lives.
    const uint8_t *const *table(bool lsbFirst) const { return lsbFirst ? lsbTable.data() : msbTable.data(); }
};

// The deep merge, one pixel and one plane at a time: plane k (k < 32)
// gives bit k of pixel x, which lies in byte x / 8 of the rows; pixels
// beyond the rows are 0.
std::vector<uint32_t> wideReference(const PlaneRows &rows, uint32_t planes, uint32_t width, uint32_t rowLength)
{
    // Pixels the loop below never reaches, because the rows are too short, keep this 0.
    std::vector<uint32_t> v(width, 0);
    // A value has 32 bits, so with 33 planes the last one, plane 32, is left out.
    uint32_t used = planes < 32 ? planes : 32;
    // Planes are taken from the highest down, so that plane k's bit ends up shifted left k times:
    // with bits 1, 1, 0 in planes 0, 1, 2 the value goes 0, 1, 3. Within a byte the leftmost pixel
    // is the top bit, so pixel 10 is read from byte 1 with a shift of 7 - 2 = 5.
    for (uint32_t x = 0; x < width && x / 8 < rowLength; x++)
        for (uint32_t k = used; k-- > 0;)
            v[x] = (v[x] << 1) | ((rows.msb[k][x / 8] >> (7 - x % 8)) & 1u);
    return v;
}

// Widths of every row from 1 to 200 pixels and around 4096, where blocks
// of 32 and 64 pixels start and end, and plane rows as a decoder has them
// (padded to 32 bits), unpadded, a byte short of the pixels, and longer.
std::vector<uint32_t> widths()
{
    std::vector<uint32_t> w;
    for (uint32_t x = 1; x <= 200; x++)
        w.push_back(x);
    // The narrow merge test compares against 4086 to let all of these widths through; change both
    // together.
    for (uint32_t x = 4086; x <= 4106; x++)
        w.push_back(x);
    return w;
}

// For 77 pixels this gives 12 bytes (padded), 10 (exact), 19 (longer) and 9 (short). Lengths may
// repeat: at 32 pixels the padded and the exact length are both 4.
std::vector<uint32_t> rowLengths(uint32_t width)
{
    uint32_t exact = (width + 7) / 8;
    std::vector<uint32_t> r = {xt::paddedBytes(width), exact, exact + 9};
    // Up to 8 pixels the exact length is 1 byte, and one less would be an empty row, so the short
    // case is dropped there.
    if (exact > 1)
        r.push_back(exact - 1);
    return r;
}

// The bitwise reference always gets the MSBFirst rows, while each merge gets the same pixels in
// its own bit order. Both must produce identical bytes, whatever the storage order.
TEST(MergePaths, NarrowMergesEqualTheBitwiseWalk)
{
    // A fixed seed makes the rows the same in each run, so a failing combination can be
    // reproduced.
    std::mt19937 rng(2020);
    const std::vector<uint32_t> planeCounts = {1, 2, 3, 4, 5, 7, 8, 9, 12};
    for (const NarrowMerge &m : narrowMerges()) {
        if (!canRun(m.unit)) {
            std::printf("%s: not on this processor, not run\n", m.name);
            continue;
        }
        for (uint32_t planes : planeCounts) {
            for (uint32_t width : widths()) {
                // Eight planes are what the vector code merges itself: every
                // width; other counts, which it hands on, some of them.
                if (planes != 8 && width % 7 != 0 && width < 4086)
                    continue;
                for (uint32_t rowLength : rowLengths(width)) {
                    PlaneRows rows(planes, rowLength, rng);
                    // The merged row holds `planes` bits per pixel, padded to 32 bits: 77 pixels
                    // of 8 planes are 616 bits, hence 80 bytes.
                    uint32_t decoderLength = xt::paddedBytes((uint64_t)width * planes);
                    // Besides the decoder's length, a row one byte short makes the merge stop
                    // early, and one 13 bytes longer than all the plane bits together makes it run
                    // out of source. With 77 pixels, 8 planes and plane rows of 12 bytes the
                    // lengths are 80, 79 and 109.
                    for (uint32_t mergedLength : {decoderLength, decoderLength - 1, rowLength * planes + 13}) {
                        // The two buffers start with different contents, zeros and guard bytes, so
                        // a byte that neither merge writes still counts as a difference.
                        Bytes want(mergedLength), got(mergedLength + kGuardBytes, kGuard);
                        ASSERT_EQ(mergePlanesBitwise((uint8_t)planes, want.data(), (int32_t)mergedLength,
                                                     rows.msbTable.data(), (int32_t)rowLength),
                                  FLT_SUCCESS);
                        ASSERT_EQ(m.merge((uint8_t)planes, got.data(), (int32_t)mergedLength, rows.table(m.lsbFirst),
                                          (int32_t)rowLength),
                                  FLT_SUCCESS);
                        ASSERT_EQ(Bytes(got.begin(), got.begin() + mergedLength), want)
                            << m.name << ": " << planes << " planes, width " << width << ", plane rows of " << rowLength
                            << " bytes, merged row of " << mergedLength;
                        ASSERT_EQ(Bytes(got.begin() + mergedLength, got.end()), Bytes(kGuardBytes, kGuard))
                            << m.name << " wrote past the merged row";
                    }
                }
            }
        }
    }
}

// Goes one plane beyond the 32 bits of a value: for 33 planes the merge must succeed and ignore
// plane 32, as `wideReference` does.
TEST(MergePaths, WideMergesEqualPixelByPixel)
{
    std::mt19937 rng(2021);
    for (const WideMerge &m : wideMerges()) {
        if (!canRun(m.unit)) {
            std::printf("%s: not on this processor, not run\n", m.name);
            continue;
        }
        for (uint32_t planes = 1; planes <= 33; planes++) {
            for (uint32_t width : widths()) {
                // The depths X servers dump at every width, the others at some.
                bool common = planes == 16 || planes == 24 || planes == 30 || planes == 32;
                if (!common && width % 11 != 0 && width != 4096)
                    continue;
                for (uint32_t rowLength : rowLengths(width)) {
                    PlaneRows rows(planes, rowLength, rng);
                    std::vector<uint32_t> want = wideReference(rows, planes, width, rowLength);
                    // Sized to exactly four bytes per pixel plus the guard, so a merge that rounds
                    // its output up to a whole vector block is caught at widths that end inside
                    // one.
                    Bytes got(4 * width + kGuardBytes, kGuard);
                    ASSERT_EQ(m.merge(planes, got.data(), width, rows.table(m.lsbFirst), rowLength), FLT_SUCCESS);
                    for (uint32_t x = 0; x < width; x++) {
                        uint32_t v;
                        // Copied out as a 32-bit integer, which checks that the merge stores its
                        // values in the host's byte order.
                        std::memcpy(&v, &got[4 * x], 4);
                        ASSERT_EQ(v, want[x]) << m.name << ": " << planes << " planes, width " << width
                                              << ", plane rows of " << rowLength << " bytes, pixel " << x;
                    }
                    ASSERT_EQ(Bytes(got.begin() + 4 * width, got.end()), Bytes(kGuardBytes, kGuard))
                        << m.name << " wrote past the values";
                }
            }
        }
    }
}

// 9 to 16 planes, every width: the 16-bit values are the wide merge's,
// two bytes each, and nothing is written past them.
TEST(MergePaths, ShortMergesEqualPixelByPixel)
{
    std::mt19937 rng(2023);
    for (const WideMerge &m : shortMerges()) {
        if (!canRun(m.unit)) {
            std::printf("%s: not on this processor, not run\n", m.name);
            continue;
        }
        for (uint32_t planes = 9; planes <= 16; planes++) {
            for (uint32_t width : widths()) {
                // Only 15 and 16 planes run at each width. The counts from 9 to 14 take the
                // multiples of 5, and 4096, which is not one, is let in by name.
                if (planes != 16 && planes != 15 && width % 5 != 0 && width != 4096)
                    continue;
                for (uint32_t rowLength : rowLengths(width)) {
                    PlaneRows rows(planes, rowLength, rng);
                    std::vector<uint32_t> want = wideReference(rows, planes, width, rowLength);
                    Bytes got(2 * width + kGuardBytes, kGuard);
                    ASSERT_EQ(m.merge(planes, got.data(), width, rows.table(m.lsbFirst), rowLength), FLT_SUCCESS);
                    for (uint32_t x = 0; x < width; x++) {
                        uint16_t v;
                        std::memcpy(&v, &got[2 * x], 2);
                        // The reference value is 32 bits wide, but at most 16 planes went into it,
                        // so its upper half is 0 and the comparison loses nothing.
                        ASSERT_EQ(v, want[x]) << m.name << ": " << planes << " planes, width " << width
                                              << ", plane rows of " << rowLength << " bytes, pixel " << x;
                    }
                    ASSERT_EQ(Bytes(got.begin() + 2 * width, got.end()), Bytes(kGuardBytes, kGuard))
                        << m.name << " wrote past the values";
                }
            }
        }
    }
}

// A refused call must return the parameter error and also leave the output alone. The planes are
// all ones, so pixels merged by mistake would overwrite the 7s that `out` is filled with.
TEST(MergePaths, MissingBlocksAreRefusedByEveryMerge)
{
    uint8_t plane[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Eight entries sharing one row of 8 bytes. Some calls below name 16 or 17 planes, so the
    // refusal has to come before the merge reads the table that far.
    const uint8_t *table[8] = {plane, plane, plane, plane, plane, plane, plane, plane};
    uint8_t out[64];
    std::memset(out, 7, sizeof out);
    for (const NarrowMerge &m : narrowMerges()) {
        if (!canRun(m.unit))
            continue;
        EXPECT_EQ(m.merge(8, nullptr, 8, table, 8), FLT_ERR_PARAMETER) << m.name;
        EXPECT_EQ(m.merge(8, out, 8, nullptr, 8), FLT_ERR_PARAMETER) << m.name;
    }
    for (const WideMerge &m : wideMerges()) {
        if (!canRun(m.unit))
            continue;
        EXPECT_EQ(m.merge(16, nullptr, 4, table, 8), FLT_ERR_PARAMETER) << m.name;
        EXPECT_EQ(m.merge(16, out, 4, nullptr, 8), FLT_ERR_PARAMETER) << m.name;
    }
    // The 16-bit merges take 9 to 16 planes only: 17 would not fit the
    // values, 8 and fewer have merges of their own.
    for (const WideMerge &m : shortMerges()) {
        if (!canRun(m.unit))
            continue;
        EXPECT_EQ(m.merge(16, nullptr, 4, table, 8), FLT_ERR_PARAMETER) << m.name;
        EXPECT_EQ(m.merge(16, out, 4, nullptr, 8), FLT_ERR_PARAMETER) << m.name;
        EXPECT_EQ(m.merge(17, out, 4, table, 8), FLT_ERR_PARAMETER) << m.name;
        EXPECT_EQ(m.merge(8, out, 4, table, 8), FLT_ERR_PARAMETER) << m.name;
    }
    // Checked once, after all the refused calls: none of them may have written a byte.
    EXPECT_EQ(Bytes(out, out + sizeof out), Bytes(sizeof out, 7));
}

// ---- the plan's choice ----------------------------------------------------

// A converted XYPixmap header (host order) as planX11Layout takes it.
Bytes xyHeader(uint32_t depth, uint32_t width, uint32_t byteOrder, uint32_t unit, uint32_t bitOrder)
{
    xt::X11File f;
    f[X11_HEADER_SIZE] = X11_HEADER_BYTES;
    f[X11_FILE_VERSION] = 7;
    f[X11_PIXMAP_FORMAT] = XY_PIXMAP;
    f[X11_PIXMAP_DEPTH] = depth;
    f[X11_PIXMAP_WIDTH] = width;
    f[X11_PIXMAP_HEIGHT] = 2;
    f[X11_BYTE_ORDER] = byteOrder;
    f[X11_BITMAP_UNIT] = unit;
    f[X11_BITMAP_BIT_ORDER] = bitOrder;
    f[X11_BITMAP_PAD] = 32;
    f[X11_BITS_PER_PIXEL] = depth;
    // The length of one plane's row, not of all planes together: 12 bytes for 77 pixels, which
    // agrees with the pad of 32 bits above.
    f[X11_BYTES_PER_LINE] = xt::paddedBytes(width);
    f[X11_VISUAL_CLASS] = depth > 8 ? 4u : 3u;
    // Deeper pictures get 8-8-8 masks whatever their depth, 16 included. A test that needs other
    // masks overwrites these fields in the returned header.
    if (depth > 8) {
        f[X11_RED_MASK] = 0xFF0000;
        f[X11_GREEN_MASK] = 0xFF00;
        f[X11_BLUE_MASK] = 0xFF;
    }
    return f.hostHeader();
}

// Two checks work together here: the plan must hold what the choose functions return for the unit
// in force, and the lines at the end tie those functions to the actual merges. Either alone would
// let a wrong choice through.
TEST(MergePaths, ThePlanTakesTheMergesOfTheUnitItIsTold)
{
    struct Case {
        uint32_t depth, byteOrder, unit, bitOrder;
        bool lsbFirst;  // merged as stored, LSBFirst
    };
    // Planes are merged as stored when the bit order is 0 and the byte order matches it, or when
    // the unit is 8 bits, where byte order has no effect: {8, 1, 8, 0}. With 32-bit units and
    // differing orders, as in {24, 1, 32, 0}, they need a step first. Depth 4 takes the step even
    // though its orders match.
    const Case cases[] = {
        {24, 0, 32, 0, true},  {16, 0, 32, 0, true},  {8, 0, 32, 0, true},   {8, 1, 8, 0, true},
        {24, 1, 32, 1, false}, {8, 1, 32, 1, false},  {24, 1, 32, 0, false}, {4, 0, 32, 0, false},
    };
    for (VectorUnit unit : units()) {
        // Has to be a named object made before the plan: an unnamed temporary would be destroyed
        // at the end of its own statement, before `planX11Layout` asks for the unit.
        vu::Forced forced(unit);
        for (const Case &c : cases) {
            Bytes h = xyHeader(c.depth, 77, c.byteOrder, c.unit, c.bitOrder);
            // The counter is read just before planning, so the difference afterwards belongs to
            // this one plan.
            uint32_t asked = vu::questions();
            X11Layout l;
            ASSERT_EQ(planX11Layout(h.data(), &l), FLT_SUCCESS);
            EXPECT_EQ(vu::questions(), asked + 1) << "the plan asks once which unit it may use";
            // Planes merged as stored take no step.
            EXPECT_EQ(l.planeStep == nullptr, c.lsbFirst) << c.depth << " " << c.byteOrder << c.unit << c.bitOrder;
            EXPECT_EQ(l.merge, choosePlaneMerger(c.lsbFirst, unit));
            EXPECT_EQ(l.mergeWide, chooseWidePlaneMerger(c.lsbFirst, unit));
            // Under 8-8-8 masks the merged values are the colours.
            EXPECT_EQ(l.mergeShort, nullptr);
        }
        // 9 to 16 planes under masks within 16 bits are merged into 16-bit
        // values by the vector units; masks above them keep 32-bit values.
        struct Masks {
            uint32_t depth, red, green, blue;
            bool shortValues;
        };
        // The fourth row has 16 planes, but its red mask 0x1F0000 reaches bit 20, so depth alone
        // does not decide. The last row fails on both counts: 17 planes, and a red mask that
        // includes bit 16.
        const Masks masks[] = {
            {16, 0xF800, 0x07E0, 0x001F, true}, {15, 0x7C00, 0x03E0, 0x001F, true},
            {12, 0xF00, 0xF0, 0xF, true},       {16, 0x1F0000, 0x07E0, 0x001F, false},
            {17, 0x1F000, 0x0FE0, 0x001F, false},
        };
        for (const Masks &m : masks) {
            for (bool lsbFirst : {true, false}) {
                Bytes h = xyHeader(m.depth, 77, lsbFirst ? 0 : 1, 32, lsbFirst ? 0 : 1);
                // The fields are set after the header was built, replacing its 8-8-8 masks, under
                // which no 16-bit merge would be planned.
                recSetU32(h.data(), X11_RED_MASK, m.red);
                recSetU32(h.data(), X11_GREEN_MASK, m.green);
                recSetU32(h.data(), X11_BLUE_MASK, m.blue);
                X11Layout l;
                ASSERT_EQ(planX11Layout(h.data(), &l), FLT_SUCCESS);
                EXPECT_EQ(l.mergeShort, m.shortValues ? chooseShortPlaneMerger(lsbFirst, unit) : nullptr)
                    << m.depth << " planes, " << unitName(unit);
                // The comparison above would also pass if the choose function returned null for
                // every unit. This one demands a 16-bit merge from each vector unit and none from
                // the scalar code.
                EXPECT_EQ(l.mergeShort != nullptr, m.shortValues && unit != VECTOR_NONE);
            }
        }
    }
    // There is no scalar 16-bit merge, so null is the right answer here and tells the plan to keep
    // 32-bit values.
    EXPECT_EQ(chooseShortPlaneMerger(true, VECTOR_NONE), nullptr);
    EXPECT_EQ(choosePlaneMerger(true, VECTOR_NONE), &mergePlanesLsbFirst);
    EXPECT_EQ(chooseWidePlaneMerger(false, VECTOR_NONE), &mergePlanesWide);
#if XWD_HAS_SSE2_CODE
    EXPECT_EQ(choosePlaneMerger(false, VECTOR_SSE2), &mergePlanesSse2);
    EXPECT_EQ(chooseWidePlaneMerger(true, VECTOR_SSE2), &mergePlanesWideLsbFirstSse2);
    EXPECT_EQ(choosePlaneMerger(true, VECTOR_AVX2), &mergePlanesLsbFirstAvx2);
    EXPECT_EQ(chooseWidePlaneMerger(false, VECTOR_AVX2), &mergePlanesWideAvx2);
    EXPECT_EQ(chooseShortPlaneMerger(true, VECTOR_SSE2), &mergePlanesShortLsbFirstSse2);
    EXPECT_EQ(chooseShortPlaneMerger(false, VECTOR_AVX2), &mergePlanesShortAvx2);
    EXPECT_EQ(choosePlaneMerger(false, VECTOR_AVX2_GFNI), &mergePlanesGfni);
    EXPECT_EQ(chooseWidePlaneMerger(true, VECTOR_AVX2_GFNI), &mergePlanesWideLsbFirstGfni);
    EXPECT_EQ(chooseShortPlaneMerger(true, VECTOR_AVX2_GFNI), &mergePlanesShortLsbFirstGfni);
#endif
}

// ---- whole loads: XY against Z ----------------------------------------------

// The pixel bits of every delivered row (what lies after the last pixel
// differs: XY rows end with the planes' padding).
std::vector<Bytes> pixelRows(const tk::LoadOutcome &o, uint32_t width)
{
    std::vector<Bytes> rows;
    uint64_t bits = (uint64_t)width * o.info.bitsPerPixel;
    for (const tk::DeliveredRow &r : o.rows) {
        Bytes b(r.bytes.begin(), r.bytes.begin() + (size_t)((bits + 7) / 8));
        // Clears the bits after the last pixel in a partly used byte. For 77 pixels of 1 bit, 77 %
        // 8 = 5, and 0xFF00 >> 5 cut to a byte is 0xF8, which keeps the top five bits. When the
        // pixels fill the last byte it is kept whole.
        if (bits % 8)
            b.back() &= (uint8_t)(0xFF00u >> (bits % 8));
        rows.push_back(b);
    }
    return rows;
}

// Runs one load from a fresh kernel state, so that nothing an earlier load left behind shows up in
// this one's report. An unclean kernel fails the test but the outcome is still returned for the
// caller's own checks.
tk::LoadOutcome load(const std::string &name, const Bytes &file)
{
    tk::kernel().reset();
    tk::kernel().addFile(name, file);
    tk::LoadOutcome o = tk::runLoad(name);
    EXPECT_TRUE(tk::kernel().clean()) << tk::kernel().report();
    return o;
}

TEST(MergePaths, XyDumpsDecodeToTheirZDumpsOnBothPaths)
{
    std::mt19937 rng(2022);
    for (uint32_t depth = 1; depth <= 32; depth++) {
        for (bool lsbFirst : {true, false}) {
            for (uint32_t width : widths()) {
                bool common = depth == 8 || depth == 16 || depth == 24 || depth == 30;
                if (!common && width % 13 != 0 && width != 4096)
                    continue;
                // Made once, outside the loop over the units, so that every path decodes the same
                // two files and their rows can be compared with each other.
                xt::Pictures p = xt::picturesOf(depth, width, 3, lsbFirst, rng);
                std::vector<Bytes> zRows;
                for (VectorUnit unit : units()) {
                    vu::Forced forced(unit);
                    tk::LoadOutcome z = load("z.xwd", p.z), xy = load("xy.xwd", p.xy);
                    std::string what = "depth " + std::to_string(depth) + (lsbFirst ? " LSBFirst" : " MSBFirst") +
                                       ", width " + std::to_string(width) + ", " + unitName(unit);
                    ASSERT_EQ(z.status, FLT_SUCCESS) << what;
                    ASSERT_EQ(xy.status, FLT_SUCCESS) << what;
                    // Without the count, two loads that delivered no rows would compare equal.
                    ASSERT_EQ(xy.rows.size(), 3u) << what;
                    ASSERT_EQ(pixelRows(xy, width), pixelRows(z, width)) << what;
                    // The first unit, the scalar code, sets the rows that the Z decode of every
                    // later unit must match. The checks above have shown there are three of them,
                    // so `zRows` is empty only on the first pass.
                    if (zRows.empty())
                        zRows = pixelRows(z, width);
                    ASSERT_EQ(pixelRows(z, width), zRows) << what << ": the Z decode depends on the path";
                }
            }
        }
    }
}

}  // namespace
