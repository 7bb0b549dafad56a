// The Windows build's vector code, run under wine (e2e_windows_vector_paths
// from the Linux tree). This program links the module's objects as
// xwdflt.dll is built from them, and loads xwdflt.dll beside it:
// - the module's question (cpuid) finds SSE2 here (AVX2 too, where the
//   processor and the system have it), so loads take a vector path;
// - every SSE2, AVX2 and GFNI merge gives what its scalar twin gives, called with
//   the stack 0, 4, 8 and 12 bytes off a 16-byte boundary: hosts on 32-bit
//   Windows keep it aligned to 4 bytes only, and a vector spilled to an
//   aligned slot of a misaligned frame faults;
// - xwdflt.dll itself, entered so, decodes XYPixmap dumps (the merge) to
//   the rows it gives for their ZPixmap dumps (no merge).
// Prints each failure and "N checks, M failed"; exit status 1 on a failure.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "module/entry/requests.h"
#include "module/reader/merge_planes.h"
#include "module/reader/vector_unit.h"
#include "tests/unit/xy_pictures.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t gChecks = 0, gFailed = 0;

void check(bool ok, const std::string &what)
{
    gChecks++;
    if (!ok) {
        gFailed++;
        std::printf("FAIL %s\n", what.c_str());
    }
}

// Calls fn(context) with the stack pointer `skew` bytes below a 16-byte
// boundary at the call (0: what GCC's i386 code keeps; 4, 8, 12: what a
// host may hand over). The operands are read before the stack moves.
__attribute__((noinline)) void callSkewed(void (*fn)(void *), void *context, uint32_t skew)
{
    asm volatile("movl %[skew], %%eax\n\t"
                 "movl %[context], %%edx\n\t"
                 "movl %[fn], %%ecx\n\t"
                 "movl %%esp, %%esi\n\t"
                 "andl $-16, %%esp\n\t"
                 "subl %%eax, %%esp\n\t"
                 "subl $12, %%esp\n\t"
                 "pushl %%edx\n\t"
                 "call *%%ecx\n\t"
                 "movl %%esi, %%esp\n\t"
                 :
                 : [fn] "m"(fn), [context] "m"(context), [skew] "m"(skew)
                 : "eax", "ecx", "edx", "esi", "memory", "cc");
}

const uint32_t kSkews[] = {0, 4, 8, 12};

// ---- the merges ---------------------------------------------------------------

struct MergeCall {
    PlaneMerger narrow = nullptr;
    WidePlaneMerger wide = nullptr;
    uint32_t planes = 0, width = 0, rowLength = 0, mergedLength = 0;
    const uint8_t *const *rows = nullptr;
    uint8_t *out = nullptr;
    FltStatus status = 0;
};

void runMerge(void *context)
{
    MergeCall *c = static_cast<MergeCall *>(context);
    c->status = c->wide ? c->wide(c->planes, c->out, c->width, c->rows, c->rowLength)
                        : c->narrow((uint8_t)c->planes, c->out, (int32_t)c->mergedLength, c->rows,
                                    (int32_t)c->rowLength);
}

void checkMerges(VectorUnit unit)
{
    std::mt19937 rng(30);
    const char *name = unit == VECTOR_AVX2_GFNI ? "AVX2 and GFNI" : unit == VECTOR_AVX2 ? "AVX2" : "SSE2";
    for (bool lsbFirst : {true, false}) {
        for (uint32_t planes : {8u, 12u, 16u, 24u, 30u, 32u}) {
            for (uint32_t width : {1u, 63u, 64u, 65u, 200u, 4096u, 4099u}) {
                uint32_t rowLength = xt::paddedBytes(width);
                std::vector<Bytes> rows(planes, Bytes(rowLength));
                std::vector<const uint8_t *> table;
                for (Bytes &r : rows) {
                    for (uint8_t &b : r)
                        b = (uint8_t)rng();
                    table.push_back(r.data());
                }
                bool wide = planes > 8;
                uint32_t outBytes = wide ? 4 * width : xt::paddedBytes((uint64_t)width * planes);
                Bytes want(outBytes);
                MergeCall c;
                c.planes = planes, c.width = width, c.rowLength = rowLength, c.mergedLength = outBytes;
                c.rows = table.data();
                c.out = want.data();
                c.narrow = choosePlaneMerger(lsbFirst, VECTOR_NONE);
                c.wide = wide ? chooseWidePlaneMerger(lsbFirst, VECTOR_NONE) : nullptr;
                runMerge(&c);
                for (uint32_t skew : kSkews) {
                    Bytes got(outBytes, 0x5A);
                    c.out = got.data();
                    c.narrow = choosePlaneMerger(lsbFirst, unit);
                    c.wide = wide ? chooseWidePlaneMerger(lsbFirst, unit) : nullptr;
                    callSkewed(runMerge, &c, skew);
                    check(c.status == FLT_SUCCESS && got == want,
                          std::string(name) + " merge of " + std::to_string(planes) +
                              (lsbFirst ? " LSBFirst" : " MSBFirst") +
                              " planes, width " + std::to_string(width) + ", stack skewed by " +
                              std::to_string(skew));
                }
                if (!wide || planes > 16)
                    continue;
                // The 16-bit merge: the low halves of the scalar values.
                Bytes wantShort;
                for (uint32_t x = 0; x < width; x++)
                    wantShort.insert(wantShort.end(), {want[4 * x], want[4 * x + 1]});
                for (uint32_t skew : kSkews) {
                    Bytes got(2 * width, 0x5A);
                    c.out = got.data();
                    c.wide = chooseShortPlaneMerger(lsbFirst, unit);
                    callSkewed(runMerge, &c, skew);
                    check(c.status == FLT_SUCCESS && got == wantShort,
                          std::string(name) + " 16-bit merge of " + std::to_string(planes) +
                              (lsbFirst ? " LSBFirst" : " MSBFirst") + " planes, width " + std::to_string(width) +
                              ", stack skewed by " + std::to_string(skew));
                }
            }
        }
    }
}

// ---- xwdflt.dll -----------------------------------------------------------------

typedef FltStatus(XWDCALL *FilterEntry)(void *request);

struct Rows {
    std::vector<Bytes> rows;
    uint32_t bytes = 0;
};

int32_t XWDCALL takeRow(uint32_t, void *, const uint8_t *rowData, uint32_t, uint32_t, uint32_t, uint32_t userData)
{
    Rows *r = reinterpret_cast<Rows *>(static_cast<uintptr_t>(userData));
    r->rows.push_back(Bytes(rowData, rowData + r->bytes));
    return 1;
}

struct LoadCall {
    FilterEntry load = nullptr;
    void *record = nullptr;
    FltStatus status = 0;
};

void runLoad(void *context)
{
    LoadCall *c = static_cast<LoadCall *>(context);
    c->status = c->load(c->record);
}

// The rows xwdflt.dll delivers for `file`, the first `rowBytes` of each.
Rows loadThroughDll(FilterEntry load, const std::string &path, uint32_t rowBytes, uint32_t skew, FltStatus *status)
{
    Rows rows;
    rows.bytes = rowBytes;
    uint8_t bitmap[0x40] = {};
    uint8_t request[0x60] = {};
    recSetU32(request, LOADREQ_FILE_NAME, (uint32_t)(uintptr_t)path.c_str());
    recSetU32(request, LOADREQ_BITMAP, (uint32_t)(uintptr_t)bitmap);
    recSetU32(request, LOADREQ_ROW_CALLBACK, (uint32_t)(uintptr_t)&takeRow);
    recSetU32(request, LOADREQ_USER_DATA, (uint32_t)(uintptr_t)&rows);
    LoadCall c;
    c.load = load;
    c.record = request;
    callSkewed(runLoad, &c, skew);
    *status = c.status;
    return rows;
}

bool writeFile(const std::string &path, const Bytes &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

std::string besideThisProgram(const char *name)
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, path, MAX_PATH);
    std::string s(path, n);
    return s.substr(0, s.find_last_of("\\/") + 1) + name;
}

void checkDll()
{
    HMODULE dll = LoadLibraryA(besideThisProgram("xwdflt.dll").c_str());
    check(dll != NULL, "xwdflt.dll loads");
    if (dll == NULL)
        return;
    FilterEntry load = (FilterEntry)(void *)GetProcAddress(dll, MAKEINTRESOURCEA(101));
    check(load != nullptr, "xwdflt.dll has fltLoad at ordinal 101");
    if (load == nullptr)
        return;
    char dir[MAX_PATH];
    DWORD n = GetTempPathA(MAX_PATH, dir);
    std::string temp(dir, n);
    std::string xyPath = temp + "xwdflt_vector_xy.xwd", zPath = temp + "xwdflt_vector_z.xwd";
    std::mt19937 rng(31);
    for (uint32_t depth : {8u, 16u, 24u, 30u}) {
        for (bool lsbFirst : {true, false}) {
            for (uint32_t width : {1u, 65u, 4096u, 4099u}) {
                xt::Pictures p = xt::picturesOf(depth, width, 3, lsbFirst, rng);
                check(writeFile(xyPath, p.xy) && writeFile(zPath, p.z), "the dumps are written to " + temp);
                uint32_t rowBytes = depth <= 8 ? width : 4 * width;
                for (uint32_t skew : kSkews) {
                    FltStatus xyStatus, zStatus;
                    Rows xy = loadThroughDll(load, xyPath, rowBytes, skew, &xyStatus);
                    Rows z = loadThroughDll(load, zPath, rowBytes, skew, &zStatus);
                    check(xyStatus == FLT_SUCCESS && zStatus == FLT_SUCCESS && xy.rows.size() == 3 &&
                              xy.rows == z.rows,
                          "xwdflt.dll: XYPixmap of depth " + std::to_string(depth) +
                              (lsbFirst ? " LSBFirst" : " MSBFirst") + ", width " + std::to_string(width) +
                              ", stack skewed by " + std::to_string(skew) + ", gives its ZPixmap's rows");
                }
            }
        }
    }
    DeleteFileA(xyPath.c_str());
    DeleteFileA(zPath.c_str());
}

}  // namespace

int main()
{
    VectorUnit unit = xwdVectorUnit();
    std::printf("vector unit: %s\n", unit == VECTOR_AVX2_GFNI ? "AVX2 and GFNI"
                                     : unit == VECTOR_AVX2    ? "AVX2"
                                     : unit == VECTOR_SSE2    ? "SSE2"
                                                              : "none");
    check(unit >= VECTOR_SSE2, "the module finds SSE2 on this processor (loads take a vector path)");
    for (VectorUnit u : {VECTOR_SSE2, VECTOR_AVX2, VECTOR_AVX2_GFNI})
        if (unit >= u)
            checkMerges(u);
    checkDll();
    std::printf("%u checks, %u failed\n", gChecks, gFailed);
    return gFailed == 0 ? 0 : 1;
}
