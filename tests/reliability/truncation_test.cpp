// Every corpus file cut short: at every length through its header, colour
// map and first rows, then at a stride through the rest and at each of the
// last bytes. A cut file never loads: the load ends with FLT_ERR_READ (or
// FLT_ERR_FORMAT where the cut leaves a header that is refused), holds
// nothing afterwards, and the rows it delivered before the cut are those
// of the whole file. fltInfo needs only the header.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "module/records/status.h"
#include "load_harness.h"
#include "test_kernel.h"
#include "traced_load.h"
#include "module/xwd/header_fields.h"
#include "sample_files.h"

namespace {

using rel::Bytes;

std::vector<std::string> corpusFiles()
{
    std::vector<std::string> names;
    std::string dir = std::string(FIXTURE_DIR) + "/corpus";
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return names;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".xwd") == 0)
            names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

uint32_t word(const Bytes &b, size_t at, bool bigEndian)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; i++)
        v |= (uint32_t)b[at + (size_t)i] << (bigEndian ? 24 - 8 * i : 8 * i);
    return v;
}

// Where the image data starts: after the header and the colour map.
size_t dataStart(const Bytes &b, bool *x10)
{
    bool be = word(b, 4, true) == 7 || word(b, 4, true) == 6;
    *x10 = word(b, 4, be) == 6;
    uint64_t headerSize = word(b, 0, be);
    uint64_t map = *x10 ? 8u * (be ? (b[38] << 8 | b[39]) : (b[39] << 8 | b[38])) : 12u * (uint64_t)word(b, 76, be);
    return (size_t)std::min<uint64_t>(headerSize + map, b.size());
}

// The plain build cuts at every length; the sanitizer build, many times
// slower, at every length through the first rows and then at a stride.
#ifndef TRUNCATION_STRIDE
#define TRUNCATION_STRIDE 1
#endif

std::vector<size_t> cutLengths(size_t size, size_t start)
{
    // Large files get a wider stride, so that no file takes more than
    // about 20000 cuts, nor more than about 400 MB read in all its cuts
    // (each cut is read up to its length).
    const size_t kEveryByteAfterStart = 600, kTail = 64;
    const size_t kStride = std::max<size_t>({(size_t)TRUNCATION_STRIDE, size / 20000 + 1,
                                             (size_t)((uint64_t)size * size / 400000000u) + 1});
    std::vector<size_t> lengths;
    for (size_t n = 0; n < size; n++)
        if (n <= start + kEveryByteAfterStart || n % kStride == 0 || n + kTail >= size)
            lengths.push_back(n);
    return lengths;
}

TEST(Truncation, EveryCutFileFails)
{
    std::vector<std::pair<std::string, Bytes>> files;
    for (const std::string &name : corpusFiles()) {
        tk::kernel().reset();
        ASSERT_TRUE(tk::kernel().loadFileFromDisk("f", std::string(FIXTURE_DIR) + "/corpus/" + name));
        files.push_back({name, tk::kernel().file("f")});
    }
    files.push_back({"built x10 XY 4 planes", rel::x10XYFormat4().bytes()});
    files.push_back({"built x11 XYPixmap 4 planes", rel::x11XYPixmap4().bytes()});
    ASSERT_GE(files.size(), 20u) << "corpus missing";

    size_t tried = 0;
    for (const auto &file : files) {
        SCOPED_TRACE(file.first);
        const Bytes &whole = file.second;
        tk::kernel().reset();
        tk::kernel().addFile("whole.xwd", whole);
        tk::kernel().addFile("cut.xwd", whole);
        tk::FileInfoRecord info = tk::runInfo("whole.xwd");
        ASSERT_EQ(info.status, FLT_SUCCESS);
        uint32_t rowBytes = (uint32_t)((((uint64_t)info.width * info.bitsPerPixel + 31) >> 5) * 4);
        rel::TracedLoad full = rel::tracedLoad("whole.xwd", rowBytes, info.height);
        ASSERT_EQ(full.status, FLT_SUCCESS);
        bool x10 = false;
        size_t start = dataStart(whole, &x10);
        size_t headerBytes = x10 ? X10_HEADER_BYTES : X11_HEADER_BYTES;

        for (size_t n : cutLengths(whole.size(), start)) {
            // The same file each time, cut at another length: no copy of
            // its bytes per cut (tens of thousands of 100 KB copies
            // exhaust the sanitizer's 32-bit allocator).
            tk::kernel().resetKeepingFiles();
            tk::kernel().setRecording(false);  // statuses and rows are checked here, not call orders
            tk::kernel().cutFile("cut.xwd", n);
            tried++;
            tk::FileInfoRecord cutInfo = tk::runInfo("cut.xwd");
            if (n < headerBytes) {
                EXPECT_EQ(cutInfo.status, FLT_ERR_READ) << "fltInfo, cut at " << n;
            }
            rel::TracedLoad r = rel::tracedLoad("cut.xwd", rowBytes, info.height);
            EXPECT_TRUE(r.status == FLT_ERR_READ || (r.status == FLT_ERR_FORMAT && n < start))
                << "cut at " << n << " of " << whole.size() << ": status " << r.status;
            EXPECT_TRUE(tk::kernel().clean()) << "cut at " << n << ": " << tk::kernel().report();
            ASSERT_LT(r.rows.size(), full.rows.size()) << "cut at " << n;
            for (size_t i = 0; i < r.rows.size(); i++)
                ASSERT_EQ(r.rows[i].checksum, full.rows[i].checksum) << "cut at " << n << ", row " << i;
            if (n <= start) {
                EXPECT_TRUE(r.rows.empty()) << "rows delivered from a file cut at " << n << " before its data";
            }
        }
    }
    tk::kernel().reset();
    std::printf("truncation sweep: %zu cut files from %zu files\n", tried, files.size());
    RecordProperty("truncated_inputs", (int)tried);
}

}  // namespace
