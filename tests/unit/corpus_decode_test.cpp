// Every corpus file decodes through the test kernel to its reference
// picture, each channel within 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <sstream>

#include "module/records/status.h"
#include "load_harness.h"
#include "test_kernel.h"

namespace {

// Compares each decoded dump with a stored picture, both brought to packed red, green, blue bytes.
// The directory listing supplies the names, and each becomes one test case that needs a ref_ file
// of the same name beside the dump. A case resets the shared test kernel, loads the dump and
// converts the delivered rows. That conversion reads the palette out of the kernel, so it has to
// come before the closing reset.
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
    // Takes the single whitespace byte after maxval; left in place, it would shift every sample by
    // one.
    in.get();
    if (magic != "P6" || maxval != 255)
        return false;
    out->rgb.resize((size_t)out->width * out->height * 3);
    in.read(reinterpret_cast<char *>(out->rgb.data()), (std::streamsize)out->rgb.size());
    // False when the file ends before the buffer is full.
    return (bool)in;
}

// The host's side: rows of `bits` per pixel into RGB, through the palette
// the module attached.
std::vector<uint8_t> toRgb(const tk::LoadOutcome &o)
{
    const tk::PaletteObject *pal = nullptr;
    // The last palette call counts; with none, or a null palette, indexed pixels come out black.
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
            // The leftmost pixel sits in the highest bits: at 4 bits, x = 3 starts at bit 12, the
            // low half of byte 1.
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

class CorpusDecode : public ::testing::TestWithParam<std::string> {};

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
    // The count rises only for differences above 2, so first keeps the earliest one.
    for (size_t i = 0; i < rgb.size(); i++)
        if (std::abs(int(rgb[i]) - int(ref.rgb[i])) > 2 && bad++ == 0)
            first = i;
    EXPECT_EQ(bad, 0u) << "first difference at pixel " << first / 3 << " channel " << first % 3 << ": "
                       << int(rgb[first]) << " vs " << int(ref.rgb[first]);
    EXPECT_TRUE(tk::kernel().clean()) << tk::kernel().report();
    tk::kernel().reset();
}

// Every dump in the corpus, found by name, so that a fixture added there
// is decoded here too.
std::vector<std::string> corpusNames()
{
    std::vector<std::string> names;
    if (DIR *d = opendir(FIXTURE_DIR "/corpus")) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            // The length test also skips a file named just ".xwd", which would give an empty name.
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".xwd") == 0)
                names.push_back(n.substr(0, n.size() - 4));
        }
        closedir(d);
    }
    // readdir promises no order; sorting keeps the case order stable.
    std::sort(names.begin(), names.end());
    return names;
}

// An empty list would leave the suite without cases, and so with nothing to fail.
TEST(CorpusDecodeList, FindsTheCorpus)
{
    EXPECT_FALSE(corpusNames().empty()) << "no fixtures in " FIXTURE_DIR "/corpus";
}

// File names become test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Corpus, CorpusDecode, ::testing::ValuesIn(corpusNames()),
                         [](const ::testing::TestParamInfo<std::string> &i) { return i.param; });

}  // namespace
