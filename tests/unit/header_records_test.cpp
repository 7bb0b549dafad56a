// The probe of the first eight bytes and the two header conversions.
#include <gtest/gtest.h>

#include "module/xwd/probe.h"
#include "module/xwd/header_fields.h"
#include "module/xwd/swap_header.h"
#include "test_kernel.h"
#include "tests/support/xwd_file_builder.h"

using tk::Op;
using xt::Bytes;

namespace {

// Lays the two numbers out high byte first, the order in which the probe reads them, so the tables
// below can use plain host values: 100 and 7 become 00 00 00 64 00 00 00 07.
Bytes firstEight(uint32_t headerSize, uint32_t version)
{
    Bytes b;
    xt::putBe32(b, headerSize);
    xt::putBe32(b, version);
    return b;
}

}  // namespace

TEST(Probe, ComparesTheWholeHeaderSizeAndTheVersion)
{
    struct ProbeCase {
        uint32_t headerSize, version;
        XwdVariant variant;
    };
    // Version 7 needs a header size of at least 100 and version 6 at least 40, so 99 and 39 sit
    // just below the limits. Sizes such as 0x100 have a low byte under the limit and fail if one
    // byte alone is compared; 0xFFFFFFFF fails if the size is compared as signed.
    const ProbeCase cases[] = {
        {100, 7, XWD_VARIANT_X11},        {0x120, 7, XWD_VARIANT_X11},  {0x164, 7, XWD_VARIANT_X11},
        {0x100, 7, XWD_VARIANT_X11},      {0xFFFFFFFF, 7, XWD_VARIANT_X11}, {99, 7, XWD_VARIANT_NONE},
        {0, 7, XWD_VARIANT_NONE},         {40, 6, XWD_VARIANT_X10},     {41, 6, XWD_VARIANT_X10},
        {100, 6, XWD_VARIANT_X10},        {0x128, 6, XWD_VARIANT_X10},  {39, 6, XWD_VARIANT_NONE},
        {100, 8, XWD_VARIANT_NONE},       {100, 0, XWD_VARIANT_NONE},   {100, 0x07000000, XWD_VARIANT_NONE},
        {0x64000000, 7, XWD_VARIANT_X11}, {0x28, 0x06000000, XWD_VARIANT_NONE},
    };
    for (const ProbeCase &c : cases) {
        Bytes b = firstEight(c.headerSize, c.version);
        EXPECT_EQ(probeHeader(b.data()), c.variant) << std::hex << "header_size 0x" << c.headerSize << " version 0x"
                                                    << c.version;
    }
    // A little-endian header (as a careless writer would store it) is not XWD.
    const uint8_t littleEndian[8] = {0x64, 0, 0, 0, 7, 0, 0, 0};
    // Read high byte first, the size is 0x64000000, which is large enough, so it is the version
    // 0x07000000 that rules the header out.
    EXPECT_EQ(probeHeader(littleEndian), XWD_VARIANT_NONE);
}

class HeaderSwap : public ::testing::Test {
protected:
    void SetUp() override { tk::kernel().reset(); }
    void TearDown() override { EXPECT_TRUE(tk::kernel().clean()) << tk::kernel().report(); }
};

TEST_F(HeaderSwap, X11ReversesEveryFieldAndIsItsOwnInverse)
{
    // Neighbouring bytes all differ, so a byte moved to the wrong place cannot go unnoticed.
    Bytes b = xt::counting(108);  // 8 bytes past the record must stay
    const Bytes original = b;
    ASSERT_EQ(swapX11Header(b.data(), 100), FLT_SUCCESS);
    for (uint32_t field = 0; field < 25; field++)
        for (uint32_t k = 0; k < 4; k++)
            EXPECT_EQ(b[4 * field + k], original[4 * field + 3 - k]) << "byte " << 4 * field + k;
    EXPECT_EQ(Bytes(b.begin() + 100, b.end()), Bytes(original.begin() + 100, original.end()));
    ASSERT_EQ(swapX11Header(b.data(), 100), FLT_SUCCESS);
    EXPECT_EQ(b, original);

    // A real header checks the direction as well: the builder writes it high byte first, and after
    // one conversion the host reads 100 and 7.
    Bytes h = xt::x11ZPixmap(8, 8, 3, 2).bytes();
    ASSERT_EQ(swapX11Header(h.data(), 100), FLT_SUCCESS);
    EXPECT_EQ(recGetU32(h.data(), X11_HEADER_SIZE), 100u);
    EXPECT_EQ(recGetU32(h.data(), X11_FILE_VERSION), 7u);
    // One block of 100 bytes for each of the three conversions above; the kernel is not reset
    // between them, so the sizes add up.
    EXPECT_EQ(tk::kernel().allocSizes(), std::vector<uint32_t>({100, 100, 100}));
}

TEST_F(HeaderSwap, X10ReversesSeven32BitAndSix16BitFields)
{
    Bytes b = xt::counting(44, 0x10);
    const Bytes original = b;
    ASSERT_EQ(swapX10Header(b.data(), 40), FLT_SUCCESS);
    for (uint32_t field = 0; field < 7; field++)
        for (uint32_t k = 0; k < 4; k++)
            EXPECT_EQ(b[4 * field + k], original[4 * field + 3 - k]) << "byte " << 4 * field + k;
    // The 16-bit fields follow the seven 32-bit ones at 7 * 4 = 28, and six of them end at 40, the
    // size of the record.
    for (uint32_t off = 28; off < 40; off += 2) {
        EXPECT_EQ(b[off], original[off + 1]) << "byte " << off;
        EXPECT_EQ(b[off + 1], original[off]) << "byte " << off + 1;
    }
    // a b c d at 24..27 become d c b a; at 28..31 b a d c.
    EXPECT_EQ(Bytes(b.begin() + 24, b.begin() + 32), Bytes({0x2B, 0x2A, 0x29, 0x28, 0x2D, 0x2C, 0x2F, 0x2E}));
    EXPECT_EQ(Bytes(b.begin() + 40, b.end()), Bytes(original.begin() + 40, original.end()));
    ASSERT_EQ(swapX10Header(b.data(), 40), FLT_SUCCESS);
    EXPECT_EQ(b, original);
}

TEST_F(HeaderSwap, RefusedBlockLeavesTheHeaderUnchanged)
{
    for (int variant = 0; variant < 2; variant++) {
        tk::kernel().reset();
        Bytes b = xt::counting(100, 1);
        const Bytes original = b;
        // Armed after the reset, so the first block refused is the one the conversion asks for. It
        // has to be obtained before any header byte is changed, or the comparison with the
        // original below fails.
        tk::kernel().failNth(Op::Alloc, 1);
        FltStatus s = variant == 0 ? swapX11Header(b.data(), 100) : swapX10Header(b.data(), 40);
        EXPECT_EQ(s, FLT_ERR_NO_MEMORY);
        EXPECT_EQ(b, original);
        EXPECT_EQ(tk::kernel().liveBlocks(), 0u);
    }
}
