// Every variant and request depth, in both orientations, writes a file
// that fltLoad reads back to the picture that was saved.
#include <gtest/gtest.h>

#include "load_harness.h"
#include "save_harness.h"
#include "test_kernel.h"

namespace {

// The loaded depth is listed apart from the requested one because a save may change it: X11 widens
// 16 and 24 bits to 32, X10 reduces anything above 8 to 8.
struct RoundTripCase {
    uint32_t format;
    int32_t requestBits;
    uint32_t loadedBits;  // what fltInfo announces for the saved file
    uint32_t colours;     // distinct colours in the picture
};

// The x * y term keeps rows from being plain shifts of one another, so a swapped or displaced row
// shows. The odd multipliers give different colours for different k below 256, so a palette depth
// must keep its indices apart.
std::vector<uint32_t> colourfulPicture(int32_t w, int32_t h, uint32_t colours)
{
    std::vector<uint32_t> px;
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++) {
            uint32_t k = (uint32_t)(x * 5 + y * 11 + x * y) % colours;
            px.push_back((k * 73u + 5u) % 256u << 16 | (k * 151u + 9u) % 256u << 8 | (k * 199u + 3u) % 256u);
        }
    return px;
}

// The colour of every delivered pixel, top row first.
std::vector<uint32_t> loadedPicture(const tk::LoadOutcome &o, uint32_t width)
{
    // The last palette set during the load is the one that counts; with none set the pointer stays
    // null and indexed pixels get the marker colour below.
    const tk::PaletteObject *palette = nullptr;
    if (!tk::kernel().setPaletteCalls().empty())
        palette = tk::kernel().palette(tk::kernel().setPaletteCalls().back().palette);
    std::vector<uint32_t> px;
    const uint32_t bits = o.info.bitsPerPixel;
    for (const tk::DeliveredRow &row : o.rows)
        for (uint32_t x = 0; x < width; x++) {
            if (bits == 32) {
                const uint8_t *p = row.bytes.data() + 4 * x;
                px.push_back((uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0]);
                continue;
            }
            uint32_t bit = x * bits;
            // Indexed pixels are packed with the leftmost in the high bits. At 4 bits, x = 1 gives
            // bit 4 and shift 0, the low nibble of byte 0; at 1 bit, x = 9 gives byte 1 and shift
            // 6.
            uint32_t index = (row.bytes[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1u);
            // Tests that the whole four-byte entry lies inside the palette before reading it. The
            // marker has its top byte set, which no colour of the picture has, so a bad index
            // fails the comparison.
            if (palette == nullptr || 4 * (index + 1) > palette->entries.size()) {
                px.push_back(0xFF000000u);  // no colour for this index
                continue;
            }
            const uint8_t *e = palette->entries.data() + 4 * index;
            px.push_back((uint32_t)e[2] << 16 | (uint32_t)e[1] << 8 | e[0]);
        }
    return px;
}

}  // namespace

TEST(SaveRoundTrip, EveryVariantAndDepthReadsBackToTheSamePixels)
{
    // The X10 cases stay within 256 colours even at 32 bits, because their pixels have to fit an
    // 8-bit palette without loss.
    const RoundTripCase cases[] = {
        {FORMAT_XWD_X11, 1, 1, 2},     {FORMAT_XWD_X11, 4, 4, 16},   {FORMAT_XWD_X11, 8, 8, 256},
        {FORMAT_XWD_X11, 16, 32, 997}, {FORMAT_XWD_X11, 24, 32, 997}, {FORMAT_XWD_X11, 32, 32, 997},
        {FORMAT_XWD_X10, 1, 1, 2},     {FORMAT_XWD_X10, 4, 4, 16},   {FORMAT_XWD_X10, 8, 8, 256},
        {FORMAT_XWD_X10, 16, 8, 200},  {FORMAT_XWD_X10, 24, 8, 200}, {FORMAT_XWD_X10, 32, 8, 256},
    };
    for (const RoundTripCase &c : cases)
        for (int32_t orientation : {0, ORIENTATION_BOTTOM_UP})
            for (int32_t width : {1, 13, 37}) {
                // At depths up to 8 the widths 1, 13 and 37 do not fill a multiple of four bytes,
                // so row padding is exercised as well.
                SCOPED_TRACE(testing::Message() << "format " << c.format << " bits " << c.requestBits
                                                << " orientation " << orientation << " width " << width);
                tk::kernel().reset();
                tk::SaveJob j;
                j.format = c.format;
                j.requestBits = c.requestBits;
                j.width = width;
                j.height = 19;
                j.orientation = orientation;
                j.pixels = colourfulPicture(width, j.height, c.colours);
                tk::SaveOutcome saved = tk::runSave(j);
                ASSERT_EQ(saved.status, FLT_SUCCESS);
                ASSERT_TRUE(saved.protocolErrors.empty());

                // The kernel is not reset between save and load: the load opens the file the save
                // has just left there.
                tk::LoadOutcome loaded = tk::runLoad(j.fileName);
                ASSERT_EQ(loaded.status, FLT_SUCCESS);
                EXPECT_TRUE(loaded.protocolErrors.empty());
                EXPECT_EQ(loaded.info.format, c.format);
                EXPECT_EQ(loaded.info.width, (uint32_t)width);
                EXPECT_EQ(loaded.info.height, 19u);
                EXPECT_EQ(loaded.info.bitsPerPixel, c.loadedBits);
                ASSERT_EQ(loaded.rows.size(), 19u);
                // Both pictures are top row first, so one comparison serves either orientation.
                EXPECT_EQ(loadedPicture(loaded, (uint32_t)width), j.pixels);
                EXPECT_TRUE(tk::kernel().clean()) << tk::kernel().report();
            }
}
