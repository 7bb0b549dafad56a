// Every failure point, one at a time: for real files and save jobs of
// several kinds, a clean run counts the kernel's allocations, opens,
// reads, writes, palettes and closes; then each of them is failed in turn
// (reads and writes both short and with -1), and so is each host callback.
// Each run must end with the status of that failure (a failed close ends
// a save with FLT_ERR_WRITE and leaves a load's status as it was), release every block and
// handle exactly once, deliver no row (fetch no row) after the failure and,
// on the save side, call releaseCallback exactly once. Every run also
// releases in the orders call_order.h describes, read off the kernel's
// record of calls; the parts blocks play in a load are learned from the
// clean run of the same file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "call_order.h"
#include "module/records/status.h"
#include "load_harness.h"
#include "save_harness.h"
#include "test_kernel.h"
#include "traced_load.h"
#include "sample_files.h"

namespace {

using rel::Bytes;
using tk::Op;

size_t gLoadPoints = 0, gSavePoints = 0;

struct LoadFile {
    std::string label;
    Bytes bytes;
};

Bytes fixture(const std::string &name)
{
    tk::kernel().reset();
    EXPECT_TRUE(tk::kernel().loadFileFromDisk("f", std::string(FIXTURE_DIR) + "/corpus/" + name)) << name;
    Bytes b = tk::kernel().file("f");
    tk::kernel().reset();
    return b;
}

std::vector<LoadFile> loadFiles()
{
    return {
        {"X11 ZPixmap 8-bit", fixture("xvfb_d8_screen_z.xwd")},
        {"X11 ZPixmap 16-bit", fixture("xvfb_d16_screen_z.xwd")},
        {"X11 ZPixmap 24-bit in 32", fixture("xvfb_d24_screen_z.xwd")},
        {"X11 ZPixmap 24-bit packed", fixture("cr_z24_packed_lsb.xwd")},
        {"X11 ZPixmap 4-bit", fixture("cr_z4_msb.xwd")},
        {"X11 ZPixmap 1-bit", fixture("cr_z1_lsb_lsb.xwd")},
        {"X11 XYPixmap 8 planes", fixture("xvfb_d8_screen_xy.xwd")},
        {"X11 XYPixmap 16 planes", fixture("xvfb_d16_screen_xy.xwd")},
        {"X11 XYBitmap", fixture("cr_xybitmap_msb_lsbbits.xwd")},
        {"X11 ZPixmap 24-bit DirectColor", fixture("xvfb_d24dc_screen_z.xwd")},
        {"X11 ZPixmap 12-bit PseudoColor", rel::x11ZPixmap12().bytes()},
        {"X10 Z format 8 planes", fixture("cr_x10_z8.xwd")},
        {"X10 XY format 4 planes", rel::x10XYFormat4().bytes()},
    };
}

struct Fault {
    Op op;
    uint32_t n;
    int32_t shortBy;  // reads and writes: bytes short, or -1
    int32_t status;   // what the operation must end with
};

std::string opName(Op op)
{
    switch (op) {
    case Op::Alloc: return "krnAlloc";
    case Op::Open: return "krnOpen";
    case Op::Read: return "krnRead";
    case Op::Write: return "krnWrite";
    case Op::Palette: return "palette";
    case Op::Close: return "krnClose";
    default: return "op";
    }
}

std::string faultName(const Fault &f)
{
    std::string s = opName(f.op) + " #" + std::to_string(f.n);
    if (f.op == Op::Read || f.op == Op::Write)
        s += f.shortBy < 0 ? " (-1)" : " (short)";
    return s;
}

// Failures of each kernel operation a clean run made.
std::vector<Fault> kernelFaults(const uint32_t counts[], bool saving)
{
    std::vector<Fault> faults;
    for (uint32_t n = 1; n <= counts[(int)Op::Alloc]; n++)
        faults.push_back({Op::Alloc, n, 0, FLT_ERR_NO_MEMORY});
    for (uint32_t n = 1; n <= counts[(int)Op::Open]; n++)
        faults.push_back({Op::Open, n, 0, saving ? FLT_ERR_CREATE : FLT_ERR_OPEN});
    Op io = saving ? Op::Write : Op::Read;
    int32_t ioStatus = saving ? FLT_ERR_WRITE : FLT_ERR_READ;
    for (uint32_t n = 1; n <= counts[(int)io]; n++) {
        faults.push_back({io, n, 1, ioStatus});
        faults.push_back({io, n, -1, ioStatus});
    }
    for (uint32_t n = 1; n <= counts[(int)Op::Palette]; n++)
        faults.push_back({Op::Palette, n, 0, FLT_ERR_FORMAT});
    // A load has succeeded or failed by the time it closes its file.
    for (uint32_t n = 1; n <= counts[(int)Op::Close]; n++)
        faults.push_back({Op::Close, n, 0, saving ? FLT_ERR_WRITE : FLT_SUCCESS});
    return faults;
}

// Release-order problems of one run: each is a failure; the calls are
// shown with the first few, which is enough to see what happened.
struct OrderCheck {
    int shown = 0;
    void expect(const tk::Problems &problems, size_t begin, size_t end, const std::string &what,
                const tk::LoadRoles *roles = nullptr)
    {
        if (problems.empty())
            return;
        std::string text;
        for (const std::string &p : problems)
            text += "\n  " + p;
        if (shown++ < 3)
            text = "\n" + tk::orderReport(problems, tk::kernel().calls(), begin, end, roles);
        ADD_FAILURE() << what << ": release order" << text;
    }
};

rel::TracedLoad loadOnce(const LoadFile &file, uint32_t rowBytes, uint32_t height, const Fault *fault,
                         int32_t stopAt = -1, int32_t stopValue = 0)
{
    tk::kernel().reset();
    tk::kernel().addFile("sweep.xwd", file.bytes);
    if (fault)
        tk::kernel().failNth(fault->op, fault->n, fault->shortBy);
    return rel::tracedLoad("sweep.xwd", rowBytes, height, stopAt, stopValue);
}

TEST(FaultSweep, LoadFailsAtEveryPoint)
{
    for (const LoadFile &file : loadFiles()) {
        SCOPED_TRACE(file.label);
        tk::kernel().reset();
        tk::kernel().addFile("sweep.xwd", file.bytes);
        tk::FileInfoRecord info = tk::runInfo("sweep.xwd");
        ASSERT_EQ(info.status, FLT_SUCCESS);
        uint32_t rowBytes = (uint32_t)((((uint64_t)info.width * info.bitsPerPixel + 31) >> 5) * 4);

        rel::TracedLoad clean = loadOnce(file, rowBytes, info.height, nullptr);
        ASSERT_EQ(clean.status, FLT_SUCCESS);
        ASSERT_EQ(clean.rows.size(), info.height);
        ASSERT_TRUE(tk::kernel().clean()) << tk::kernel().report();
        const tk::FileShape shape = tk::fileShape(file.bytes);
        tk::LoadRoles roles;
        tk::Problems unknown = tk::learnLoadRoles(tk::kernel().calls(), clean.callsBegin, clean.callsEnd, shape, &roles);
        ASSERT_TRUE(unknown.empty()) << tk::orderReport(unknown, tk::kernel().calls(), clean.callsBegin, clean.callsEnd);
        OrderCheck order;
        order.expect(tk::checkLoadOrder(tk::kernel().calls(), clean.callsBegin, clean.callsEnd, shape, &roles),
                     clean.callsBegin, clean.callsEnd, "clean run", &roles);
        for (size_t i = 0; i < clean.rows.size(); i++) {
            uint32_t flags = ROWFLAG_BASE | (i == 0 ? ROWFLAG_FIRST : 0u) | (i + 1 == clean.rows.size() ? ROWFLAG_LAST : 0u);
            EXPECT_EQ(clean.rows[i].index, i);
            EXPECT_EQ(clean.rows[i].flags, flags) << "row " << i;
        }
        uint32_t counts[(int)Op::Count];
        for (int op = 0; op < (int)Op::Count; op++)
            counts[op] = tk::kernel().count((Op)op);
        ASSERT_GT(counts[(int)Op::Read], info.height);
        ASSERT_EQ(counts[(int)Op::Close], 1u);

        size_t points = 0;
        for (const Fault &f : kernelFaults(counts, false)) {
            rel::TracedLoad r = loadOnce(file, rowBytes, info.height, &f);
            points++;
            EXPECT_EQ(r.status, f.status) << faultName(f);
            EXPECT_TRUE(tk::kernel().clean()) << faultName(f) << ": " << tk::kernel().report();
            order.expect(tk::checkLoadOrder(tk::kernel().calls(), r.callsBegin, r.callsEnd, shape, &roles),
                         r.callsBegin, r.callsEnd, faultName(f), &roles);
            ASSERT_LE(r.rows.size(), clean.rows.size());
            if (f.status == FLT_SUCCESS) {
                EXPECT_EQ(r.rows.size(), clean.rows.size()) << faultName(f);
            }
            for (size_t i = 0; i < r.rows.size(); i++) {
                EXPECT_LT(r.rows[i].opCounts[(int)f.op], f.n) << faultName(f) << ": row " << i << " after the fault";
                EXPECT_EQ(r.rows[i].checksum, clean.rows[i].checksum) << faultName(f) << ": row " << i;
            }
        }
        // fltInfo: each of its reads and allocations failed in turn leaves
        // the FileInfo record as the host filled it.
        tk::kernel().reset();
        tk::kernel().addFile("sweep.xwd", file.bytes);
        tk::FileInfoRecord cleanInfo = tk::runInfo("sweep.xwd");
        order.expect(tk::checkInfoOrder(tk::kernel().calls(), cleanInfo.callsBegin, cleanInfo.callsEnd, shape),
                     cleanInfo.callsBegin, cleanInfo.callsEnd, "fltInfo");
        const uint32_t infoReads = tk::kernel().count(Op::Read), infoAllocs = tk::kernel().count(Op::Alloc);
        for (const Fault &f : kernelFaults(std::vector<uint32_t>{infoAllocs, 0, infoReads, 0, 0, 0, 0}.data(), false)) {
            tk::kernel().reset();
            tk::kernel().addFile("sweep.xwd", file.bytes);
            tk::kernel().failNth(f.op, f.n, f.shortBy);
            tk::FileInfoRecord r = tk::runInfo("sweep.xwd");
            points++;
            EXPECT_EQ(r.status, f.status) << "fltInfo, " << faultName(f);
            EXPECT_EQ(r.raw, std::vector<uint8_t>(r.raw.size(), 0xEE)) << "fltInfo, " << faultName(f) << ": FileInfo written";
            EXPECT_TRUE(tk::kernel().clean()) << "fltInfo, " << faultName(f) << ": " << tk::kernel().report();
            order.expect(tk::checkInfoOrder(tk::kernel().calls(), r.callsBegin, r.callsEnd, shape), r.callsBegin,
                         r.callsEnd, "fltInfo, " + faultName(f));
        }
        // The host stops the load at each row in turn; a few rows also
        // with other values than 0, which come back unchanged.
        for (uint32_t row = 0; row < info.height; row++) {
            std::vector<int32_t> values = {0};
            if (row == 0 || row + 1 == info.height)
                values.insert(values.end(), {2, -42, 0x7FFFFFFF});
            for (int32_t v : values) {
                rel::TracedLoad r = loadOnce(file, rowBytes, info.height, nullptr, (int32_t)row, v);
                points++;
                EXPECT_EQ(r.status, v) << "RowCallback " << v << " at row " << row;
                EXPECT_EQ(r.rows.size(), row + 1u) << "rows after the RowCallback stopped the load at " << row;
                EXPECT_TRUE(tk::kernel().clean()) << "stop at " << row << ": " << tk::kernel().report();
                order.expect(tk::checkLoadOrder(tk::kernel().calls(), r.callsBegin, r.callsEnd, shape, &roles),
                             r.callsBegin, r.callsEnd, "stop at " + std::to_string(row), &roles);
            }
        }
        std::printf("fault sweep load %-28s allocs %u opens %u reads %u palettes %u rows %u: %zu failure points\n",
                    file.label.c_str(), counts[(int)Op::Alloc], counts[(int)Op::Open], counts[(int)Op::Read],
                    counts[(int)Op::Palette], info.height, points);
        gLoadPoints += points;
    }
    tk::kernel().reset();
    std::printf("fault sweep load: %zu failure points exercised\n", gLoadPoints);
    RecordProperty("load_failure_points", (int)gLoadPoints);
}

// A picture of `colours` distinct colours, 7 x 5.
tk::SaveJob job(uint32_t format, int32_t bits, uint32_t colours, int32_t orientation)
{
    tk::SaveJob j;
    j.format = format;
    j.requestBits = bits;
    j.bitmapBits = bits;
    j.width = 7;
    j.height = 5;
    j.orientation = orientation;
    for (int32_t y = 0; y < j.height; y++)
        for (int32_t x = 0; x < j.width; x++)
            j.pixels.push_back(0x102030u * (uint32_t)((x * 3 + y) % (int32_t)colours) + 0x0F0000u);
    return j;
}

struct SaveCase {
    const char *label;
    tk::SaveJob job;
};

std::vector<SaveCase> saveCases()
{
    return {
        {"X11 1-bit", job(FORMAT_XWD_X11, 1, 2, 0)},
        {"X11 4-bit bottom-up", job(FORMAT_XWD_X11, 4, 9, ORIENTATION_BOTTOM_UP)},
        {"X11 8-bit", job(FORMAT_XWD_X11, 8, 12, 0)},
        {"X11 16-bit", job(FORMAT_XWD_X11, 16, 30, 0)},
        {"X11 24-bit", job(FORMAT_XWD_X11, 24, 35, ORIENTATION_BOTTOM_UP)},
        {"X11 32-bit", job(FORMAT_XWD_X11, 32, 35, 0)},
        {"X10 1-bit", job(FORMAT_XWD_X10, 1, 2, 0)},
        {"X10 4-bit", job(FORMAT_XWD_X10, 4, 9, 0)},
        {"X10 8-bit bottom-up", job(FORMAT_XWD_X10, 8, 12, ORIENTATION_BOTTOM_UP)},
        {"X10 24-bit", job(FORMAT_XWD_X10, 24, 35, 0)},
    };
}

void expectReleasedOnce(const tk::SaveOutcome &out, const std::string &what)
{
    OrderCheck order;
    order.expect(tk::checkSaveOrder(tk::kernel().calls(), out.callsBegin, out.callsEnd), out.callsBegin, out.callsEnd,
                 what);
    EXPECT_EQ(out.releaseCalls.size(), 1u) << what;
    EXPECT_TRUE(out.protocolErrors.empty()) << what << ": " << (out.protocolErrors.empty() ? "" : out.protocolErrors[0]);
    EXPECT_TRUE(tk::kernel().clean()) << what << ": " << tk::kernel().report();
}

TEST(FaultSweep, SaveFailsAtEveryPoint)
{
    for (const SaveCase &c : saveCases()) {
        SCOPED_TRACE(c.label);
        tk::kernel().reset();
        tk::SaveOutcome clean = tk::runSave(c.job);
        ASSERT_EQ(clean.status, FLT_SUCCESS);
        ASSERT_EQ(clean.fetchCalls.size(), (size_t)c.job.height);
        expectReleasedOnce(clean, "clean run");
        uint32_t counts[(int)Op::Count];
        for (int op = 0; op < (int)Op::Count; op++)
            counts[op] = tk::kernel().count((Op)op);
        // Header and colour map first, then one write per row; one close.
        ASSERT_GE(counts[(int)Op::Write], (uint32_t)c.job.height + 1u);
        ASSERT_EQ(counts[(int)Op::Close], 1u);
        uint32_t writesBeforeRows = counts[(int)Op::Write] - (uint32_t)c.job.height;

        size_t points = 0;
        for (const Fault &f : kernelFaults(counts, true)) {
            tk::kernel().reset();
            tk::kernel().failNth(f.op, f.n, f.shortBy);
            tk::SaveOutcome out = tk::runSave(c.job);
            points++;
            EXPECT_EQ(out.status, f.status) << faultName(f);
            expectReleasedOnce(out, faultName(f));
            // The row whose write failed was the last one fetched; a close
            // fails after every row.
            size_t fetched = f.op == Op::Close                            ? (size_t)c.job.height
                             : f.op == Op::Write && f.n > writesBeforeRows ? f.n - writesBeforeRows
                                                                           : 0;
            EXPECT_EQ(out.fetchCalls.size(), fetched) << faultName(f) << ": rows fetched";
        }
        // The host fails to prepare, then fails to fetch each row in turn.
        for (int32_t v : {0, -1, -1000}) {
            tk::SaveJob j = c.job;
            j.prepareResult = v;
            tk::kernel().reset();
            tk::SaveOutcome out = tk::runSave(j);
            points++;
            EXPECT_EQ(out.status, v) << "prepare " << v;
            EXPECT_TRUE(out.fetchCalls.empty()) << "prepare " << v;
            EXPECT_EQ(tk::kernel().openedHandles(), 0u) << "prepare " << v << ": file opened";
            expectReleasedOnce(out, "prepare " + std::to_string(v));
        }
        for (int32_t row = 0; row < c.job.height; row++) {
            tk::SaveJob j = c.job;
            j.fetchResults.assign((size_t)row, 1);
            j.fetchResults.push_back(0);
            tk::kernel().reset();
            tk::SaveOutcome out = tk::runSave(j);
            points++;
            EXPECT_EQ(out.status, 0) << "fetch 0 at row " << row;
            EXPECT_EQ(out.fetchCalls.size(), (size_t)row + 1u) << "fetches after fetch " << row << " failed";
            expectReleasedOnce(out, "fetch 0 at row " + std::to_string(row));
        }
        std::printf("fault sweep save %-22s allocs %u opens %u writes %u closes %u rows %d: %zu failure points\n",
                    c.label, counts[(int)Op::Alloc], counts[(int)Op::Open], counts[(int)Op::Write],
                    counts[(int)Op::Close], c.job.height, points);
        gSavePoints += points;
    }
    tk::kernel().reset();
    std::printf("fault sweep save: %zu failure points exercised\n", gSavePoints);
    RecordProperty("save_failure_points", (int)gSavePoints);
}

}  // namespace
