// The pixel converters a load's plan chooses, on both code paths (scalar
// and SSE2) and with the tables they are given, against the colours worked
// out pixel by pixel: through the masks (scaleChannel) for TrueColor, and
// through the colour-map lookups (lookUpBgr0) for DirectColor. Masks of
// every kind: the usual ones in either channel order, 10-bit, 5-6-5, 5-5-5,
// narrow fields, fields with holes, fields in the top byte, and random ones.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "module/reader/convert/channel_scale.h"
#include "module/reader/convert/direct_color.h"
#include "module/reader/convert/pixel_converters.h"
#include "module/reader/convert/pixel_tables.h"
#include "vector_unit_switch.h"
#include "module/xwd/byte_order.h"
#include "module/xwd/header_fields.h"
#include "tests/support/row_calls.h"
#include "tests/support/xwd_file_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;
const uint8_t kGuard = 0xA5;

struct Masks {
    uint32_t red, green, blue;
};

std::vector<Masks> maskCases(std::mt19937 &rng)
{
    std::vector<Masks> m = {
        {0xFF0000, 0xFF00, 0xFF},         {0xFF, 0xFF00, 0xFF0000},          {0x3FF00000, 0xFFC00, 0x3FF},
        {0x3FF, 0xFFC00, 0x3FF00000},     {0xF800, 0x07E0, 0x001F},          {0x7C00, 0x03E0, 0x001F},
        {0x001F, 0x07E0, 0xF800},         {0xF00, 0xF0, 0xF},                {0xE0, 0x1C, 0x3},
        {0xFF000000, 0xFF0000, 0xFF00},   {0xFFF00000, 0xFFC00, 0x3FF},      {0x7FF00000, 0xFFC00, 0x3FF},
        {0x00F0F000, 0x0F00, 0x00FF},     {0, 0xFF00, 0xFF},                 {0x80000000, 0x1, 0x7FFFFFFE},
        {0xFFFFFFFF, 0, 0},               {0x3F000, 0xFC0, 0x3F},            {0x1F0000, 0x3F00, 0x1F},
    };
    // Three random fields each, in any order and place, some with holes.
    for (int i = 0; i < 40; i++) {
        uint32_t f[3];
        for (uint32_t &x : f) {
            uint32_t width = rng() % 12 + 1, shift = rng() % (33 - width);
            x = (uint32_t)(((1ull << width) - 1) << shift);
            if (rng() % 5 == 0)
                x &= (uint32_t)rng();
        }
        m.push_back({f[0], f[1], f[2]});
    }
    return m;
}

uint32_t scaledColour(uint32_t p, const PixelMasks &m)
{
    return (uint32_t)scaleChannel(p, &m.blue) | ((uint32_t)scaleChannel(p, &m.green) << 8) |
           ((uint32_t)scaleChannel(p, &m.red) << 16);
}

uint32_t stored(const uint8_t *p, uint32_t bytes, uint32_t order)
{
    return readStoredPixel(p, bytes, order != 0);
}

// The units this processor runs (the converters take SSE2 code for both).
std::vector<VectorUnit> units()
{
    std::vector<VectorUnit> u;
    for (VectorUnit unit : {VECTOR_NONE, VECTOR_SSE2, VECTOR_AVX2, VECTOR_AVX2_GFNI, VECTOR_AVX512_VBMI})
        if (vu::processorUnit() >= unit)
            u.push_back(unit);
    return u;
}

const uint32_t kWidths[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 64, 67};

TEST(ConverterPaths, StoredPixelsThroughTheMasks)
{
    std::mt19937 rng(40);
    for (VectorUnit unit : units()) {
        vu::Forced forced(unit);
        for (const Masks &c : maskCases(rng)) {
            PixelMasks m = makePixelMasks(c.red, c.green, c.blue);
            for (uint32_t bpp : {16u, 24u, 32u}) {
                if (bpp < 32 && ((c.red | c.green | c.blue) >> bpp) != 0)
                    continue;
                for (uint32_t order : {0u, 1u}) {
                    for (uint32_t width : kWidths) {
                        uint32_t bytes = bpp / 8;
                        Bytes in(width * bytes);
                        for (uint8_t &b : in)
                            b = (uint8_t)rng();
                        Bytes got(4 * width + 8, kGuard), want(4 * width + 8, kGuard);
                        pixelsRowToBgr0(in.data(), got.data(), width, bpp, order, &m);
                        for (uint32_t x = 0; x < width; x++) {
                            uint32_t v = scaledColour(stored(&in[x * bytes], bytes, order), m);
                            std::memcpy(&want[4 * x], &v, 4);
                        }
                        ASSERT_EQ(got, want) << (unit >= VECTOR_SSE2 ? "vector" : "scalar") << ", " << bpp
                                             << " bits, masks " << std::hex << c.red << "/" << c.green << "/" << c.blue
                                             << ", order " << order << ", width " << std::dec << width;
                    }
                }
            }
        }
    }
}

TEST(ConverterPaths, MergedValuesThroughTheMasks)
{
    std::mt19937 rng(41);
    for (VectorUnit unit : units()) {
        vu::Forced forced(unit);
        for (const Masks &c : maskCases(rng)) {
            PixelMasks m = makePixelMasks(c.red, c.green, c.blue);
            for (uint32_t width : kWidths) {
                // Values as merged from the planes of the masks' depth, and
                // with bits above it (a depth the masks do not fill).
                for (bool withinMasks : {true, false}) {
                    Bytes values(4 * width + 8, kGuard), want(4 * width + 8, kGuard);
                    for (uint32_t x = 0; x < width; x++) {
                        uint32_t v = (uint32_t)rng();
                        if (withinMasks)
                            v &= c.red | c.green | c.blue;
                        std::memcpy(&values[4 * x], &v, 4);
                        uint32_t colour = scaledColour(v, m);
                        std::memcpy(&want[4 * x], &colour, 4);
                    }
                    pixelValuesToBgr0(values.data(), values.data(), width, &m);  // in place, as a decoder does
                    ASSERT_EQ(values, want) << (unit >= VECTOR_SSE2 ? "vector" : "scalar") << ", masks " << std::hex
                                            << c.red << "/" << c.green << "/" << c.blue << ", width " << std::dec
                                            << width;
                }
            }
        }
    }
}

// A converted header of a deep DirectColor visual with these masks and a
// random colour map of `ncolors` entries.
struct DirectColorMap {
    Bytes header, map;
};

DirectColorMap directColorMap(const Masks &c, uint32_t ncolors, std::mt19937 &rng)
{
    DirectColorMap d;
    xt::X11File f;
    f[X11_VISUAL_CLASS] = DIRECT_COLOR;
    f[X11_NCOLORS] = ncolors;
    f[X11_RED_MASK] = c.red;
    f[X11_GREEN_MASK] = c.green;
    f[X11_BLUE_MASK] = c.blue;
    d.header = f.hostHeader();
    d.map.resize(12 * ncolors);
    for (uint8_t &b : d.map)
        b = (uint8_t)rng();
    return d;
}

// On every unit this processor runs (AVX-512 takes lane tables, 64 pixels
// a step and then 16: the widths cover each step, a short last one and
// none).
TEST(ConverterPaths, DirectColorThroughItsTables)
{
    std::mt19937 rng(42);
    for (const Masks &c : maskCases(rng)) {
        for (uint32_t ncolors : {1u, 200u, 256u, 1024u, 4096u}) {
            DirectColorMap d = directColorMap(c, ncolors, rng);
            PixelMasks m = makePixelMasks(c.red, c.green, c.blue);
            Bytes lookupBlock(colorMapLookupBytes(ncolors, m));
            ColorMapLookups lookups;
            buildColorMapLookups(d.map.data(), ncolors, m, lookupBlock.data(), &lookups);
            for (VectorUnit unit : units()) {
                for (uint32_t bpp : {16u, 24u, 32u}) {
                    if (bpp < 32 && ((c.red | c.green | c.blue) >> bpp) != 0)
                        continue;
                    for (uint32_t order : {0u, 1u}) {
                        PixelFormat f{bpp, order, 0u, m, true, &lookups, unit, nullptr};
                        const Bgr0Choice choice = chooseBgr0Converter(f);
                        const PixelTableKind kind = choice.tables;
                        Bytes tableBlock(pixelTableBytes(kind, m));
                        PixelTables tables;
                        if (kind != PIXEL_TABLES_NONE) {
                            buildPixelTables(kind, m, &lookups, tableBlock.data(), &tables);
                            f.tables = &tables;
                        }
                        for (uint32_t width : {67u, 130u, 80u, 64u, 63u, 16u, 15u, 1u, 0u}) {
                            uint32_t bytes = bpp / 8;
                            Bytes in(width * bytes);
                            for (uint8_t &b : in)
                                b = (uint8_t)rng();
                            Bytes got(4 * width + 8, kGuard), want(4 * width + 8, kGuard);
                            choice.convert(in.data(), got.data(), width, f);
                            for (uint32_t x = 0; x < width; x++) {
                                uint32_t v = lookUpBgr0(stored(&in[x * bytes], bytes, order), &lookups);
                                std::memcpy(&want[4 * x], &v, 4);
                            }
                            ASSERT_EQ(got, want) << "unit " << unit << ", tables " << kind << ", " << bpp
                                                 << " bits, masks " << std::hex << c.red << "/" << c.green << "/"
                                                 << c.blue << ", order " << order << std::dec << ", ncolors "
                                                 << ncolors << ", width " << width;
                            // Merged values of the same pixels.
                            Bytes values(4 * width);
                            for (uint32_t x = 0; x < width; x++) {
                                uint32_t v = stored(&in[x * bytes], bytes, order);
                                std::memcpy(&values[4 * x], &v, 4);
                            }
                            PixelFormat fv = f;
                            const Bgr0Choice valuesChoice = chooseValuesConverter(fv);
                            ASSERT_EQ(valuesChoice.tables, kind) << "values take the tables stored pixels take";
                            valuesChoice.convert(values.data(), values.data(), width, fv);
                            ASSERT_EQ(values, Bytes(want.begin(), want.begin() + 4 * width))
                                << "values, unit " << unit << ", tables " << kind << ", width " << width;
                        }
                    }
                }
            }
        }
    }
}

// Which tables: byte tables for fields within bytes, channel tables for
// fields up to 10 bits that cross them, none beyond (the lookups then).
TEST(ConverterPaths, DirectColorTablesFitTheFields)
{
    struct Case {
        Masks masks;
        PixelTableKind kind;
    };
    const Case cases[] = {
        {{0xFF0000, 0xFF00, 0xFF}, PIXEL_TABLES_BYTES},
        {{0xF800, 0x07E0, 0x001F}, PIXEL_TABLES_CHANNELS},
        {{0x3FF00000, 0xFFC00, 0x3FF}, PIXEL_TABLES_CHANNELS},
        {{0x7FF00000, 0xFFC00, 0x3FF}, PIXEL_TABLES_NONE},
        {{0xE0, 0x1C, 0x3}, PIXEL_TABLES_BYTES},
    };
    for (const Case &c : cases) {
        PixelMasks m = makePixelMasks(c.masks.red, c.masks.green, c.masks.blue);
        PixelFormat f{32u, 0u, 0u, m, true, nullptr, VECTOR_NONE, nullptr};
        EXPECT_EQ(chooseBgr0Converter(f).tables, c.kind) << std::hex << c.masks.red;
        // With AVX-512, lane tables for every field the other tables take.
        f.vector = VECTOR_AVX512_VBMI;
        EXPECT_EQ(chooseBgr0Converter(f).tables, c.kind == PIXEL_TABLES_NONE ? PIXEL_TABLES_NONE : PIXEL_TABLES_LANES)
            << std::hex << c.masks.red;
    }
}

}  // namespace
