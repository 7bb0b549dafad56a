// Throughput of the row routines, in bytes of stored row per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "merge_planes_before.h"
#include "module/reader/convert/direct_color.h"
#include "module/reader/merge/merge_planes.h"
#include "tests/unit/merge_planes_reference.h"
#include "module/reader/convert/normalize_row.h"
#include "module/reader/drive/palette_builder.h"
#include "module/reader/convert/pixel_converters.h"
#include "module/reader/convert/pixel_tables.h"
#include "module/xwd/header_fields.h"
#include "tests/support/row_calls.h"
#include "tests/support/xwd_file_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

const uint32_t kWidth = 4096;  // pixels per row, as in a 4096 x 4096 screen dump

Bytes randomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (uint8_t &v : b)
        v = (uint8_t)rng();
    return b;
}

// normalizeZRow, one layout class per argument set: the row is converted
// in place again and again (each pass is its own inverse, or a no-op).
void BM_normalizeZRow(benchmark::State &state, uint32_t format, uint32_t bpp, uint32_t byteOrder, uint32_t unit,
                      uint32_t bitOrder)
{
    uint32_t rowBytes = (kWidth * bpp + 7) / 8;
    Bytes row = randomBytes(rowBytes, 1);
    Bytes h = rowLayoutHeader(format, bpp, byteOrder, unit, bitOrder);
    for (auto _ : state) {
        normalizeZRow(row.data(), rowBytes, h.data());
        benchmark::DoNotOptimize(row.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * rowBytes);
}
BENCHMARK_CAPTURE(BM_normalizeZRow, bitmap_lsb_bits, XY_BITMAP, 1, 0, 32, 0);
BENCHMARK_CAPTURE(BM_normalizeZRow, bitmap_unit16_swap_lsb_bits, XY_BITMAP, 1, 1, 16, 0);
BENCHMARK_CAPTURE(BM_normalizeZRow, bitmap_unit32_swap_msb_bits, XY_BITMAP, 1, 0, 32, 1);
BENCHMARK_CAPTURE(BM_normalizeZRow, bitmap_unit32_swap_lsb_bits, XY_BITMAP, 1, 1, 32, 0);
BENCHMARK_CAPTURE(BM_normalizeZRow, nibbles_lsb, Z_PIXMAP, 4, 0, 32, 0);
BENCHMARK_CAPTURE(BM_normalizeZRow, bytes_as_stored, Z_PIXMAP, 8, 0, 32, 0);

// One row of `in` converted by the converter a load chooses for `f`, with
// the tables it builds for it (before the loop), again and again.
void convertRows(benchmark::State &state, PixelFormat f, const Bytes &in)
{
    Bytes out(kWidth * 4);
    const Bgr0Choice choice = chooseBgr0Converter(f);
    const PixelTableKind kind = choice.tables;
    Bytes block(pixelTableBytes(kind, f.masks) + 4);
    PixelTables tables;
    buildPixelTables(kind, f.masks, f.colorMapLookups ? f.lookups : nullptr, block.data(), &tables);
    f.tables = &tables;
    RowConverter convert = choice.convert;
    for (auto _ : state) {
        convert(in.data(), out.data(), kWidth, f);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * in.size());
}

// The pixel converters: stored bytes in, blue-green-red-0 out, each with
// the tables a load builds for it once (built here before the loop), on
// the scalar path and the SSE2 one.
void BM_pixelsRowToBgr0(benchmark::State &state, uint32_t bpp, uint32_t byteOrder, uint32_t red, uint32_t green,
                        uint32_t blue, VectorUnit unit)
{
    if (xwdVectorUnit() < unit) {
        state.SkipWithError("not on this processor");
        return;
    }
    PixelFormat f{bpp, byteOrder, 0u, makePixelMasks(red, green, blue), false, nullptr, unit, nullptr};
    convertRows(state, f, randomBytes(kWidth * bpp / 8, 2));
}
#define CONVERTER_BENCH(name, ...)                                                                                \
    BENCHMARK_CAPTURE(BM_pixelsRowToBgr0, name##_sse2, __VA_ARGS__, VECTOR_SSE2)->Name("BM_pixelsRowToBgr0/" #name "/sse2"); \
    BENCHMARK_CAPTURE(BM_pixelsRowToBgr0, name##_scalar, __VA_ARGS__, VECTOR_NONE)->Name("BM_pixelsRowToBgr0/" #name "/scalar")
CONVERTER_BENCH(p16_565_lsb, 16, 0, 0xF800, 0x07E0, 0x001F);
CONVERTER_BENCH(p16_565_msb, 16, 1, 0xF800, 0x07E0, 0x001F);
CONVERTER_BENCH(p16_555_lsb, 16, 0, 0x7C00, 0x03E0, 0x001F);
CONVERTER_BENCH(p24_888_lsb, 24, 0, 0xFF0000, 0xFF00, 0xFF);
CONVERTER_BENCH(p24_888_msb, 24, 1, 0xFF0000, 0xFF00, 0xFF);
CONVERTER_BENCH(p32_888_msb, 32, 1, 0xFF0000, 0xFF00, 0xFF);
CONVERTER_BENCH(p32_bgr_masks, 32, 0, 0xFF, 0xFF00, 0xFF0000);
CONVERTER_BENCH(p32_10bit, 32, 0, 0x3FF00000, 0xFFC00, 0x3FF);
CONVERTER_BENCH(p32_12_10_10, 32, 0, 0xFFF00000, 0xFFC00, 0x3FF);
CONVERTER_BENCH(p32_3_3_2, 32, 0, 0xE0, 0x1C, 0x3);

// DirectColor pixels through a random colour map of 1024 entries, with the
// tables a load builds for the unit: byte or channel tables on the scalar
// path, lane tables with AVX-512 and VBMI.
void BM_directColorRowToBgr0(benchmark::State &state, uint32_t red, uint32_t green, uint32_t blue, VectorUnit unit)
{
    if (xwdVectorUnit() < unit) {
        state.SkipWithError("not on this processor");
        return;
    }
    const uint32_t ncolors = 1024;
    PixelMasks m = makePixelMasks(red, green, blue);
    Bytes map = randomBytes(12 * ncolors, 3), lookupBlock(colorMapLookupBytes(ncolors, m));
    ColorMapLookups lookups;
    buildColorMapLookups(map.data(), ncolors, m, lookupBlock.data(), &lookups);
    PixelFormat f{32u, 0u, 0u, m, true, &lookups, unit, nullptr};
    convertRows(state, f, randomBytes(kWidth * 4, 4));
}
#define DIRECT_COLOR_BENCH(name, ...)                                                                             \
    BENCHMARK_CAPTURE(BM_directColorRowToBgr0, name##_avx512, __VA_ARGS__, VECTOR_AVX512_VBMI)                   \
        ->Name("BM_pixelsRowToBgr0/" #name "/avx512");                                                           \
    BENCHMARK_CAPTURE(BM_directColorRowToBgr0, name##_scalar, __VA_ARGS__, VECTOR_NONE)                          \
        ->Name("BM_pixelsRowToBgr0/" #name "/scalar")
DIRECT_COLOR_BENCH(directcolor24, 0xFF0000, 0xFF00, 0xFF);
DIRECT_COLOR_BENCH(directcolor30, 0x3FF00000, 0xFFC00, 0x3FF);

// Plane merging of one image row; bytes are those of the plane rows read.
// Each merge the module has (MSBFirst and LSBFirst rows, scalar and SSE2
// code) beside the merge as it was before (bench/merge_planes_before.cpp)
// and the bit-by-bit reference. Before, 8 LSBFirst planes had their bits
// reversed (one pass over every plane row) and were merged as MSBFirst.
enum class MergeCode { Scalar, Sse2, Avx2, Gfni, Before, Bitwise };

void mergeBench(benchmark::State &state, uint32_t planes, bool lsbFirst, MergeCode code)
{
    uint32_t planeRowBytes = kWidth / 8, mergedBytes = ((kWidth * planes + 31) / 32) * 4;
    std::vector<Bytes> rows;
    std::vector<uint8_t *> table;
    for (uint32_t k = 0; k < planes; k++)
        rows.push_back(randomBytes(planeRowBytes, 10 + k));
    for (Bytes &r : rows)
        table.push_back(r.data());
    const uint8_t *const *t = table.data();
    Bytes out(planes <= 8 ? mergedBytes : kWidth * 4);
    Bytes h = rowLayoutHeader(XY_PIXMAP, 1, 0, 32, 0);
    VectorUnit unit = code == MergeCode::Gfni   ? VECTOR_AVX2_GFNI
                      : code == MergeCode::Avx2 ? VECTOR_AVX2
                      : code == MergeCode::Sse2 ? VECTOR_SSE2
                                                : VECTOR_NONE;
    if (xwdVectorUnit() < unit) {
        state.SkipWithError("not on this processor");
        return;
    }
    PlaneMerger narrow = choosePlaneMerger(lsbFirst, unit);
    WidePlaneMerger wide = chooseWidePlaneMerger(lsbFirst, unit);
    for (auto _ : state) {
        if (code == MergeCode::Bitwise) {
            mergePlanesBitwise((uint8_t)planes, out.data(), (int32_t)mergedBytes, t, (int32_t)planeRowBytes);
        } else if (code == MergeCode::Before) {
            if (planes > 8) {
                (lsbFirst ? before::mergePlanesWideLsbFirst : before::mergePlanesWide)(planes, out.data(), kWidth, t,
                                                                                      planeRowBytes);
            } else {
                if (lsbFirst)
                    for (uint8_t *r : table)
                        normalizeBitmapRow(r, planeRowBytes, h.data());
                before::mergePlanes((uint8_t)planes, out.data(), (int32_t)mergedBytes, t, (int32_t)planeRowBytes);
            }
        } else if (planes > 8) {
            wide(planes, out.data(), kWidth, t, planeRowBytes);
        } else {
            narrow((uint8_t)planes, out.data(), (int32_t)mergedBytes, t, (int32_t)planeRowBytes);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * planeRowBytes * planes);
}
#define MERGE_BENCH(planes, order, lsb)                                                                    \
    BENCHMARK_CAPTURE(mergeBench, planes##_##order##_gfni, planes, lsb, MergeCode::Gfni)->Name(            \
        "BM_mergePlanes/" #planes "/" #order "/gfni");                                                      \
    BENCHMARK_CAPTURE(mergeBench, planes##_##order##_avx2, planes, lsb, MergeCode::Avx2)->Name(            \
        "BM_mergePlanes/" #planes "/" #order "/avx2");                                                      \
    BENCHMARK_CAPTURE(mergeBench, planes##_##order##_sse2, planes, lsb, MergeCode::Sse2)->Name(            \
        "BM_mergePlanes/" #planes "/" #order "/sse2");                                                      \
    BENCHMARK_CAPTURE(mergeBench, planes##_##order##_scalar, planes, lsb, MergeCode::Scalar)->Name(        \
        "BM_mergePlanes/" #planes "/" #order "/scalar");                                                    \
    BENCHMARK_CAPTURE(mergeBench, planes##_##order##_before, planes, lsb, MergeCode::Before)->Name(        \
        "BM_mergePlanes/" #planes "/" #order "/before")
MERGE_BENCH(8, lsb, true);
MERGE_BENCH(8, msb, false);
MERGE_BENCH(16, lsb, true);
MERGE_BENCH(16, msb, false);
MERGE_BENCH(24, lsb, true);
MERGE_BENCH(24, msb, false);
BENCHMARK_CAPTURE(mergeBench, 1_msb, 1, false, MergeCode::Scalar)->Name("BM_mergePlanes/1/msb/scalar");
BENCHMARK_CAPTURE(mergeBench, 4_msb, 4, false, MergeCode::Scalar)->Name("BM_mergePlanes/4/msb/scalar");
BENCHMARK_CAPTURE(mergeBench, 8_bitwise, 8, false, MergeCode::Bitwise)->Name("BM_mergePlanesBitwise/8");

// Palette construction from a full colour map, and from the masks of an
// 8-bit TrueColor visual; bytes are those of the colour map.
void BM_buildPaletteX11(benchmark::State &state, uint32_t visual)
{
    xt::X11File f;
    f[X11_PIXMAP_FORMAT] = Z_PIXMAP;
    f[X11_PIXMAP_DEPTH] = 8;
    f[X11_BITS_PER_PIXEL] = 8;
    f[X11_VISUAL_CLASS] = visual;
    f[X11_NCOLORS] = 256;
    if (visual == 4) {
        f[X11_RED_MASK] = 0xE0;
        f[X11_GREEN_MASK] = 0x1C;
        f[X11_BLUE_MASK] = 0x03;
    }
    Bytes h = f.hostHeader();
    Bytes map = randomBytes(256 * 12, 3);
    for (auto _ : state) {
        KrnPalette palette;
        uint32_t count;
        benchmark::DoNotOptimize(buildPaletteX11(h.data(), map.data(), &palette, &count));
        benchmark::DoNotOptimize(palette);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * 256 * 12);
}
BENCHMARK_CAPTURE(BM_buildPaletteX11, pseudocolor_map256, 3);
BENCHMARK_CAPTURE(BM_buildPaletteX11, truecolor8_masks, 4);

void BM_buildPaletteX10(benchmark::State &state)
{
    xt::X10File f;
    f[X10_DISPLAY_TYPE] = 3;
    f[X10_DISPLAY_PLANES] = 8;
    f.short16(X10_WINDOW_NCOLORS) = 256;
    Bytes h = f.hostHeader();
    Bytes map = randomBytes(256 * 8, 4);
    for (auto _ : state) {
        KrnPalette palette;
        uint32_t count;
        benchmark::DoNotOptimize(buildPaletteX10(h.data(), map.data(), &palette, &count));
        benchmark::DoNotOptimize(palette);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * 256 * 8);
}
BENCHMARK(BM_buildPaletteX10);

}  // namespace
