// Whole loads and saves through the module's entry points, over the
// in-memory kernel: rows per second and megabytes of file per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_kernel.h"
#include "dump_maker.h"
#include "module/entry/filter_api.h"
#include "module/writer/writers.h"
#include "module/records/host_record.h"
#include "module/records/requests.h"
#include "module/records/save_request.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Side of a load whose shape gives no width, and of the pictures saved.
const uint32_t kSide = 2048;

// ---- loads ---------------------------------------------------------------

struct Sink {
    // Runs on over the iterations, since one Sink serves a whole run; rows/s is therefore taken
    // from the total.
    uint32_t rows = 0;
    // Adds the first byte of each row, so that the row data is really read; it may wrap, as its
    // value is not checked.
    uint32_t checksum = 0;
};

// The user data comes back as a 32-bit number, so the Sink's address must fit in 32 bits, like the
// other addresses put into the request records.
int32_t XWDCALL takeRow(uint32_t, void *, const uint8_t *rowData, uint32_t, uint32_t, uint32_t, uint32_t userData)
{
    Sink *s = reinterpret_cast<Sink *>(static_cast<uintptr_t>(userData));
    s->rows++;
    s->checksum += rowData[0];
    return 1;
}

// Makes a dump at the first call for a name and returns that one afterwards, without looking at
// `shape` again: shapes that differ must have names that differ. The library may call a benchmark
// function several times while it settles the iteration count, and the picture is then not
// rebuilt.
const Bytes &dumpFor(const std::string &name, const bench::DumpShape &shape)
{
    // Dumps stay in memory until the process ends; the pixels of one 4096 x 4096 dump at 32 bits
    // take 64 MiB.
    static std::map<std::string, Bytes> dumps;
    auto it = dumps.find(name);
    if (it == dumps.end())
        it = dumps.emplace(name, bench::makeDump(shape)).first;
    // Later insertions into a std::map do not move its elements, so the reference stays good, as
    // does the data pointer handed to bkAddFile.
    return it->second;
}

// Builds the request once and repeats fltLoad on it, so that the timed loop holds only the load.
// `shape` is a copy, free to be given its default size here.
void BM_load(benchmark::State &state, bench::DumpShape shape)
{
    if (shape.width == 0)
        shape.width = shape.height = kSide;
    // Both the cache key and the kernel's file name, such as load_4096_24_32_z00_16711680_255.
    // Height, green and ncolors are left out: the shapes registered below are square, and those
    // that differ in the other two also differ in a part that is named. A new shape must keep to
    // this or extend the name.
    std::string name = "load_" + std::to_string(shape.width) + "_" + std::to_string(shape.depth) + "_" + std::to_string(shape.bitsPerPixel) +
                       (shape.xyPixmap ? "_xy" : "_z") + std::to_string(shape.byteOrder) + std::to_string(shape.bitOrder) +
                       "_" + std::to_string(shape.red) + "_" + std::to_string(shape.blue) + (shape.directColor ? "dc" : "");
    const Bytes &file = dumpFor(name, shape);
    // The kernel has 16 file slots and bkAddFile drops a file silently when they are full. There
    // are more load shapes than that, so the files of earlier runs must go first.
    bkReset();
    bkAddFile(name.c_str(), file.data(), (uint32_t)file.size());
    uint8_t bitmap[0x40] = {};
    uint8_t request[LOADREQ_RECORD_BYTES] = {};
    Sink sink;
    // The record keeps the address and not the text, so `name` must stay unchanged until the loop
    // ends.
    recSetU32(request, LOADREQ_FILE_NAME, (uint32_t)(uintptr_t)name.c_str());
    recSetU32(request, LOADREQ_BITMAP, (uint32_t)(uintptr_t)bitmap);
    recSetU32(request, LOADREQ_ROW_CALLBACK, (uint32_t)(uintptr_t)&takeRow);
    recSetU32(request, LOADREQ_USER_DATA, (uint32_t)(uintptr_t)&sink);
    for (auto _ : state) {
        if (fltLoad(request) != FLT_SUCCESS) {
            state.SkipWithError("fltLoad failed");
            // SkipWithError does not leave a range-based loop by itself.
            break;
        }
    }
    benchmark::DoNotOptimize(sink.checksum);
    // bkReset does not clear the block count, so a block leaked by one run is reported by the runs
    // after it too.
    if (bkOpenHandles() != 0 || bkLiveBlocks() != 0)
        state.SkipWithError("a handle or block was not released");
    // Counts the whole file, header and colour map included, and not just the pixels.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)file.size());
    // kIsRate divides by the run's time; sink.rows already covers the iterations, so it is not
    // multiplied by them.
    state.counters["rows/s"] = benchmark::Counter((double)sink.rows, benchmark::Counter::kIsRate);
}

// Whole-pixel shape with width and height left at 0, which BM_load turns into kSide. Only the byte
// order is set; bitOrder stays 0.
bench::DumpShape z(uint32_t depth, uint32_t bpp, uint32_t byteOrder, uint32_t red = 0xFF0000, uint32_t green = 0xFF00,
                  uint32_t blue = 0xFF)
{
    bench::DumpShape s;
    s.depth = depth;
    s.bitsPerPixel = bpp;
    s.byteOrder = byteOrder;
    s.red = red;
    s.green = green;
    s.blue = blue;
    s.ncolors = depth == 1 ? 2 : 256;
    return s;
}

// Bit-plane shape. The 1 passed for bits per pixel serves the file name alone, as that field
// counts for ZPixmap only.
bench::DumpShape xy(uint32_t depth, uint32_t red = 0xFF0000, uint32_t green = 0xFF00, uint32_t blue = 0xFF)
{
    bench::DumpShape s = z(depth, 1, 0, red, green, blue);
    s.xyPixmap = true;
    return s;
}

// The size of the side-by-side screen dumps, for the module's share of
// those figures.
bench::DumpShape screen(bench::DumpShape s)
{
    // A width other than 0 keeps BM_load from putting in kSide.
    s.width = s.height = 4096;
    return s;
}

// Sets both orders, unlike the byteOrder argument of z().
bench::DumpShape msbFirst(bench::DumpShape s)
{
    s.byteOrder = s.bitOrder = 1;
    return s;
}

// One map entry for each value of a component: depth 24 gives 1 << 8 = 256, depth 30 gives 1 << 10
// = 1024. The depth must be set before this is applied.
bench::DumpShape direct(bench::DumpShape s)
{
    s.directColor = true;
    s.ncolors = 1u << (s.depth / 3);
    return s;
}

// Ten bits a component: red in bits 20 to 29, green in 10 to 19, blue in 0 to 9.
const uint32_t kR10 = 0x3FF00000, kG10 = 0xFFC00, kB10 = 0x3FF;

BENCHMARK_CAPTURE(BM_load, screen4096_z24, screen(z(24, 32, 0)))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_load, screen4096_xy24, screen(xy(24)))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_load, screen4096_xy24_msb, screen(msbFirst(xy(24))))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_load, screen4096_xy16_565, screen(xy(16, 0xF800, 0x07E0, 0x1F)))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_load, screen4096_xy8, screen(xy(8)))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_load, screen4096_xy8_msb, screen(msbFirst(xy(8))))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_load, screen4096_z24_msb, screen(z(24, 32, 1)))->Unit(benchmark::kMillisecond);
// The red and blue masks change places. They are part of the file name, which keeps this dump
// apart from screen4096_z24.
BENCHMARK_CAPTURE(BM_load, screen4096_z24_bgr, screen(z(24, 32, 0, 0xFF, 0xFF00, 0xFF0000)))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_load, screen4096_z30, screen(z(30, 32, 0, kR10, kG10, kB10)))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_load, screen4096_z16_565, screen(z(16, 16, 0, 0xF800, 0x07E0, 0x1F)))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_load, screen4096_z15_555, screen(z(15, 16, 0, 0x7C00, 0x03E0, 0x1F)))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_load, screen4096_z24_directcolor, screen(direct(z(24, 32, 0))))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_load, screen4096_z30_directcolor, screen(direct(z(30, 32, 0, kR10, kG10, kB10))))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_load, screen4096_xy24_directcolor, screen(direct(xy(24))))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_load, screen4096_xy30, screen(xy(30, kR10, kG10, kB10)))->Unit(benchmark::kMillisecond);
// From here on the shapes have no size of their own and are loaded at kSide.
BENCHMARK_CAPTURE(BM_load, z24_bgrx_as_stored, z(24, 32, 0))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_load, z24_msb_converted, z(24, 32, 1))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_load, z24_packed24, z(24, 24, 0))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_load, z16_565, z(16, 16, 0, 0xF800, 0x07E0, 0x1F))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_load, z8, z(8, 8, 0))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_load, z1_lsb_bits, z(1, 1, 0))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_load, xy24, xy(24))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_load, xy16_565, xy(16, 0xF800, 0x07E0, 0x1F))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_load, xy8, xy(8))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_load, xy1, xy(1))->Unit(benchmark::kMillisecond);

// ---- saves ---------------------------------------------------------------

// The host side of a save: a bitmap already in the target depth, rows
// copied out of it on request.
struct SaveHost {
    uint8_t bitmap[0x40] = {};
    uint8_t prepared[0x40] = {};
    // The whole picture, the buffer for one row, and the palette block; the callbacks hand out
    // pointers into them, so they must not be resized during a save.
    Bytes pixels, row, palette;
    uint32_t bytesPerLine = 0;
};

// How the callbacks reach the host of the running save. BM_save sets it before the first fltSave,
// and only one save may run at a time.
SaveHost *gHost = nullptr;

// Lends out the host's own storage and allocates nothing, so the time measured is the module's.
int32_t XWDCALL prepare(void *, void **preparedBitmap, int32_t, uint32_t *, void **rowBuffer, uint32_t, uint32_t,
                        uint32_t, void **paletteBlock)
{
    *preparedBitmap = gHost->prepared;
    *rowBuffer = gHost->row.data();
    *paletteBlock = gHost->palette.data();
    return 1;
}

// Nothing to free: what prepare lent belongs to the SaveHost, which lives until BM_save returns.
int32_t XWDCALL release(void *, void **, uint32_t *, void **, void **)
{
    return 1;
}

// Copies one row per call. rowIndex must be below kSide, and rowBuffer must hold bytesPerLine
// bytes, as host.row does.
int32_t XWDCALL fetchRows(void *, void *, void *rowBuffer, uint32_t rowIndex, uint32_t, uint32_t, uint32_t, uint32_t,
                          void *)
{
    std::memcpy(rowBuffer, &gHost->pixels[(size_t)rowIndex * gHost->bytesPerLine], gHost->bytesPerLine);
    return 1;
}

// Sets up a host picture in the depth the format stores and saves it repeatedly under one name, so
// that saves after the first reuse the file's buffer.
void BM_save(benchmark::State &state, int32_t bits, uint32_t format)
{
    SaveHost host;
    gHost = &host;
    // The depth stored may differ from the one asked for; rows and the prepared bitmap follow the
    // stored one.
    int32_t stored = targetBitsOf(*savePlanFor(format), bits);
    // Rows are padded to 32 bits: 2048 pixels take 256 bytes at 1 bit, 2048 at 8 bits and 8192 at
    // 32 bits.
    host.bytesPerLine = ((kSide * (uint32_t)stored + 31) / 32) * 4;
    host.pixels.resize((size_t)host.bytesPerLine * kSide);
    // The product is taken before the shift, so a byte is bits 13 to 20 of it: 0 for i = 0, 187
    // for i = 1. The picture is the same in every run.
    for (size_t i = 0; i < host.pixels.size(); i++)
        host.pixels[i] = (uint8_t)(i * 2654435761u >> 13);
    host.row.resize(host.bytesPerLine);
    // Eight bytes and then 256 entries of four, enough for the largest palette of 8-bit pixels.
    host.palette.assign(8 + 256 * 4, 0x40);
    for (uint8_t *b : {host.bitmap, host.prepared}) {
        recSetU32(b, HOSTBMP_WIDTH, kSide);
        recSetU32(b, HOSTBMP_HEIGHT, kSide);
        recSetU32(b, HOSTBMP_ORIENTATION, 0);
    }
    // A 32-bit save starts from a bitmap described as 24-bit; the prepared one carries the stored
    // depth.
    recSetU32(host.bitmap, HOSTBMP_BITS_PER_PIXEL, (uint32_t)(bits == 32 ? 24 : bits));
    recSetU32(host.bitmap, HOSTBMP_BYTES_PER_LINE, host.bytesPerLine);
    recSetU32(host.prepared, HOSTBMP_BITS_PER_PIXEL, (uint32_t)stored);
    recSetU32(host.prepared, HOSTBMP_BYTES_PER_LINE, host.bytesPerLine);

    static const char name[] = "saved.xwd";
    std::vector<uint8_t> request(SAVEREQ_RECORD_BYTES, 0);
    recSetU32(request.data(), SAVEREQ_FILE_NAME, (uint32_t)(uintptr_t)name);
    recSetU32(request.data(), SAVEREQ_BITMAP, (uint32_t)(uintptr_t)host.bitmap);
    recSetU32(request.data(), SAVEREQ_BITS_PER_PIXEL, (uint32_t)bits);
    recSetU32(request.data(), SAVEREQ_FORMAT, format);
    recSetU32(request.data(), SAVEREQ_PREPARE_CALLBACK, (uint32_t)(uintptr_t)&prepare);
    recSetU32(request.data(), SAVEREQ_RELEASE_CALLBACK, (uint32_t)(uintptr_t)&release);
    recSetU32(request.data(), SAVEREQ_FETCH_ROWS_CALLBACK, (uint32_t)(uintptr_t)&fetchRows);
    bkReset();
    uint32_t fileBytes = 0;
    for (auto _ : state) {
        if (fltSave(request.data()) != FLT_SUCCESS) {
            state.SkipWithError("fltSave failed");
            break;
        }
        // Only the size is wanted; it stays 0 if the first save fails.
        bkFileData(name, &fileBytes);
    }
    // Must come before the bkReset below, which clears the handles and would hide one left open.
    if (bkOpenHandles() != 0 || bkLiveBlocks() != 0)
        state.SkipWithError("a handle or block was not released");
    state.SetBytesProcessed((int64_t)state.iterations() * fileBytes);
    state.counters["rows/s"] =
        benchmark::Counter((double)state.iterations() * kSide, benchmark::Counter::kIsRate);
    // Frees the written file; gHost is cleared because `host` ends with this function.
    bkReset();
    gHost = nullptr;
}

BENCHMARK_CAPTURE(BM_save, x11_32bit, 32, FORMAT_XWD_X11)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_save, x11_8bit, 8, FORMAT_XWD_X11)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_save, x11_1bit, 1, FORMAT_XWD_X11)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_save, x10_8bit, 8, FORMAT_XWD_X10)->Unit(benchmark::kMillisecond);

}  // namespace
