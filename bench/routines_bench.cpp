// Throughput of the row routines, in bytes of stored row per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "module/reader/merge_planes.h"
#include "tests/unit/merge_planes_reference.h"
#include "module/reader/normalize_row.h"
#include "module/reader/palette_builder.h"
#include "module/reader/pixel_converters.h"
#include "module/xwd/header_fields.h"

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

Bytes header11(uint32_t format, uint32_t bpp, uint32_t byteOrder, uint32_t unit, uint32_t bitOrder)
{
    Bytes h(X11_HEADER_BYTES, 0);
    recSetU32(h.data(), X11_PIXMAP_FORMAT, format);
    recSetU32(h.data(), X11_BITS_PER_PIXEL, bpp);
    recSetU32(h.data(), X11_BYTE_ORDER, byteOrder);
    recSetU32(h.data(), X11_BITMAP_UNIT, unit);
    recSetU32(h.data(), X11_BITMAP_BIT_ORDER, bitOrder);
    recSetU32(h.data(), X11_BITMAP_PAD, 32);
    return h;
}

// normalizeZRow, one layout class per argument set: the row is converted
// in place again and again (each pass is its own inverse, or a no-op).
void BM_normalizeZRow(benchmark::State &state, uint32_t format, uint32_t bpp, uint32_t byteOrder, uint32_t unit,
                      uint32_t bitOrder)
{
    uint32_t rowBytes = (kWidth * bpp + 7) / 8;
    Bytes row = randomBytes(rowBytes, 1);
    Bytes h = header11(format, bpp, byteOrder, unit, bitOrder);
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

// The pixel converters: stored bytes in, blue-green-red-0 out.
void BM_pixelsRowToBgr0(benchmark::State &state, uint32_t bpp, uint32_t byteOrder, uint32_t red, uint32_t green,
                        uint32_t blue)
{
    uint32_t rowBytes = kWidth * bpp / 8;
    Bytes in = randomBytes(rowBytes, 2), out(kWidth * 4);
    PixelMasks m = makePixelMasks(red, green, blue);
    for (auto _ : state) {
        pixelsRowToBgr0(in.data(), out.data(), kWidth, bpp, byteOrder, &m);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * rowBytes);
}
BENCHMARK_CAPTURE(BM_pixelsRowToBgr0, p16_565_lsb, 16, 0, 0xF800, 0x07E0, 0x001F);
BENCHMARK_CAPTURE(BM_pixelsRowToBgr0, p16_565_msb, 16, 1, 0xF800, 0x07E0, 0x001F);
BENCHMARK_CAPTURE(BM_pixelsRowToBgr0, p16_555_lsb, 16, 0, 0x7C00, 0x03E0, 0x001F);
BENCHMARK_CAPTURE(BM_pixelsRowToBgr0, p24_888_lsb, 24, 0, 0xFF0000, 0xFF00, 0xFF);
BENCHMARK_CAPTURE(BM_pixelsRowToBgr0, p24_888_msb, 24, 1, 0xFF0000, 0xFF00, 0xFF);
BENCHMARK_CAPTURE(BM_pixelsRowToBgr0, p32_888_msb, 32, 1, 0xFF0000, 0xFF00, 0xFF);
BENCHMARK_CAPTURE(BM_pixelsRowToBgr0, p32_bgr_masks_generic, 32, 0, 0xFF, 0xFF00, 0xFF0000);
BENCHMARK_CAPTURE(BM_pixelsRowToBgr0, p32_10bit_generic, 32, 0, 0x3FF00000, 0xFFC00, 0x3FF);

// Plane merging of one image row; bytes are those of the plane rows read.
void mergeBench(benchmark::State &state, uint32_t planes, bool bitwise)
{
    uint32_t planeRowBytes = kWidth / 8, mergedBytes = ((kWidth * planes + 31) / 32) * 4;
    std::vector<Bytes> rows;
    std::vector<const uint8_t *> table;
    for (uint32_t k = 0; k < planes; k++)
        rows.push_back(randomBytes(planeRowBytes, 10 + k));
    for (const Bytes &r : rows)
        table.push_back(r.data());
    Bytes out(planes <= 8 ? mergedBytes : kWidth * 4);
    for (auto _ : state) {
        if (planes > 8)
            mergePlanesWide(planes, out.data(), kWidth, table.data(), planeRowBytes);
        else if (bitwise)
            mergePlanesBitwise((uint8_t)planes, out.data(), (int32_t)mergedBytes, table.data(), (int32_t)planeRowBytes);
        else
            mergePlanes((uint8_t)planes, out.data(), (int32_t)mergedBytes, table.data(), (int32_t)planeRowBytes);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * planeRowBytes * planes);
}
void BM_mergePlanes(benchmark::State &state) { mergeBench(state, (uint32_t)state.range(0), false); }
void BM_mergePlanesBitwise(benchmark::State &state) { mergeBench(state, (uint32_t)state.range(0), true); }
BENCHMARK(BM_mergePlanes)->Arg(1)->Arg(4)->Arg(8)->Arg(24);
BENCHMARK(BM_mergePlanesBitwise)->Arg(1)->Arg(4)->Arg(8);

// Palette construction from a full colour map, and from the masks of an
// 8-bit TrueColor visual; bytes are those of the colour map.
void BM_buildPaletteX11(benchmark::State &state, uint32_t visual)
{
    Bytes h(X11_HEADER_BYTES, 0);
    recSetU32(h.data(), X11_PIXMAP_FORMAT, Z_PIXMAP);
    recSetU32(h.data(), X11_PIXMAP_DEPTH, 8);
    recSetU32(h.data(), X11_BITS_PER_PIXEL, 8);
    recSetU32(h.data(), X11_VISUAL_CLASS, visual);
    recSetU32(h.data(), X11_NCOLORS, 256);
    if (visual == 4) {
        recSetU32(h.data(), X11_RED_MASK, 0xE0);
        recSetU32(h.data(), X11_GREEN_MASK, 0x1C);
        recSetU32(h.data(), X11_BLUE_MASK, 0x03);
    }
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
    Bytes h(X10_HEADER_BYTES, 0);
    recSetU32(h.data(), X10_DISPLAY_TYPE, 3);
    recSetU32(h.data(), X10_DISPLAY_PLANES, 8);
    recSetU16(h.data(), X10_WINDOW_NCOLORS, 256);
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
