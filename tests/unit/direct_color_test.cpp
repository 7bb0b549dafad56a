// DirectColor images: each channel's subfield indexes the colour map, on
// the Z and XY paths and in the palette of shallow images; deep images of
// the colour-map classes (and TrueColor or DirectColor without masks),
// whose whole pixel value indexes the map, or without a map is a grey
// level. The expected colours are worked out here from the pixel values
// and the map.
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "module/records/status.h"
#include "load_harness.h"
#include "test_kernel.h"
#include "module/xwd/header_fields.h"
#include "tests/support/xwd_file_builder.h"

namespace {

using xt::Bytes;

struct Masks {
    uint32_t red, green, blue;
};

uint32_t lowestBit(uint32_t mask)
{
    uint32_t s = 0;
    while (mask && !((mask >> s) & 1u))
        s++;
    return s;
}

// The colour a DirectColor pixel stands for: blue, green, red.
std::array<uint8_t, 3> directColour(uint32_t p, const Masks &m, const std::vector<xt::Rgb16> &map)
{
    auto channel = [&](uint32_t mask, uint16_t xt::Rgb16::*component) -> uint8_t {
        uint32_t index = (p & mask) >> lowestBit(mask);
        return index < map.size() ? (uint8_t)((map[index].*component) >> 8) : 0;
    };
    return {channel(m.blue, &xt::Rgb16::blue), channel(m.green, &xt::Rgb16::green),
            channel(m.red, &xt::Rgb16::red)};
}

struct Image {
    uint32_t depth, bitsPerPixel, width, height;
    Masks masks;
    uint32_t byteOrder;
    std::vector<xt::Rgb16> map;
    std::vector<uint32_t> pixels;  // width * height values of depth bits
};

Image makeImage(uint32_t depth, uint32_t bpp, Masks m, uint32_t byteOrder, size_t ncolors, uint32_t seed)
{
    std::mt19937 rng(seed);
    Image img{depth, bpp, 13, 5, m, byteOrder, {}, {}};
    for (size_t i = 0; i < ncolors; i++)
        img.map.push_back({(uint16_t)rng(), (uint16_t)rng(), (uint16_t)rng()});
    uint32_t keep = depth == 32 ? 0xFFFFFFFFu : (1u << depth) - 1u;
    for (uint32_t i = 0; i < img.width * img.height; i++)
        img.pixels.push_back((uint32_t)rng() & keep);
    img.pixels[0] = 0;      // index 0 in every channel
    img.pixels[1] = keep;   // the largest subfields: beyond a short map
    return img;
}

xt::X11File header(const Image &img, uint32_t format)
{
    xt::X11File f = xt::x11ZPixmap(img.depth, img.bitsPerPixel, img.width, img.height);
    f[X11_PIXMAP_FORMAT] = format;
    f[X11_VISUAL_CLASS] = DIRECT_COLOR;
    f[X11_RED_MASK] = img.masks.red;
    f[X11_GREEN_MASK] = img.masks.green;
    f[X11_BLUE_MASK] = img.masks.blue;
    f[X11_BYTE_ORDER] = img.byteOrder;
    f.colors = img.map;
    return f;
}

Bytes zFile(const Image &img)
{
    xt::X11File f = header(img, Z_PIXMAP);
    uint32_t bytes = img.bitsPerPixel / 8, bpl = f[X11_BYTES_PER_LINE];
    for (uint32_t y = 0; y < img.height; y++) {
        Bytes row(bpl, 0);
        for (uint32_t x = 0; x < img.width; x++)
            for (uint32_t b = 0; b < bytes; b++) {
                uint32_t shift = img.byteOrder ? 8 * (bytes - 1 - b) : 8 * b;
                row[x * bytes + b] = (uint8_t)(img.pixels[y * img.width + x] >> shift);
            }
        f.data.insert(f.data.end(), row.begin(), row.end());
    }
    return f.bytes();
}

// Planes stored most significant first, MSBFirst bits, unit 8.
Bytes xyFile(const Image &img)
{
    xt::X11File f = header(img, XY_PIXMAP);
    uint32_t bpl = ((img.width + 31) >> 5) * 4;
    f[X11_BITS_PER_PIXEL] = 1;
    f[X11_BYTES_PER_LINE] = bpl;
    for (uint32_t k = 0; k < img.depth; k++) {
        uint32_t bit = img.depth - 1 - k;
        for (uint32_t y = 0; y < img.height; y++) {
            Bytes row(bpl, 0);
            for (uint32_t x = 0; x < img.width; x++)
                if ((img.pixels[y * img.width + x] >> bit) & 1u)
                    row[x / 8] |= (uint8_t)(0x80u >> (x % 8));
            f.data.insert(f.data.end(), row.begin(), row.end());
        }
    }
    return f.bytes();
}

class DirectColorTest : public ::testing::Test {
protected:
    void SetUp() override { tk::kernel().reset(); }
    void TearDown() override { EXPECT_TRUE(tk::kernel().clean()) << tk::kernel().report(); }
};

// Deep images: rows of blue, green, red, 0 through the map, Z and XY alike.
TEST_F(DirectColorTest, DeepPixelsLookUpEachChannelInTheColourMap)
{
    struct Case {
        const char *what;
        uint32_t depth, bpp;
        Masks masks;
        uint32_t byteOrder;
        size_t ncolors;
    };
    const Case cases[] = {
        {"depth 24 in 32 bits, LSBFirst, 8-8-8", 24, 32, {0xFF0000, 0xFF00, 0xFF}, 0, 256},
        {"depth 24 in 32 bits, MSBFirst, 8-8-8", 24, 32, {0xFF0000, 0xFF00, 0xFF}, 1, 256},
        {"depth 24 in 24 bits, BGR masks", 24, 24, {0xFF, 0xFF00, 0xFF0000}, 1, 256},
        {"depth 16, 5-6-5, 64 entries", 16, 16, {0xF800, 0x07E0, 0x1F}, 0, 64},
        {"depth 15, 5-5-5, 32 entries", 15, 16, {0x7C00, 0x03E0, 0x1F}, 1, 32},
        {"depth 16, 5-6-5, a short map: indices beyond it give 0", 16, 16, {0xF800, 0x07E0, 0x1F}, 1, 20},
        {"depth 12, 4-4-4 in 16 bits", 12, 16, {0xF00, 0xF0, 0xF}, 0, 16},
        {"depth 30, 10-10-10, a map of 1,024", 30, 32, {0x3FF00000, 0xFFC00, 0x3FF}, 0, 1024},
        {"depth 30, 10-10-10, MSBFirst, a map of 700", 30, 32, {0x3FF00000, 0xFFC00, 0x3FF}, 1, 700},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Image img = makeImage(c.depth, c.bpp, c.masks, c.byteOrder, c.ncolors, c.depth * 31 + c.byteOrder);
        for (int xy = 0; xy < 2; xy++) {
            SCOPED_TRACE(xy ? "XYPixmap" : "ZPixmap");
            tk::kernel().reset();
            tk::kernel().addFile("d.xwd", xy ? xyFile(img) : zFile(img));
            tk::LoadOutcome o = tk::runLoad("d.xwd");
            ASSERT_EQ(o.status, FLT_SUCCESS);
            ASSERT_EQ(o.rows.size(), img.height);
            EXPECT_EQ(tk::kernel().setPaletteCalls().back().palette, nullptr) << "deep images have no palette";
            for (uint32_t y = 0; y < img.height; y++)
                for (uint32_t x = 0; x < img.width; x++) {
                    std::array<uint8_t, 3> want = directColour(img.pixels[y * img.width + x], img.masks, img.map);
                    const uint8_t *got = &o.rows[y].bytes[x * 4];
                    ASSERT_EQ((std::array<uint8_t, 4>{got[0], got[1], got[2], got[3]}),
                              (std::array<uint8_t, 4>{want[0], want[1], want[2], 0}))
                        << "pixel " << x << "," << y << " value 0x" << std::hex << img.pixels[y * img.width + x];
                }
            EXPECT_TRUE(tk::kernel().clean()) << tk::kernel().report();
        }
    }
}

// Deeper than 8 bits, a pixel of a colour-map class is the index of its
// colour-map entry, whatever the masks say; so is one of TrueColor or
// DirectColor without masks. Values at or past ncolors are black. Rows
// reach the host as blue, green, red, 0 with no palette, Z and XY alike.
TEST_F(DirectColorTest, DeepColourMapClassesIndexTheColourMapWithTheWholeValue)
{
    struct Case {
        const char *what;
        uint32_t visual, depth, bpp;
        Masks masks;
        uint32_t byteOrder;
        size_t ncolors;
    };
    const Case cases[] = {
        {"PseudoColor depth 12 in 16 bits, 4,096 entries", PSEUDO_COLOR, 12, 16, {0, 0, 0}, 1, 4096},
        {"PseudoColor depth 12, LSBFirst, 256 entries: most values past the map", PSEUDO_COLOR, 12, 16, {0, 0, 0}, 0,
         256},
        {"GrayScale depth 16 with a colour map of 3,000", GRAY_SCALE, 16, 16, {0, 0, 0}, 1, 3000},
        {"StaticGray depth 10 in 16 bits", STATIC_GRAY, 10, 16, {0, 0, 0}, 0, 1024},
        {"StaticColor depth 24 in 32 bits, masks ignored", STATIC_COLOR, 24, 32, {0xFF0000, 0xFF00, 0xFF}, 0, 5000},
        {"PseudoColor depth 32, the largest map", PSEUDO_COLOR, 32, 32, {0, 0, 0}, 1, 65536},
        {"TrueColor depth 16 without masks", TRUE_COLOR, 16, 16, {0, 0, 0}, 1, 700},
        {"DirectColor depth 24 in 24 bits without masks", DIRECT_COLOR, 24, 24, {0, 0, 0}, 0, 300},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Image img = makeImage(c.depth, c.bpp, c.masks, c.byteOrder, c.ncolors, c.depth * 7 + c.visual);
        // Values the map holds, and some past it.
        for (uint32_t i = 2; i < img.pixels.size(); i += 3)
            img.pixels[i] %= (uint32_t)c.ncolors;
        img.pixels[2] = (uint32_t)c.ncolors - 1u;
        if (c.ncolors < (1ull << c.depth))
            img.pixels[3] = (uint32_t)c.ncolors;
        for (int xy = 0; xy < 2; xy++) {
            SCOPED_TRACE(xy ? "XYPixmap" : "ZPixmap");
            Bytes file = xy ? xyFile(img) : zFile(img);
            file[X11_VISUAL_CLASS + 3] = (uint8_t)c.visual;
            tk::kernel().reset();
            tk::kernel().addFile("d.xwd", file);
            tk::LoadOutcome o = tk::runLoad("d.xwd");
            ASSERT_EQ(o.status, FLT_SUCCESS);
            EXPECT_EQ(o.info.bitsPerPixel, 32u);
            ASSERT_EQ(o.rows.size(), img.height);
            ASSERT_EQ(tk::kernel().setPaletteCalls().size(), 1u);
            EXPECT_EQ(tk::kernel().setPaletteCalls()[0].palette, nullptr) << "deep images have no palette";
            EXPECT_EQ(tk::kernel().setPaletteCalls()[0].count, 0);
            for (uint32_t y = 0; y < img.height; y++)
                for (uint32_t x = 0; x < img.width; x++) {
                    uint32_t p = img.pixels[y * img.width + x];
                    std::array<uint8_t, 4> want = {0, 0, 0, 0};
                    if (p < img.map.size())
                        want = {(uint8_t)(img.map[p].blue >> 8), (uint8_t)(img.map[p].green >> 8),
                                (uint8_t)(img.map[p].red >> 8), 0};
                    const uint8_t *got = &o.rows[y].bytes[x * 4];
                    ASSERT_EQ((std::array<uint8_t, 4>{got[0], got[1], got[2], got[3]}), want)
                        << "pixel " << x << "," << y << " value 0x" << std::hex << p;
                }
            EXPECT_TRUE(tk::kernel().clean()) << tk::kernel().report();
        }
    }
}

// The file of the report: depth 12 in 16-bit MSBFirst pixels, PseudoColor,
// a colour map of 256 entries, pixels 12 34 and AB CD. Their values 0x234
// and 0xBCD lie past the map and are black; the same pixels under a map
// of 4,096 entries get their entries' colours, which are not black.
TEST_F(DirectColorTest, DeepPseudoColorOfTheReport)
{
    for (size_t ncolors : {256u, 4096u}) {
        SCOPED_TRACE(ncolors);
        xt::X11File f = xt::x11ZPixmap(12, 16, 2, 1);
        f[X11_VISUAL_CLASS] = PSEUDO_COLOR;
        f[X11_RED_MASK] = f[X11_GREEN_MASK] = f[X11_BLUE_MASK] = 0;
        for (size_t i = 0; i < ncolors; i++)
            f.colors.push_back({(uint16_t)(0x8000 | i), (uint16_t)(i << 4), (uint16_t)(0xFFFF - i)});
        f.data = {0x12, 0x34, 0xAB, 0xCD};
        tk::kernel().reset();
        tk::kernel().addFile("r.xwd", f.bytes());
        tk::LoadOutcome o = tk::runLoad("r.xwd");
        ASSERT_EQ(o.status, FLT_SUCCESS);
        ASSERT_EQ(o.rows.size(), 1u);
        const Bytes want = ncolors == 256 ? Bytes(8, 0)
                                          : Bytes{0xFD, 0x23, 0x82, 0, 0xF4, 0xBC, 0x8B, 0};
        EXPECT_EQ(Bytes(o.rows[0].bytes.begin(), o.rows[0].bytes.begin() + 8), want);
    }
}

// The grey classes without a colour map: each pixel is a grey level, of
// which the upper 8 bits are kept in every channel.
TEST_F(DirectColorTest, DeepGreyWithoutAColourMapKeepsTheUpperEightBits)
{
    struct Case {
        uint32_t visual, depth, bpp, byteOrder;
    };
    const Case cases[] = {
        {GRAY_SCALE, 12, 16, 1}, {STATIC_GRAY, 16, 16, 0}, {GRAY_SCALE, 9, 16, 0},
        {STATIC_GRAY, 24, 24, 1}, {GRAY_SCALE, 30, 32, 0},  {STATIC_GRAY, 32, 32, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "visual " << c.visual << " depth " << c.depth << " bpp " << c.bpp);
        Image img = makeImage(c.depth, c.bpp, {0, 0, 0}, c.byteOrder, 0, c.depth + 100 * c.visual);
        for (int xy = 0; xy < 2; xy++) {
            SCOPED_TRACE(xy ? "XYPixmap" : "ZPixmap");
            Bytes file = xy ? xyFile(img) : zFile(img);
            file[X11_VISUAL_CLASS + 3] = (uint8_t)c.visual;
            tk::kernel().reset();
            tk::kernel().addFile("g.xwd", file);
            tk::LoadOutcome o = tk::runLoad("g.xwd");
            ASSERT_EQ(o.status, FLT_SUCCESS);
            ASSERT_EQ(o.rows.size(), img.height);
            EXPECT_EQ(tk::kernel().setPaletteCalls()[0].palette, nullptr);
            for (uint32_t y = 0; y < img.height; y++)
                for (uint32_t x = 0; x < img.width; x++) {
                    uint32_t p = img.pixels[y * img.width + x];
                    uint8_t v = (uint8_t)(p >> (c.depth - 8));
                    const uint8_t *got = &o.rows[y].bytes[x * 4];
                    ASSERT_EQ((std::array<uint8_t, 4>{got[0], got[1], got[2], got[3]}),
                              (std::array<uint8_t, 4>{v, v, v, 0}))
                        << "pixel " << x << "," << y << " value 0x" << std::hex << p;
                }
            EXPECT_TRUE(tk::kernel().clean()) << tk::kernel().report();
        }
    }
}

// Up to 8 bits the palette carries the lookups: entry p is pixel p's colour.
TEST_F(DirectColorTest, ShallowImagesGetThePaletteOfTheLookups)
{
    struct Case {
        const char *what;
        uint32_t depth;
        Masks masks;
        size_t ncolors;
    };
    const Case cases[] = {
        {"depth 8, 3-3-2", 8, {0xE0, 0x1C, 0x03}, 8},
        {"depth 8, 3-3-2, a map of 4: indices 4..7 give 0", 8, {0xE0, 0x1C, 0x03}, 4},
        {"depth 4, 1-2-1", 4, {0x8, 0x6, 0x1}, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Image img = makeImage(c.depth, 8, c.masks, 0, c.ncolors, c.depth);
        xt::X11File f = header(img, Z_PIXMAP);
        f[X11_BITS_PER_PIXEL] = 8;
        f[X11_BYTES_PER_LINE] = ((img.width * 8 + 31) >> 5) * 4;
        f.data.assign((size_t)f[X11_BYTES_PER_LINE] * img.height, 0);
        tk::kernel().reset();
        tk::kernel().addFile("p.xwd", f.bytes());
        tk::LoadOutcome o = tk::runLoad("p.xwd");
        ASSERT_EQ(o.status, FLT_SUCCESS);
        const tk::SetPaletteCall &call = tk::kernel().setPaletteCalls().back();
        ASSERT_EQ(call.count, 1 << c.depth);
        const tk::PaletteObject *pal = tk::kernel().palette(call.palette);
        ASSERT_NE(pal, nullptr);
        ASSERT_EQ(pal->entries.size(), 4u << c.depth);
        for (uint32_t p = 0; p < (1u << c.depth); p++) {
            std::array<uint8_t, 3> want = directColour(p, img.masks, img.map);
            EXPECT_EQ((std::array<uint8_t, 4>{pal->entries[4 * p], pal->entries[4 * p + 1], pal->entries[4 * p + 2],
                                              pal->entries[4 * p + 3]}),
                      (std::array<uint8_t, 4>{want[0], want[1], want[2], 0}))
                << "entry " << p;
        }
    }
}

// Without a colour map a DirectColor image is scaled through its masks,
// as TrueColor is.
TEST_F(DirectColorTest, WithoutAColourMapTheMasksScale)
{
    Image img = makeImage(16, 16, {0xF800, 0x07E0, 0x1F}, 1, 0, 7);
    Bytes direct = zFile(img);
    Bytes trueColor = zFile(img);
    trueColor[X11_VISUAL_CLASS + 3] = TRUE_COLOR;  // big-endian field, low byte last
    tk::kernel().addFile("d.xwd", direct);
    tk::kernel().addFile("t.xwd", trueColor);
    tk::LoadOutcome d = tk::runLoad("d.xwd");
    tk::LoadOutcome t = tk::runLoad("t.xwd");
    ASSERT_EQ(d.status, FLT_SUCCESS);
    ASSERT_EQ(t.status, FLT_SUCCESS);
    ASSERT_EQ(d.rows.size(), t.rows.size());
    for (size_t y = 0; y < d.rows.size(); y++)
        EXPECT_EQ(d.rows[y].bytes, t.rows[y].bytes);
    // White stays white: the scaling, not a lookup in an empty map.
    EXPECT_EQ(d.rows[0].bytes[4], 0xFF);
}

// Depth 30 TrueColor: each 10-bit channel keeps its upper 8 bits.
TEST_F(DirectColorTest, Depth30TrueColorKeepsTheUpperEightBitsOfEachChannel)
{
    Image img = makeImage(30, 32, {0x3FF00000, 0xFFC00, 0x3FF}, 0, 0, 30);
    for (int xy = 0; xy < 2; xy++) {
        SCOPED_TRACE(xy ? "XYPixmap" : "ZPixmap");
        Bytes file = xy ? xyFile(img) : zFile(img);
        file[X11_VISUAL_CLASS + 3] = TRUE_COLOR;
        tk::kernel().reset();
        tk::kernel().addFile("t.xwd", file);
        tk::LoadOutcome o = tk::runLoad("t.xwd");
        ASSERT_EQ(o.status, FLT_SUCCESS);
        for (uint32_t y = 0; y < img.height; y++)
            for (uint32_t x = 0; x < img.width; x++) {
                uint32_t p = img.pixels[y * img.width + x];
                const uint8_t *got = &o.rows[y].bytes[x * 4];
                ASSERT_EQ((std::array<uint8_t, 4>{got[0], got[1], got[2], got[3]}),
                          (std::array<uint8_t, 4>{(uint8_t)(p >> 2), (uint8_t)(p >> 12), (uint8_t)(p >> 22), 0}))
                    << "pixel " << x << "," << y;
            }
        EXPECT_TRUE(tk::kernel().clean()) << tk::kernel().report();
    }
}

}  // namespace
