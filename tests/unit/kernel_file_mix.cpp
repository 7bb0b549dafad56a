// The kernel stand-in's buffered files behave like plain files: random
// mixes of seeks, reads and writes through krnOpen'd handles give the same
// results, bytes and final contents as the same operations through stdio;
// and the plane decoders, reading through those handles, give the rows of
// the same screen's Z dump.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "module/entry/filter_api.h"
#include "module/records/host_record.h"
#include "module/records/requests.h"
#include "host/zelkorn/zelkorn_host.h"
#include "module/kernel/zelkorn.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string tempPath(const std::string &tag)
{
    return std::string(TEST_TMP_DIR) + "/kernel_file_mix_" + tag + "_" + std::to_string(::getpid());
}

void writeFile(const std::string &path, const Bytes &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

Bytes readFile(const std::string &path)
{
    Bytes out;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

// One handle of each, driven by the same random operations. The offsets
// cluster in a few dozen regions (like the planes of a dump), and read
// lengths run from a byte to beyond a read-ahead window.
void runMix(uint32_t seed, bool writable, uint32_t regions, int operations)
{
    std::mt19937 rng(seed);
    // Several of the stand-in's read-ahead windows long (they are 256 KiB
    // to 1 MiB), so regions fall in different windows and reads cross them.
    Bytes initial((5u << 19) + rng() % (3u << 20));
    for (uint8_t &b : initial)
        b = (uint8_t)rng();
    std::string kPath = tempPath("k" + std::to_string(seed)), sPath = tempPath("s" + std::to_string(seed));
    writeFile(kPath, initial);
    writeFile(sPath, initial);

    int32_t h = krnOpen(kPath.c_str(), writable ? (KRN_O_BINARY | KRN_O_RDWR) : KRN_OPEN_READ_FLAGS,
                        KRN_PERM_READ | KRN_PERM_WRITE);
    ASSERT_GE(h, 0);
    FILE *s = std::fopen(sPath.c_str(), writable ? "r+b" : "rb");
    ASSERT_NE(s, nullptr);

    std::vector<uint32_t> regionStart(regions);
    for (uint32_t &r : regionStart)
        r = rng() % (uint32_t)initial.size();
    std::vector<uint32_t> regionNext = regionStart;

    for (int op = 0; op < operations; op++) {
        std::string what = "operation " + std::to_string(op) + " of seed " + std::to_string(seed);
        uint32_t kind = rng() % 10;
        if (kind < 4) {
            // A seek to the next row of a region, or somewhere else.
            uint32_t r = rng() % regions;
            int32_t target;
            if (rng() % 8 == 0) {
                target = (int32_t)(rng() % (initial.size() + 70000)) - 100;  // before the start, past the end
            } else {
                target = (int32_t)regionNext[r];
                regionNext[r] += 512;
            }
            int32_t got = krnSeek(h, target, 0);
            int want = target < 0 ? -1 : std::fseek(s, target, SEEK_SET);
            ASSERT_EQ(got, want < 0 ? -1 : (int32_t)std::ftell(s)) << what;
        } else if (kind == 4) {
            int32_t delta = (int32_t)(rng() % 20000) - 10000;
            bool fromEnd = rng() % 2;
            int32_t got = krnSeek(h, delta, fromEnd ? 2 : 1);
            int want = std::fseek(s, delta, fromEnd ? SEEK_END : SEEK_CUR);
            ASSERT_EQ(got, want < 0 ? -1 : (int32_t)std::ftell(s)) << what;
        } else if (kind < 9 || !writable) {
            uint32_t pick = rng() % 10;
            uint32_t count = pick < 6 ? 1 + rng() % 1024 : pick < 9 ? 1 + rng() % 20000 : 60000 + rng() % 1400000;
            Bytes a(count + 1, 0xEE), b(count + 1, 0xEE);
            int32_t got = krnRead(h, a.data(), count);
            size_t want = std::fread(b.data(), 1, count, s);
            std::fseek(s, 0, SEEK_CUR);
            ASSERT_EQ(got, (int32_t)want) << what;
            ASSERT_EQ(a, b) << what;
        } else {
            uint32_t count = 1 + rng() % (rng() % 4 ? 3000 : 70000);
            Bytes data(count);
            for (uint8_t &v : data)
                v = (uint8_t)rng();
            int32_t got = krnWrite(h, data.data(), count);
            size_t want = std::fwrite(data.data(), 1, count, s);
            std::fseek(s, 0, SEEK_CUR);
            ASSERT_EQ(got, (int32_t)want) << what;
        }
    }
    EXPECT_EQ(krnClose(h), 0);
    std::fclose(s);
    EXPECT_EQ(readFile(kPath), readFile(sPath)) << "final contents, seed " << seed;
    std::remove(kPath.c_str());
    std::remove(sPath.c_str());
}

TEST(KernelFileMix, AgreesWithStdio)
{
    struct Case {
        uint32_t seed;
        bool writable;
        uint32_t regions;  // more than the handle keeps windows for, in some
    };
    const Case cases[] = {{1, false, 3}, {2, false, 24}, {3, false, 60}, {4, true, 8}, {5, true, 40}, {6, true, 1}};
    for (const Case &c : cases)
        runMix(c.seed, c.writable, c.regions, 4000);
}

// ---- the plane decoders through the stand-in -----------------------------

struct Rows {
    int32_t status = 0;
    std::vector<Bytes> rows;
    uint32_t rowBytes = 0;
};

int32_t XWDCALL keepRow(uint32_t, void *, const uint8_t *rowData, uint32_t, uint32_t, uint32_t, uint32_t userData)
{
    Rows *r = reinterpret_cast<Rows *>(static_cast<uintptr_t>(userData));
    r->rows.emplace_back(rowData, rowData + r->rowBytes);
    return 1;
}

Rows loadThroughKernel(const std::string &path, uint32_t rowBytes)
{
    Rows out;
    out.rowBytes = rowBytes;
    uint8_t bitmap[0x40] = {};
    uint8_t request[LOADREQ_RECORD_BYTES] = {};
    recSetU32(request, LOADREQ_FILE_NAME, (uint32_t)(uintptr_t)path.c_str());
    recSetU32(request, LOADREQ_BITMAP, (uint32_t)(uintptr_t)bitmap);
    recSetU32(request, LOADREQ_ROW_CALLBACK, (uint32_t)(uintptr_t)&keepRow);
    recSetU32(request, LOADREQ_USER_DATA, (uint32_t)(uintptr_t)&out);
    out.status = fltLoad(request);
    // The palette attached to the bitmap is the host's to release.
    if (void *palette = recGetPtr(bitmap, HOSTBMP_PALETTE))
        zkPaletteRelease(palette);
    return out;
}

TEST(KernelFileMix, PlaneDumpsLoadLikeTheirZDumps)
{
    struct Case {
        const char *xy, *z;
        uint32_t width, pixelBytes;
    };
    // Depth 24 merges 24 planes into 32-bit pixels; depth 8 into bytes.
    const Case cases[] = {{"xvfb_d24_screen_xy.xwd", "xvfb_d24_screen_z.xwd", 71, 4},
                          {"xvfb_d8_screen_xy.xwd", "xvfb_d8_screen_z.xwd", 71, 1}};
    for (const Case &c : cases) {
        std::string dir = std::string(FIXTURE_DIR) + "/corpus/";
        uint32_t rowBytes = c.width * c.pixelBytes;
        Rows xy = loadThroughKernel(dir + c.xy, rowBytes);
        Rows z = loadThroughKernel(dir + c.z, rowBytes);
        ASSERT_EQ(xy.status, FLT_SUCCESS) << c.xy;
        ASSERT_EQ(z.status, FLT_SUCCESS) << c.z;
        ASSERT_FALSE(z.rows.empty());
        ASSERT_EQ(xy.rows.size(), z.rows.size());
        for (size_t j = 0; j < z.rows.size(); j++) {
            // A Z dump's fourth byte of 32-bit pixels passes through as
            // stored: compare the colours.
            for (uint32_t i = 0; i < rowBytes; i++) {
                if (c.pixelBytes != 4 || i % 4 != 3) {
                    ASSERT_EQ(xy.rows[j][i], z.rows[j][i]) << c.xy << " row " << j << " byte " << i;
                }
            }
        }
    }
}

}  // namespace
