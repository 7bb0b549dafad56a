// The memory the module holds at once, measured on every real file: the
// corpus and the fuzzers' seeds, described and loaded, and pictures of
// every depth saved. Each stays within tk::heldBytesBound of its input, the
// bound the fuzzers hold every input to; the table printed shows how far.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "module/records/status.h"
#include "load_harness.h"
#include "memory_bound.h"
#include "save_harness.h"
#include "test_kernel.h"

namespace {

// Gives the full paths of the names in `dir` that end in ".xwd", in sorted order; subdirectories
// are not searched. A directory that cannot be opened gives an empty list, not an error, so only
// the caller's count of paths can show it.
std::vector<std::string> xwdFiles(const std::string &dir)
{
    std::vector<std::string> paths;
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return paths;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        // The length test comes first: it keeps `n.size() - 4` from wrapping below zero for short
        // names such as "." and "..", and it also drops a file named just ".xwd".
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".xwd") == 0)
            paths.push_back(dir + "/" + n);
    }
    closedir(d);
    // readdir promises no order; sorting keeps the printed table in the same order from run to
    // run.
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(MemoryBound, RealFilesLoadWithinTheBound)
{
    std::vector<std::string> paths = xwdFiles(std::string(FIXTURE_DIR) + "/corpus");
    std::vector<std::string> seeds = xwdFiles(FUZZ_SEED_DIR);
    paths.insert(paths.end(), seeds.begin(), seeds.end());
    ASSERT_GT(paths.size(), 40u);
    double worst = 0;
    std::string worstFile;
    size_t loaded = 0;
    for (const std::string &path : paths) {
        // Reset before each file, so that the peak read after the load belongs to this file and
        // not to a larger one before it.
        tk::kernel().reset();
        ASSERT_TRUE(tk::kernel().loadFileFromDisk("f.xwd", path)) << path;
        uint64_t size = tk::kernel().file("f.xwd").size();
        tk::LoadOptions options;
        options.keepRows = false;
        tk::LoadOutcome out = tk::runLoad("f.xwd", options);
        uint64_t peak = tk::kernel().peakLiveBytes();
        EXPECT_TRUE(tk::kernel().clean()) << path << ": " << tk::kernel().report();
        EXPECT_LE(peak, tk::heldBytesBound(size)) << path << ": " << peak << " bytes held at once for a file of "
                                                  << size;
        double ratio = (double)peak / (double)size;
        std::printf("held at once %9llu bytes, file %9llu bytes, %5.2f x, status %3d  %s\n", (unsigned long long)peak,
                    (unsigned long long)size, ratio, out.status, path.substr(path.rfind('/') + 1).c_str());
        // The status is printed but not asserted, since a file may be refused; the bound and the
        // clean kernel are still required of it. Only successful loads count here, and the check
        // after the loop wants more than 40 of them, so early refusals alone cannot pass the test.
        if (out.status == FLT_SUCCESS) {
            loaded++;
            if (ratio > worst) {
                worst = ratio;
                worstFile = path;
            }
        }
    }
    EXPECT_GT(loaded, 40u);
    std::printf("most held for a load that succeeded: %.2f x the file (%s); bound %llu x + %llu bytes\n", worst,
                worstFile.c_str(), (unsigned long long)tk::kHeldBytesPerInputByte,
                (unsigned long long)tk::kHeldBytesFixed);
    tk::kernel().reset();
}

// Saves hold at most the bound of the bitmap they write.
TEST(MemoryBound, SavesWithinTheBound)
{
    struct Case {
        uint32_t format;
        int32_t bits;
    };
    const Case cases[] = {{FORMAT_XWD_X11, 1},  {FORMAT_XWD_X11, 4},  {FORMAT_XWD_X11, 8}, {FORMAT_XWD_X11, 24},
                          {FORMAT_XWD_X11, 32}, {FORMAT_XWD_X10, 1},  {FORMAT_XWD_X10, 8}, {FORMAT_XWD_X10, 24}};
    for (const Case &c : cases) {
        tk::SaveJob job;
        job.format = c.format;
        job.requestBits = c.bits;
        job.bitmapBits = c.bits;
        job.width = 301;
        job.height = 7;
        // One-bit cases get two colours: pixel 0 is black, 1 and 2 white, 3 black again. The
        // others get at most 200 distinct values, pixel 2 being 0x020406. A width of 301 makes a
        // one-bit row end inside a byte (37 whole bytes and 5 bits).
        for (int32_t i = 0; i < job.width * job.height; i++)
            job.pixels.push_back(c.bits == 1 ? (i % 3 ? 0xFFFFFFu : 0u) : 0x010203u * (uint32_t)(i % 200));
        tk::kernel().reset();
        tk::SaveOutcome out = tk::runSave(job);
        ASSERT_EQ(out.status, FLT_SUCCESS) << c.bits;
        // A save has no input file to measure against, so the size of the prepared bitmap takes
        // its place in the bound.
        uint64_t bitmapBytes = (uint64_t)out.preparedBytesPerLine * (uint64_t)job.height;
        EXPECT_LE(tk::kernel().peakLiveBytes(), tk::heldBytesBound(bitmapBytes))
            << "format " << c.format << ", " << c.bits << " bits";
    }
    tk::kernel().reset();
}

}  // namespace
