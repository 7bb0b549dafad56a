// Every corpus file decodes through the test kernel to its reference
// picture, each channel within 2.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "entry/status.h"
#include "load_harness.h"
#include "test_kernel.h"

namespace {

struct Ppm {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

bool readPpm(const std::string &path, Ppm *out)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> out->width >> out->height >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255)
        return false;
    out->rgb.resize((size_t)out->width * out->height * 3);
    in.read(reinterpret_cast<char *>(out->rgb.data()), (std::streamsize)out->rgb.size());
    return (bool)in;
}

// The host's side: rows of `bits` per pixel into RGB, through the palette
// the module attached.
std::vector<uint8_t> toRgb(const tk::LoadOutcome &o)
{
    const tk::PaletteObject *pal = nullptr;
    if (!tk::kernel().setPaletteCalls().empty())
        pal = tk::kernel().palette(tk::kernel().setPaletteCalls().back().palette);
    uint32_t bits = o.info.bitsPerPixel;
    std::vector<uint8_t> rgb;
    for (const auto &row : o.rows) {
        for (uint32_t x = 0; x < o.info.width; x++) {
            if (bits == 32) {
                const uint8_t *p = &row.bytes[x * 4];
                rgb.insert(rgb.end(), {p[2], p[1], p[0]});
                continue;
            }
            uint32_t bit = x * bits;
            uint32_t v = 0;
            for (uint32_t b = 0; b < bits; b++, bit++)
                v = (v << 1) | ((row.bytes[bit / 8] >> (7 - bit % 8)) & 1u);
            if (pal && v * 4 + 2 < pal->entries.size())
                rgb.insert(rgb.end(), {pal->entries[v * 4 + 2], pal->entries[v * 4 + 1], pal->entries[v * 4]});
            else
                rgb.insert(rgb.end(), {0, 0, 0});
        }
    }
    return rgb;
}

class CorpusDecode : public ::testing::TestWithParam<const char *> {};

TEST_P(CorpusDecode, MatchesReference)
{
    std::string name = GetParam();
    tk::kernel().reset();
    ASSERT_TRUE(tk::kernel().loadFileFromDisk(name, std::string(FIXTURE_DIR "/corpus/") + name + ".xwd"));
    Ppm ref;
    ASSERT_TRUE(readPpm(std::string(FIXTURE_DIR "/corpus/ref_") + name + ".ppm", &ref));

    tk::LoadOutcome o = tk::runLoad(name);
    ASSERT_EQ(o.status, FLT_SUCCESS);
    ASSERT_EQ(o.info.width, ref.width);
    ASSERT_EQ(o.rows.size(), ref.height);
    EXPECT_TRUE(o.protocolErrors.empty());
    std::vector<uint8_t> rgb = toRgb(o);
    ASSERT_EQ(rgb.size(), ref.rgb.size());
    size_t bad = 0, first = 0;
    for (size_t i = 0; i < rgb.size(); i++)
        if (std::abs(int(rgb[i]) - int(ref.rgb[i])) > 2 && bad++ == 0)
            first = i;
    EXPECT_EQ(bad, 0u) << "first difference at pixel " << first / 3 << " channel " << first % 3 << ": "
                       << int(rgb[first]) << " vs " << int(ref.rgb[first]);
    EXPECT_TRUE(tk::kernel().clean()) << tk::kernel().report();
    tk::kernel().reset();
}

const char *kCorpus[] = {
    "cr_x10_z8", "cr_xy8_sun", "cr_xybitmap_lsb_msbbits16", "cr_xybitmap_msb_lsbbits", "cr_z16_565_msb",
    "cr_z1_lsb_lsb", "cr_z1_msb_msb32", "cr_z24_packed_lsb", "cr_z32_bgrmask", "cr_z32_lsb_msbbits",
    "cr_z32_msb", "cr_z4_in8", "cr_z4_msb", "cr_z8_shortmap_name", "cr_z8_sun", "im_bw", "im_few", "im_gray",
    "im_photo", "np_bw", "np_few", "np_few_direct", "np_gray", "np_photo", "xvfb_d15_composite_xy",
    "xvfb_d15_composite_z", "xvfb_d15_screen_xy", "xvfb_d15_screen_z", "xvfb_d16_composite_xy",
    "xvfb_d16_composite_z", "xvfb_d16_screen_xy", "xvfb_d16_screen_z", "xvfb_d24_composite_xy",
    "xvfb_d24_composite_z", "xvfb_d24_screen_xy", "xvfb_d24_screen_z", "xvfb_d8_composite_xy",
    "xvfb_d8_composite_z", "xvfb_d8_screen_xy", "xvfb_d8_screen_z",
};

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusDecode, ::testing::ValuesIn(kCorpus),
                         [](const ::testing::TestParamInfo<const char *> &i) { return std::string(i.param); });

}  // namespace
