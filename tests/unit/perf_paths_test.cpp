// The fast row paths agree with the simple ones: the table-driven plane
// merger with the bit-by-bit walk, the word-at-a-time normalisation and the
// dedicated pixel loops with byte-by-byte reference versions, on tables of
// cases and on random rows; rows already in host layout are delivered from
// the read buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "module/reader/convert/bit_reverse.h"
#include "module/reader/convert/channel_scale.h"
#include "module/reader/merge/merge_planes.h"
#include "merge_planes_reference.h"
#include "module/reader/convert/normalize_row.h"
#include "module/reader/convert/pixel_converters.h"
#include "module/xwd/header_fields.h"
#include "tests/support/row_calls.h"
#include "load_harness.h"
#include "test_kernel.h"

namespace {

using Bytes = std::vector<uint8_t>;
using MergeFn = FltStatus (*)(uint8_t, uint8_t *, int32_t, const uint8_t *const *, int32_t);

const uint8_t kGuard = 0xA5;

// Runs a merge into a row with guard bytes behind it; the guards must stay.
Bytes runMerge(MergeFn merge, const std::vector<Bytes> &planes, int32_t mergedLength, int32_t planeRowLength,
               FltStatus *status)
{
    std::vector<const uint8_t *> table(1, nullptr);  // a table even for no planes
    for (size_t k = 0; k < planes.size(); k++)
        (k == 0 ? table[0] : (table.push_back(nullptr), table.back())) = planes[k].data();
    size_t n = mergedLength > 0 ? (size_t)mergedLength : 0;
    Bytes out(n + 8, kGuard);
    *status = merge((uint8_t)planes.size(), out.data(), mergedLength, table.data(), planeRowLength);
    for (size_t i = n; i < out.size(); i++)
        EXPECT_EQ(out[i], kGuard) << "byte " << i << " written past the merged row";
    out.resize(n);
    return out;
}

struct MergeCase {
    const char *name;
    std::vector<Bytes> planes;  // table entry 0 first
    int32_t mergedLength, planeRowLength;
    Bytes expected;
};

TEST(FastMergePlanes, ExamplesHoldForBothMergers)
{
    const std::vector<MergeCase> cases = {
        {"two planes B0 60", {{0xB0}, {0x60}}, 4, 1, {0x6D, 0x00, 0x00, 0x00}},
        {"three planes, entry 0 set", {{0xFF}, {0x00}, {0x00}}, 3, 1, {0x24, 0x92, 0x49}},
        {"three planes, entry 2 set", {{0x00}, {0x00}, {0xFF}}, 3, 1, {0x92, 0x49, 0x24}},
        {"one plane copies", {{0x12, 0x34}}, 2, 2, {0x12, 0x34}},
        {"row full before the planes end", {{0xF0, 0x0F}, {0x0F, 0xF0}}, 2, 2, {0x55, 0xAA}},
        {"no planes", {}, 3, 4, {0x00, 0x00, 0x00}},
    };
    for (MergeFn merge : {&mergePlanes, &mergePlanesBitwise}) {
        for (const MergeCase &c : cases) {
            FltStatus status;
            Bytes got = runMerge(merge, c.planes, c.mergedLength, c.planeRowLength, &status);
            EXPECT_EQ(status, FLT_SUCCESS) << c.name;
            EXPECT_EQ(got, c.expected) << c.name;
        }
    }
}

TEST(FastMergePlanes, MissingBlocksAreRefusedWithNothingWritten)
{
    uint8_t plane[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t *table[1] = {plane};
    uint8_t out[4] = {7, 7, 7, 7};
    for (MergeFn merge : {&mergePlanes, &mergePlanesBitwise}) {
        EXPECT_EQ(merge(1, nullptr, 4, table, 4), FLT_ERR_PARAMETER);
        EXPECT_EQ(merge(1, out, 4, nullptr, 4), FLT_ERR_PARAMETER);
        EXPECT_EQ(out[0] + out[1] + out[2] + out[3], 28);
    }
    EXPECT_EQ(mergePlanesWide(9, nullptr, 4, table, 4), FLT_ERR_PARAMETER);
    EXPECT_EQ(mergePlanesWide(9, out, 1, nullptr, 4), FLT_ERR_PARAMETER);
}

// Every plane count a decoder uses (and some it does not), with merged rows
// that end inside a pixel, before the planes end, and after them.
TEST(FastMergePlanes, EqualsBitwiseOnRandomRows)
{
    std::mt19937 rng(20261222);
    for (uint32_t planes = 0; planes <= 12; planes++) {
        for (int trial = 0; trial < 300; trial++) {
            int32_t planeRowLength = (int32_t)(rng() % 40) - 1;
            int32_t full = planeRowLength > 0 ? planeRowLength * (int32_t)planes : 0;
            int32_t mergedLength = (int32_t)(rng() % (uint32_t)(full + 12)) - 2;
            std::vector<Bytes> rows(planes);
            for (Bytes &r : rows) {
                r.resize(planeRowLength > 0 ? (size_t)planeRowLength : 1);
                for (uint8_t &b : r)
                    b = (uint8_t)rng();
            }
            FltStatus s1, s2;
            Bytes fast = runMerge(&mergePlanes, rows, mergedLength, planeRowLength, &s1);
            Bytes slow = runMerge(&mergePlanesBitwise, rows, mergedLength, planeRowLength, &s2);
            ASSERT_EQ(s1, s2);
            ASSERT_EQ(fast, slow) << planes << " planes, mergedLength " << mergedLength << ", planeRowLength "
                                  << planeRowLength;
        }
    }
}

// The wide merge against a pixel-at-a-time version: plane k gives bit k.
std::vector<uint32_t> wideReference(const std::vector<Bytes> &rows, uint32_t width, uint32_t planeRowLength)
{
    std::vector<uint32_t> v(width, 0);
    for (uint32_t x = 0; x < width && x / 8 < planeRowLength; x++)
        for (uint32_t k = (uint32_t)rows.size(); k-- > 0;)
            v[x] = (v[x] << 1) | ((rows[k][x / 8] >> (7 - x % 8)) & 1u);
    return v;
}

TEST(FastMergePlanes, WideEqualsPixelByPixelOnRandomRows)
{
    std::mt19937 rng(6);
    for (uint32_t planes : {9u, 12u, 15u, 16u, 17u, 24u, 31u, 32u}) {
        for (int trial = 0; trial < 100; trial++) {
            uint32_t width = rng() % 70;
            uint32_t planeRowLength = rng() % 11;
            std::vector<Bytes> rows(planes, Bytes(planeRowLength + 1));
            std::vector<const uint8_t *> table;
            for (Bytes &r : rows) {
                for (uint8_t &b : r)
                    b = (uint8_t)rng();
                table.push_back(r.data());
            }
            Bytes out(4 * width + 4, kGuard);
            ASSERT_EQ(mergePlanesWide(planes, out.data(), width, table.data(), planeRowLength), FLT_SUCCESS);
            std::vector<uint32_t> want = wideReference(rows, width, planeRowLength);
            for (uint32_t x = 0; x < width; x++) {
                uint32_t got;
                std::memcpy(&got, &out[4 * x], 4);
                ASSERT_EQ(got, want[x]) << planes << " planes, width " << width << ", pixel " << x;
            }
            for (size_t i = 4 * width; i < out.size(); i++)
                ASSERT_EQ(out[i], kGuard);

            // The same rows stored LSBFirst: reversing every byte's bits and
            // merging must give what the LSBFirst merge gives on them as stored.
            std::vector<Bytes> lsb = rows;
            std::vector<const uint8_t *> lsbTable;
            for (Bytes &r : lsb) {
                for (uint8_t &b : r)
                    b = BIT_REVERSE[b];
                lsbTable.push_back(r.data());
            }
            Bytes lsbOut(4 * width + 4, kGuard);
            ASSERT_EQ(mergePlanesWideLsbFirst(planes, lsbOut.data(), width, lsbTable.data(), planeRowLength),
                      FLT_SUCCESS);
            ASSERT_EQ(lsbOut, out) << "LSBFirst, " << planes << " planes, width " << width << ", planeRowLength "
                                   << planeRowLength;
        }
    }
}

// Deep XY dumps whose plane rows need only their bits reversed are merged
// as stored; the rows they give equal those of normalising every plane
// row first, for both bit orders and every unit swap.
TEST(FastMergePlanes, DeepPlaneRowsNeedNoSeparateBitReversal)
{
    struct Case {
        uint32_t byteOrder, unit, bitOrder;
        int onlyReversed;
    };
    const Case cases[] = {{0, 32, 0, 1}, {1, 32, 1, 0}, {1, 8, 0, 1}, {1, 32, 0, 0}, {0, 16, 1, 0}, {1, 16, 0, 0}};
    std::mt19937 rng(11);
    for (const Case &c : cases) {
        Bytes h = rowLayoutHeader(XY_PIXMAP, 1, c.byteOrder, c.unit, c.bitOrder);
        EXPECT_EQ(bitmapRowIsOnlyBitReversed(h.data()), c.onlyReversed) << c.byteOrder << c.unit << c.bitOrder;
        if (!c.onlyReversed)
            continue;
        uint32_t width = 77, planeRowLength = 12;
        std::vector<Bytes> stored(24, Bytes(planeRowLength)), normalised;
        std::vector<const uint8_t *> storedTable, normalisedTable;
        for (Bytes &r : stored)
            for (uint8_t &b : r)
                b = (uint8_t)rng();
        normalised = stored;
        for (size_t k = 0; k < stored.size(); k++) {
            ASSERT_EQ(normalizeBitmapRow(normalised[k].data(), planeRowLength, h.data()), FLT_SUCCESS);
            storedTable.push_back(stored[k].data());
            normalisedTable.push_back(normalised[k].data());
        }
        Bytes a(4 * width), b(4 * width);
        ASSERT_EQ(mergePlanesWide(24, a.data(), width, normalisedTable.data(), planeRowLength), FLT_SUCCESS);
        ASSERT_EQ(mergePlanesWideLsbFirst(24, b.data(), width, storedTable.data(), planeRowLength), FLT_SUCCESS);
        EXPECT_EQ(a, b);
    }
}

// ---- row normalisation ---------------------------------------------------

// Byte by byte: whole units reversed when the orders differ, then the
// bits of every byte through the table when LSBFirst; 4-bit pixels with
// LSBFirst bit order get their nibbles exchanged. Units of another size
// than 8, 16 or 32 bits are refused under MSBFirst byte order and left as
// stored under any other.
FltStatus normalizeReference(Bytes &row, uint32_t format, uint32_t bpp, uint32_t byteOrder, uint32_t unit,
                             uint32_t bitOrder)
{
    if (format == XY_BITMAP || bpp == 1) {
        if (unit != 8 && byteOrder != bitOrder) {
            if (unit == 16 || unit == 32) {
                size_t u = unit / 8;
                for (size_t p = 0; p + u <= row.size(); p += u)
                    std::reverse(row.begin() + (long)p, row.begin() + (long)(p + u));
            } else if (byteOrder == 1) {
                return FLT_ERR_FORMAT;
            }
        }
        if (bitOrder == 0)
            for (uint8_t &b : row)
                b = BIT_REVERSE[b];
    } else if (bpp == 4 && bitOrder == 0) {
        for (uint8_t &b : row)
            b = (uint8_t)((b << 4) | (b >> 4));
    }
    return FLT_SUCCESS;
}

TEST(FastNormalizeRow, EqualsByteByByteOnRandomRows)
{
    std::mt19937 rng(42);
    struct Kind {
        uint32_t format, bpp;
    };
    const Kind kinds[] = {{XY_BITMAP, 1}, {Z_PIXMAP, 1}, {Z_PIXMAP, 4}, {Z_PIXMAP, 8}, {Z_PIXMAP, 32}};
    for (const Kind &k : kinds) {
        for (uint32_t byteOrder : {0u, 1u}) {
            for (uint32_t bitOrder : {0u, 1u}) {
                for (uint32_t unit : {8u, 16u, 24u, 32u}) {
                    Bytes header = rowLayoutHeader(k.format, k.bpp, byteOrder, unit, bitOrder);
                    for (uint32_t length = 0; length <= 37; length++) {
                        Bytes row(length + 4);
                        for (uint8_t &b : row)
                            b = (uint8_t)rng();
                        Bytes want(row.begin(), row.begin() + length);
                        FltStatus wantStatus = normalizeReference(want, k.format, k.bpp, byteOrder, unit, bitOrder);
                        Bytes tail(row.begin() + length, row.end());
                        FltStatus status = normalizeZRow(row.data(), length, header.data());
                        ASSERT_EQ(status, wantStatus);
                        if (status == FLT_SUCCESS)
                            ASSERT_EQ(Bytes(row.begin(), row.begin() + length), want)
                                << "bpp " << k.bpp << " order " << byteOrder << "/" << bitOrder << " unit " << unit
                                << " length " << length;
                        ASSERT_EQ(Bytes(row.begin() + length, row.end()), tail) << "a byte past the row moved";
                    }
                }
            }
        }
    }
}

// ---- pixel converters ----------------------------------------------------

// Through the masks, one byte at a time.
void bgr0Reference(const uint8_t *stored, uint8_t *host, uint32_t width, uint32_t bpp, uint32_t byteOrder,
                   const PixelMasks &m)
{
    uint32_t bytes = bpp / 8;
    for (uint32_t x = 0; x < width; x++) {
        uint32_t v = readStoredPixel(stored + x * bytes, bytes, byteOrder);
        host[4 * x + 0] = scaleChannel(v, &m.blue);
        host[4 * x + 1] = scaleChannel(v, &m.green);
        host[4 * x + 2] = scaleChannel(v, &m.red);
        host[4 * x + 3] = 0;
    }
}

struct MaskCase {
    uint32_t bpp, red, green, blue;
};

const MaskCase kMaskCases[] = {
    {16, 0xF800, 0x07E0, 0x001F},     {16, 0x7C00, 0x03E0, 0x001F}, {16, 0x001F, 0x07E0, 0xF800},
    {24, 0xFF0000, 0xFF00, 0xFF},     {24, 0xFF, 0xFF00, 0xFF0000}, {32, 0xFF0000, 0xFF00, 0xFF},
    {32, 0xFF, 0xFF00, 0xFF0000},     {32, 0x3FF00000, 0xFFC00, 0x3FF},
};

TEST(FastPixelConverters, EqualMaskByMaskOnRandomRows)
{
    std::mt19937 rng(7);
    for (const MaskCase &c : kMaskCases) {
        PixelMasks m = makePixelMasks(c.red, c.green, c.blue);
        for (uint32_t byteOrder : {0u, 1u}) {
            for (uint32_t width : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 33u, 257u}) {
                Bytes stored(width * c.bpp / 8 + 1);
                for (uint8_t &b : stored)
                    b = (uint8_t)rng();
                stored.resize(width * c.bpp / 8);  // exact: a read past the row shows under ASan
                Bytes got(4 * width + 4, kGuard), want(4 * width + 4, kGuard);
                pixelsRowToBgr0(stored.data(), got.data(), width, c.bpp, byteOrder, &m);
                bgr0Reference(stored.data(), want.data(), width, c.bpp, byteOrder, m);
                ASSERT_EQ(got, want) << c.bpp << " bits, masks " << std::hex << c.red << "/" << c.green << "/"
                                     << c.blue << ", order " << byteOrder << ", width " << std::dec << width;
            }
        }
    }
}

TEST(FastPixelConverters, MergedValuesEqualMaskByMask)
{
    std::mt19937 rng(8);
    for (const MaskCase &c : kMaskCases) {
        PixelMasks m = makePixelMasks(c.red, c.green, c.blue);
        uint32_t width = 61;
        Bytes values(4 * width);
        for (uint32_t x = 0; x < width; x++) {
            uint32_t v = (uint32_t)rng() & (c.red | c.green | c.blue);  // as merged from `depth` planes
            std::memcpy(&values[4 * x], &v, 4);
        }
        Bytes want(4 * width);
        for (uint32_t x = 0; x < width; x++) {
            uint32_t v;
            std::memcpy(&v, &values[4 * x], 4);
            want[4 * x] = scaleChannel(v, &m.blue);
            want[4 * x + 1] = scaleChannel(v, &m.green);
            want[4 * x + 2] = scaleChannel(v, &m.red);
            want[4 * x + 3] = 0;
        }
        pixelValuesToBgr0(values.data(), values.data(), width, &m);  // in place, as the decoder does
        ASSERT_EQ(values, want) << std::hex << c.red << "/" << c.green << "/" << c.blue;
    }
}

// ---- delivery from the read buffer ---------------------------------------

// Rows already in host layout are handed over from the buffer they were
// read into: besides the header buffer and the colour map, the load
// obtains one block, the row it reads into. Rows that need converting get
// a second one, the host row.
TEST(RowsInHostLayout, AreDeliveredFromTheReadBuffer)
{
    struct Case {
        const char *file;
        size_t rowBlocks;
    };
    const Case cases[] = {
        {"xvfb_d24_screen_z.xwd", 1},  // 32-bit 8-8-8 pixels, LSBFirst: already blue, green, red, x
        {"xvfb_d8_screen_z.xwd", 1},   // 8-bit pixels as stored
        {"cr_z1_lsb_lsb.xwd", 1},      // bitmap data, converted in place
        {"xvfb_d16_screen_z.xwd", 2},  // 5-6-5 pixels widened into a host row
    };
    for (const Case &c : cases) {
        tk::kernel().reset();
        ASSERT_TRUE(tk::kernel().loadFileFromDisk(c.file, std::string(FIXTURE_DIR) + "/corpus/" + c.file)) << c.file;
        tk::LoadOutcome o = tk::runLoad(c.file);
        ASSERT_EQ(o.status, FLT_SUCCESS) << c.file;
        // Blocks of a row's size: the stored row (bytes_per_line) or the
        // host row; the header and colour-map blocks of these files differ.
        const Bytes &file = tk::kernel().file(c.file);
        uint32_t bytesPerLine = (uint32_t)file[48] << 24 | (uint32_t)file[49] << 16 | (uint32_t)file[50] << 8 | file[51];
        size_t rowBlocks = 0;
        for (uint32_t size : tk::kernel().allocSizes())
            rowBlocks += size == bytesPerLine || size == o.rowBytes;
        EXPECT_EQ(rowBlocks, c.rowBlocks) << c.file;
        EXPECT_TRUE(tk::kernel().clean()) << tk::kernel().report();
    }
}

}  // namespace
