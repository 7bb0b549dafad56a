// The Windows build's vector code, run under wine (e2e_windows_vector_paths
// from the Linux tree). This program links the module's objects as
// xwdflt.dll is built from them, and loads xwdflt.dll beside it:
// - the module's question (cpuid) finds SSE2 here (AVX2 too, where the
//   processor and the system have it), so loads take a vector path;
// - every SSE2, AVX2 and GFNI merge gives what its scalar twin gives, called with
//   the stack 0, 4, 8 and 12 bytes off a 16-byte boundary: hosts on 32-bit
//   Windows keep it aligned to 4 bytes only, and a vector spilled to an
//   aligned slot of a misaligned frame faults;
// - the DirectColor converters the AVX-512 unit takes give what the scalar
//   ones give, entered so (where the processor has AVX-512 with VBMI);
// - xwdflt.dll itself, entered so, decodes XYPixmap dumps (the merge) to
//   the rows it gives for their ZPixmap dumps (no merge), and DirectColor
//   dumps to the colours of their colour maps.
// Prints each failure and "N checks, M failed"; exit status 1 on a failure.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "module/records/requests.h"
#include "module/reader/convert/direct_color.h"
#include "module/reader/merge/merge_planes.h"
#include "module/reader/convert/pixel_converters.h"
#include "module/reader/convert/pixel_tables.h"
#include "module/reader/convert/vector_unit.h"
#include "tests/unit/xy_pictures.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t gChecks = 0, gFailed = 0;

// Counts the result and prints only failures. A failed check does not end the run, so a caller
// that cannot go on must return by itself.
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
    // The "m" operands may be addressed from esp, so all three go into registers first. From esp
    // 0x1000 and skew 4 the steps give 0xFFC, 0xFF0 and, with the argument pushed, 0xFEC: 4 below
    // the boundary 0xFF0. The 12 bytes and the argument's 4 make 16, so only the skew changes the
    // alignment. esi keeps the old esp because a called function preserves it, and restoring from
    // it also drops the argument. eax, ecx and edx may be changed by the call.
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

// The four places within 16 bytes that a stack aligned to 4 bytes can have.
const uint32_t kSkews[] = {0, 4, 8, 12};

// ---- the merges ---------------------------------------------------------------

struct MergeCall {
    // runMerge calls `wide` when it is set and then ignores `narrow`; the 16-bit mergers go
    // through `wide` too.
    PlaneMerger narrow = nullptr;
    WidePlaneMerger wide = nullptr;
    // `rowLength` is the bytes of one plane's row, `mergedLength` those of the output. Only the
    // narrow merger is given `mergedLength`; the wide one gets the width in pixels.
    uint32_t planes = 0, width = 0, rowLength = 0, mergedLength = 0;
    const uint8_t *const *rows = nullptr;
    uint8_t *out = nullptr;
    FltStatus status = 0;
};

// Takes its arguments from a MergeCall because callSkewed passes one pointer, and leaves the
// result in `status` because callSkewed returns nothing.
void runMerge(void *context)
{
    MergeCall *c = static_cast<MergeCall *>(context);
    c->status = c->wide ? c->wide(c->planes, c->out, c->width, c->rows, c->rowLength)
                        : c->narrow((uint8_t)c->planes, c->out, (int32_t)c->mergedLength, c->rows,
                                    (int32_t)c->rowLength);
}

const char *unitName(VectorUnit unit)
{
    return unit == VECTOR_AVX512_VBMI ? "AVX-512 and VBMI"
           : unit == VECTOR_AVX2_GFNI ? "AVX2 and GFNI"
           : unit == VECTOR_AVX2      ? "AVX2"
           : unit == VECTOR_SSE2      ? "SSE2"
                                      : "none";
}

// Merges random planes with the scalar code, called plainly, then with the code of `unit` at each
// skew, and requires equal bytes. 8 planes take the narrow merger, more take the wide one, and 12
// and 16 planes go through the 16-bit merger as well.
void checkMerges(VectorUnit unit)
{
    // The fixed seed gives each unit the same planes and makes a failure repeatable.
    std::mt19937 rng(30);
    const char *name = unitName(unit);
    for (bool lsbFirst : {true, false}) {
        for (uint32_t planes : {8u, 12u, 16u, 24u, 30u, 32u}) {
            // 63, 64 and 65 lie around a plane row of 8 whole bytes; 4099 leaves 3 pixels over
            // after 4096.
            for (uint32_t width : {1u, 63u, 64u, 65u, 200u, 4096u, 4099u}) {
                uint32_t rowLength = xt::paddedBytes(width);
                // Padding bits are random like the rest. `table` points into these vectors, so
                // they must not be resized once it is filled.
                std::vector<Bytes> rows(planes, Bytes(rowLength));
                std::vector<const uint8_t *> table;
                for (Bytes &r : rows) {
                    for (uint8_t &b : r)
                        b = (uint8_t)rng();
                    table.push_back(r.data());
                }
                bool wide = planes > 8;
                // For 65 pixels, 8 planes make 520 bits, padded to 68 bytes, while 12 planes take
                // 4 bytes a pixel, 260 in all.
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
                    // `want` started as zeros and this starts as 0x5A, so a byte the vector code
                    // leaves unwritten shows up unless its right value is 0x5A.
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
                // Values lie low byte first: 0x0ABC is stored as BC 0A 00 00, and its first two
                // bytes are the 16-bit result.
                for (uint32_t x = 0; x < width; x++)
                    wantShort.insert(wantShort.end(), {want[4 * x], want[4 * x + 1]});
                for (uint32_t skew : kSkews) {
                    Bytes got(2 * width, 0x5A);
                    c.out = got.data();
                    // Set as `wide`, so runMerge takes that branch; `out` now has room for only 2
                    // bytes a pixel.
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

// ---- the DirectColor converters -----------------------------------------------

struct ConvertCall {
    RowConverter convert = nullptr;
    const PixelFormat *format = nullptr;
    const uint8_t *in = nullptr;
    uint8_t *out = nullptr;
    uint32_t width = 0;
};

void runConvert(void *context)
{
    ConvertCall *c = static_cast<ConvertCall *>(context);
    c->convert(c->in, c->out, c->width, *c->format);
}

// The converter and tables a load would choose for `unit`.
struct Converter {
    // After chooseConverter, `format.tables` may point at `tables` in this same object, so a
    // Converter must stay where it is and not be copied.
    PixelFormat format{};
    Bytes tableBlock;
    PixelTables tables{};
    RowConverter convert = nullptr;
};

// Works in two steps: the converter is chosen from a format without tables, and the choice then
// says which kind of tables to build. `lookups` is kept by address in the format and must outlive
// `c`.
void chooseConverter(Converter &c, uint32_t bpp, uint32_t order, const PixelMasks &m, const ColorMapLookups *lookups,
                     VectorUnit unit)
{
    c.format = PixelFormat{bpp, order, 0u, m, true, lookups, unit, nullptr};
    const Bgr0Choice choice = chooseBgr0Converter(c.format);
    const PixelTableKind kind = choice.tables;
    c.tableBlock.assign(pixelTableBytes(kind, m), 0);
    if (kind != PIXEL_TABLES_NONE) {
        buildPixelTables(kind, m, lookups, c.tableBlock.data(), &c.tables);
        // Stays null when the chosen converter needs no tables.
        c.format.tables = &c.tables;
    }
    c.convert = choice.convert;
}

// Converts the same random pixels with the scalar converter and with that of `unit` at each skew,
// for several mask layouts and both byte orders. Converters return no status, so the output bytes
// alone decide.
void checkDirectColorConverters(VectorUnit unit)
{
    std::mt19937 rng(32);
    struct Masks {
        uint32_t red, green, blue, bpp;
    };
    // The third and fourth layouts have red in the low bits, the others blue; the last two have
    // pixels of 3 and 2 bytes.
    const Masks cases[] = {{0xFF0000, 0xFF00, 0xFF, 32},      {0x3FF00000, 0xFFC00, 0x3FF, 32},
                           {0x3FF, 0xFFC00, 0x3FF00000, 32},  {0xFF, 0xFF00, 0xFF0000, 24},
                           {0xF800, 0x07E0, 0x001F, 16}};
    for (const Masks &mc : cases) {
        PixelMasks m = makePixelMasks(mc.red, mc.green, mc.blue);
        // 1024 entries, 12 bytes each in the map, give each value of a 10-bit field an entry of
        // its own.
        const uint32_t ncolors = 1024;
        Bytes map(12 * ncolors), lookupBlock(colorMapLookupBytes(ncolors, m));
        for (uint8_t &b : map)
            b = (uint8_t)rng();
        ColorMapLookups lookups;
        buildColorMapLookups(map.data(), ncolors, m, lookupBlock.data(), &lookups);
        for (uint32_t order : {0u, 1u}) {
            Converter scalar, vector;
            chooseConverter(scalar, mc.bpp, order, m, &lookups, VECTOR_NONE);
            chooseConverter(vector, mc.bpp, order, m, &lookups, unit);
            for (uint32_t width : {1u, 15u, 67u, 4099u}) {
                // The input is exactly as long as the pixels, 45 bytes for 15 pixels of 24 bits.
                // The output has 8 bytes more than its 60, filled with 0x5A in `want` and `got`
                // alike, so a vector store past the last pixel makes them differ.
                Bytes in((size_t)width * mc.bpp / 8), want(4 * width + 8, 0x5A);
                for (uint8_t &b : in)
                    b = (uint8_t)rng();
                ConvertCall c;
                c.in = in.data(), c.width = width;
                c.convert = scalar.convert, c.format = &scalar.format, c.out = want.data();
                runConvert(&c);
                for (uint32_t skew : kSkews) {
                    Bytes got(4 * width + 8, 0x5A);
                    c.convert = vector.convert, c.format = &vector.format, c.out = got.data();
                    callSkewed(runConvert, &c, skew);
                    check(got == want, std::string(unitName(unit)) + " DirectColor converter, " +
                                           std::to_string(mc.bpp) + " bits, red mask " + std::to_string(mc.red) +
                                           (order ? ", MSBFirst" : ", LSBFirst") + ", width " +
                                           std::to_string(width) + ", stack skewed by " + std::to_string(skew));
                }
            }
        }
    }
}

// ---- xwdflt.dll -----------------------------------------------------------------

typedef FltStatus(XWDCALL *FilterEntry)(void *request);

// `bytes` must be set before the load: takeRow copies that many from each row it is handed, so
// anything after them is not compared.
struct Rows {
    std::vector<Bytes> rows;
    uint32_t bytes = 0;
};

int32_t XWDCALL takeRow(uint32_t, void *, const uint8_t *rowData, uint32_t, uint32_t, uint32_t, uint32_t userData)
{
    // The address loadThroughDll put in the record comes back as a 32-bit number, which holds a
    // whole pointer only in a 32-bit program.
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
    // The record carries the addresses of `rows`, `bitmap` and the path's characters as 32-bit
    // numbers, so all of them must live until the load returns.
    Rows rows;
    rows.bytes = rowBytes;
    uint8_t bitmap[0x40] = {};
    uint8_t request[LOADREQ_RECORD_BYTES] = {};
    recSetU32(request, LOADREQ_FILE_NAME, (uint32_t)(uintptr_t)path.c_str());
    recSetU32(request, LOADREQ_BITMAP, (uint32_t)(uintptr_t)bitmap);
    recSetU32(request, LOADREQ_ROW_CALLBACK, (uint32_t)(uintptr_t)&takeRow);
    recSetU32(request, LOADREQ_USER_DATA, (uint32_t)(uintptr_t)&rows);
    LoadCall c;
    c.load = load;
    c.record = request;
    // Only the module's entry is called with the skewed stack; the record is filled in beforehand.
    callSkewed(runLoad, &c, skew);
    *status = c.status;
    return rows;
}

bool writeFile(const std::string &path, const Bytes &bytes)
{
    // Binary mode, as text mode on Windows would write each 0x0A byte as two bytes.
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the condition so that the file is closed after a short write too; its
    // own failure counts because buffered bytes may be written only then.
    return std::fclose(f) == 0 && ok;
}

std::string besideThisProgram(const char *name)
{
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(NULL, path, MAX_PATH);
    std::string s(path, n);
    // Keeps the directory with its separator. Without a separator find_last_of gives npos, npos +
    // 1 wraps to 0, and the bare name is returned.
    return s.substr(0, s.find_last_of("\\/") + 1) + name;
}

// Tests the module through its exported entry, with dumps written to temporary files. Returning
// early still fails the run, as the check before each return has been counted.
void checkDll()
{
    HMODULE dll = LoadLibraryA(besideThisProgram("xwdflt.dll").c_str());
    check(dll != NULL, "xwdflt.dll loads");
    if (dll == NULL)
        return;
    // MAKEINTRESOURCEA passes the ordinal in place of a name.
    FilterEntry load = (FilterEntry)(void *)GetProcAddress(dll, MAKEINTRESOURCEA(101));
    check(load != nullptr, "xwdflt.dll has fltLoad at ordinal 101");
    if (load == nullptr)
        return;
    char dir[MAX_PATH];
    DWORD n = GetTempPathA(MAX_PATH, dir);
    // GetTempPathA ends the path with a backslash, so file names can be appended directly.
    std::string temp(dir, n);
    std::string xyPath = temp + "xwdflt_vector_xy.xwd", zPath = temp + "xwdflt_vector_z.xwd";
    std::mt19937 rng(31);
    for (uint32_t depth : {8u, 16u, 24u, 30u}) {
        for (bool lsbFirst : {true, false}) {
            for (uint32_t width : {1u, 65u, 4096u, 4099u}) {
                xt::Pictures p = xt::picturesOf(depth, width, 3, lsbFirst, rng);
                check(writeFile(xyPath, p.xy) && writeFile(zPath, p.z), "the dumps are written to " + temp);
                // Rows reach the callback with 1 byte a pixel up to depth 8 and 4 above: 65 pixels
                // of depth 16 are compared over 260 bytes, though the Z dump stores 2 bytes each.
                uint32_t rowBytes = depth <= 8 ? width : 4 * width;
                for (uint32_t skew : kSkews) {
                    FltStatus xyStatus, zStatus;
                    Rows xy = loadThroughDll(load, xyPath, rowBytes, skew, &xyStatus);
                    Rows z = loadThroughDll(load, zPath, rowBytes, skew, &zStatus);
                    // The count of 3 is needed because two loads that delivered no rows would also
                    // compare equal.
                    check(xyStatus == FLT_SUCCESS && zStatus == FLT_SUCCESS && xy.rows.size() == 3 &&
                              xy.rows == z.rows,
                          "xwdflt.dll: XYPixmap of depth " + std::to_string(depth) +
                              (lsbFirst ? " LSBFirst" : " MSBFirst") + ", width " + std::to_string(width) +
                              ", stack skewed by " + std::to_string(skew) + ", gives its ZPixmap's rows");
                }
            }
        }
    }
    // DirectColor Z dumps of depth 24 and 30 (blue in the low bits), each
    // pixel's channels looked up in a random colour map.
    for (uint32_t depth : {24u, 30u}) {
        // Depth 24 gives 8-bit fields and 256 colours, depth 30 gives 10-bit fields and 1024, so
        // each field value has an entry in the map.
        const uint32_t width = 4099, height = 3, field = depth / 3, ncolors = 1u << field;
        xt::X11File f = xt::x11ZPixmap(depth, 32, width, height);
        f[X11_VISUAL_CLASS] = 5; // DirectColor
        f[X11_BLUE_MASK] = ncolors - 1;
        f[X11_GREEN_MASK] = (ncolors - 1) << field;
        f[X11_RED_MASK] = (ncolors - 1) << (2 * field);
        f[X11_BITS_PER_RGB] = field;
        f[X11_COLORMAP_ENTRIES] = ncolors;
        for (uint32_t i = 0; i < ncolors; i++)
            f.colors.push_back({(uint16_t)rng(), (uint16_t)rng(), (uint16_t)rng()});
        Rows want;
        for (uint32_t y = 0; y < height; y++) {
            Bytes row;
            for (uint32_t x = 0; x < width; x++) {
                // Pixels are made and stored row by row while the expected colours are worked out
                // beside them; 32-bit pixels need no padding at the end of a row.
                uint32_t p = (uint32_t)rng() & ((1u << depth) - 1u);
                xt::putBe32(f.data, p);
                // At depth 24, pixel 0x123456 takes blue from entry 0x56, green from 0x34 and red
                // from 0x12. Red needs no mask, as `p` has no bits above the depth.
                const xt::Rgb16 &b = f.colors[p & (ncolors - 1)], &g = f.colors[(p >> field) & (ncolors - 1)];
                const xt::Rgb16 &r = f.colors[p >> (2 * field)];
                // Of each 16-bit intensity the high byte is kept, 0xABCD becoming 0xAB, in the
                // order blue, green, red, 0.
                row.insert(row.end(), {(uint8_t)(b.blue >> 8), (uint8_t)(g.green >> 8), (uint8_t)(r.red >> 8), 0});
            }
            want.rows.push_back(row);
        }
        check(writeFile(zPath, f.bytes()), "the dump is written to " + temp);
        for (uint32_t skew : kSkews) {
            FltStatus status;
            Rows got = loadThroughDll(load, zPath, 4 * width, skew, &status);
            check(status == FLT_SUCCESS && got.rows == want.rows,
                  "xwdflt.dll: DirectColor of depth " + std::to_string(depth) + ", stack skewed by " +
                      std::to_string(skew) + ", gives the colours of its colour map");
        }
    }
    DeleteFileA(xyPath.c_str());
    DeleteFileA(zPath.c_str());
}

}  // namespace

// Exits with 1 if any check failed. The comparisons with >= rely on the units being ordered so
// that a higher one includes those below: a processor with AVX2 but no GFNI runs the SSE2 and AVX2
// merges. The module itself is tested whatever unit was found.
int main()
{
    VectorUnit unit = xwdVectorUnit();
    std::printf("vector unit: %s\n", unitName(unit));
    check(unit >= VECTOR_SSE2, "the module finds SSE2 on this processor (loads take a vector path)");
    for (VectorUnit u : {VECTOR_SSE2, VECTOR_AVX2, VECTOR_AVX2_GFNI})
        if (unit >= u)
            checkMerges(u);
    if (unit >= VECTOR_AVX512_VBMI)
        checkDirectColorConverters(VECTOR_AVX512_VBMI);
    checkDll();
    std::printf("%u checks, %u failed\n", gChecks, gFailed);
    return gFailed == 0 ? 0 : 1;
}
