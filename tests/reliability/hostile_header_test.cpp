// Headers built to hurt: every field of six small valid files (X11
// ZPixmap 8 and 32 bits, XYPixmap, XYBitmap, X10 Z and XY) set in turn to
// values at the edges of its range. Whatever the value, a load ends with a
// clear status, holds nothing afterwards, asks the kernel for no block
// whose size wrapped around 32 bits, and succeeds only by reading its rows
// from where the header puts them, inside the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "module/records/status.h"
#include "load_harness.h"
#include "test_kernel.h"
#include "module/xwd/header_fields.h"
#include "sample_files.h"

namespace {

using rel::Bytes;

enum class Base { Z8, Z32, XY4, Bitmap, X10Z, X10XY };

const char *baseName(Base b)
{
    switch (b) {
    case Base::Z8: return "x11_z8";
    case Base::Z32: return "x11_z32";
    case Base::XY4: return "x11_xy4";
    case Base::Bitmap: return "x11_xybitmap";
    case Base::X10Z: return "x10_z8";
    default: return "x10_xy4";
    }
}

bool isX10(Base b) { return b == Base::X10Z || b == Base::X10XY; }

xt::X11File x11Of(Base b)
{
    switch (b) {
    case Base::Z8: return rel::x11ZPixmap8();
    case Base::Z32: return rel::x11ZPixmap32();
    case Base::XY4: return rel::x11XYPixmap4();
    default: return rel::x11XYBitmap();
    }
}

xt::X10File x10Of(Base b) { return b == Base::X10Z ? rel::x10ZFormat8() : rel::x10XYFormat4(); }

// One header field and its value; X10 fields from byte 28 on are 16 bits.
struct Mutation {
    uint32_t offset;
    uint32_t value;
};

// A file of `base` with the mutations applied, and the sizes the module
// may ask of the kernel for it, computed exactly in 64 bits.
struct Hostile {
    Bytes file;
    std::set<uint64_t> allowedAllocs;
    uint64_t dataOffset = 0;
    uint64_t headerSize = 0;
    uint32_t height = 0;
};

uint64_t padded(uint64_t width, uint64_t bits) { return ((width * bits + 31u) >> 5) * 4u; }

// From the lowest set bit of a mask to its highest.
uint64_t fieldBits(uint64_t mask)
{
    if (mask == 0)
        return 0;
    uint64_t low = 0, high = 31;
    while (!((mask >> low) & 1u))
        low++;
    while (!((mask >> high) & 1u))
        high--;
    return high - low + 1;
}

// The converters' tables (reader/convert/pixel_tables.h): 4 x 256 words for the
// bytes of a pixel, or a word per value of each field up to 10 bits wide.
std::set<uint64_t> tableBlocks(uint64_t red, uint64_t green, uint64_t blue)
{
    std::set<uint64_t> sizes = {4u * 256u * 4u};
    uint64_t r = fieldBits(red), g = fieldBits(green), b = fieldBits(blue);
    if (r <= 10 && g <= 10 && b <= 10)
        sizes.insert(4u * ((1u << r) + (1u << g) + (1u << b)));
    return sizes;
}

Hostile build(Base base, const std::vector<Mutation> &mutations)
{
    Hostile h;
    if (!isX10(base)) {
        xt::X11File f = x11Of(base);
        for (const Mutation &m : mutations)
            f[m.offset] = m.value;
        h.file = f.bytes();
        uint64_t w = f[X11_PIXMAP_WIDTH], depth = f[X11_PIXMAP_DEPTH], bpl = f[X11_BYTES_PER_LINE];
        uint64_t ncolors = f[X11_NCOLORS], bpp = f[X11_BITS_PER_PIXEL];
        uint64_t announced = depth <= 8 ? depth : 32;
        uint64_t hostRow = padded(w, announced);
        // The probe may take a damaged header for the other variant.
        h.allowedAllocs = {X11_HEADER_BYTES, X10_HEADER_BYTES, 12, 12 * ncolors, bpl, hostRow, std::max(bpl, hostRow), padded(w, bpp),
                           depth * sizeof(void *)};
        for (uint64_t size : tableBlocks(f[X11_RED_MASK], f[X11_GREEN_MASK], f[X11_BLUE_MASK]))
            h.allowedAllocs.insert(size);
        h.headerSize = f[X11_HEADER_SIZE];
        h.dataOffset = h.headerSize + 12 * ncolors;
        h.height = f[X11_PIXMAP_HEIGHT];
    } else {
        xt::X10File f = x10Of(base);
        for (const Mutation &m : mutations) {
            if (m.offset < 28)
                f[m.offset] = m.value;
            else
                f.short16(m.offset) = (uint16_t)m.value;
        }
        h.file = f.bytes();
        uint64_t w = f[X10_PIXMAP_WIDTH], planes = f[X10_DISPLAY_PLANES];
        uint64_t ncolors = f.short16(X10_WINDOW_NCOLORS);
        h.allowedAllocs = {X10_HEADER_BYTES, X11_HEADER_BYTES, 8, 8 * ncolors, padded(w, planes), padded(w, 1), planes * sizeof(void *)};
        h.headerSize = f[X10_HEADER_SIZE];
        h.dataOffset = h.headerSize + 8 * ncolors;
        h.height = f[X10_PIXMAP_HEIGHT];
    }
    return h;
}

// The bound on all blocks a load obtains (summed, not only at once).
constexpr uint64_t kBlockBytesPerFileByte = 16;
constexpr uint64_t kBlockBytesFixed = 4096;

struct Result {
    tk::LoadOutcome out;
    std::vector<std::string> faults;  // what went wrong besides the status
};

// Loads the file and checks what holds for every hostile input.
Result loadHostile(const Hostile &h)
{
    Result r;
    tk::kernel().reset();
    tk::kernel().addFile("hostile.xwd", h.file);
    tk::LoadOptions options;
    options.arm = [] { tk::kernel().clearCounts(); };
    r.out = tk::runLoad("hostile.xwd", options);
    if (!tk::kernel().clean())
        r.faults.push_back("kernel not clean: " + tk::kernel().report());
    if (!r.out.protocolErrors.empty())
        r.faults.push_back("row protocol: " + r.out.protocolErrors.front());
    uint64_t obtained = 0;
    for (uint32_t size : tk::kernel().allocSizes()) {
        if (!h.allowedAllocs.count(size))
            r.faults.push_back("krnAlloc(" + std::to_string(size) + "): not a size this header asks for (wrapped?)");
        obtained += size;
    }
    // Whatever the header says, the blocks are bounded by what the file
    // holds: a row the decoder reads is in the file before it is obtained.
    if (obtained > kBlockBytesPerFileByte * h.file.size() + kBlockBytesFixed)
        r.faults.push_back("obtained " + std::to_string(obtained) + " bytes for a file of " +
                           std::to_string(h.file.size()));
    int32_t s = r.out.status;
    if (s != FLT_SUCCESS && s != FLT_ERR_READ && s != FLT_ERR_FORMAT && s != FLT_ERR_NO_MEMORY)
        r.faults.push_back("status " + std::to_string(s));
    if (s == FLT_SUCCESS) {
        if (r.out.rows.size() != h.height)
            r.faults.push_back("success with " + std::to_string(r.out.rows.size()) + " rows of " +
                               std::to_string(h.height));
        // Beyond the header (offset 0) and the colour map (header_size),
        // every seek is into the image data, inside the file.
        for (const auto &seek : tk::kernel().seeks()) {
            int64_t o = seek.second;
            if (o == 0 || (uint64_t)o == h.headerSize)
                continue;
            if ((uint64_t)o < h.dataOffset || (uint64_t)o >= h.file.size())
                r.faults.push_back("success after a seek to " + std::to_string(o) + " outside the data at " +
                                   std::to_string(h.dataOffset));
        }
    }
    tk::kernel().reset();
    return r;
}

std::string describe(Base base, const Mutation &m)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s field@%u = 0x%X", baseName(base), m.offset, m.value);
    return buf;
}

const uint32_t kEdgeValues[] = {0, 1, 2, 6, 7, 8, 9, 15, 16, 24, 31, 32, 33, 255, 256, 257, 0x7FFF, 0x8000, 0xFFFF,
                                0x10000, 0x01000000, 0x40000000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF0, 0xFFFFFFFF};

// Every field of every base at every edge value.
TEST(HostileHeaders, EveryFieldAtEveryEdgeValue)
{
    const Base bases[] = {Base::Z8, Base::Z32, Base::XY4, Base::Bitmap, Base::X10Z, Base::X10XY};
    size_t tried = 0, failed = 0;
    for (Base base : bases) {
        std::vector<uint32_t> offsets;
        if (isX10(base)) {
            for (uint32_t o = 0; o < 28; o += 4)
                offsets.push_back(o);
            for (uint32_t o = 28; o < 40; o += 2)
                offsets.push_back(o);
        } else {
            for (uint32_t o = 0; o < X11_HEADER_BYTES; o += 4)
                offsets.push_back(o);
        }
        for (uint32_t offset : offsets)
            for (uint32_t value : kEdgeValues) {
                Mutation m{offset, value};
                Result r = loadHostile(build(base, {m}));
                tried++;
                failed += r.out.status != FLT_SUCCESS;
                for (const std::string &f : r.faults)
                    ADD_FAILURE() << describe(base, m) << ": " << f;
            }
    }
    std::printf("hostile headers: %zu single-field inputs tried, %zu refused\n", tried, failed);
    RecordProperty("single_field_inputs", (int)tried);
}

// Cases whose outcome is known exactly: sizes that would wrap, offsets
// beyond the file or the seek range, depths and colour counts out of
// range, and maps and rows that the file does not hold.
struct Exact {
    const char *what;
    Base base;
    std::vector<Mutation> mutations;
    int32_t status;
};

TEST(HostileHeaders, KnownOutcomes)
{
    const Exact cases[] = {
        // header_size
        {"header_size 0", Base::Z8, {{X11_HEADER_SIZE, 0}}, FLT_ERR_FORMAT},
        {"header_size 1", Base::Z8, {{X11_HEADER_SIZE, 1}}, FLT_ERR_FORMAT},
        {"header_size beyond the end of the file", Base::Z8, {{X11_HEADER_SIZE, 5000}}, FLT_ERR_READ},
        {"header_size beyond the seek range", Base::Z8, {{X11_HEADER_SIZE, 0x7FFFFFFF}}, FLT_ERR_FORMAT},
        {"header_size + colour map wraps 32 bits", Base::Z8, {{X11_HEADER_SIZE, 0xFFFFFFF0}}, FLT_ERR_FORMAT},
        {"X10 header_size 0", Base::X10Z, {{X10_HEADER_SIZE, 0}}, FLT_ERR_FORMAT},
        {"X10 header_size beyond the end of the file", Base::X10Z, {{X10_HEADER_SIZE, 5000}}, FLT_ERR_READ},
        {"X10 header_size + colour map wraps 32 bits", Base::X10XY, {{X10_HEADER_SIZE, 0xFFFFFFF0}}, FLT_ERR_FORMAT},
        // depths
        {"depth 0", Base::Z8, {{X11_PIXMAP_DEPTH, 0}}, FLT_ERR_FORMAT},
        {"depth 9 in 8-bit pixels", Base::Z8, {{X11_PIXMAP_DEPTH, 9}}, FLT_ERR_FORMAT},
        {"depth 24 in 8-bit pixels", Base::Z8, {{X11_PIXMAP_DEPTH, 24}}, FLT_ERR_FORMAT},
        {"depth 33 in 32-bit pixels", Base::Z32, {{X11_PIXMAP_DEPTH, 33}}, FLT_ERR_FORMAT},
        {"depth 255", Base::Z32, {{X11_PIXMAP_DEPTH, 255}}, FLT_ERR_FORMAT},
        {"depth 256", Base::Z32, {{X11_PIXMAP_DEPTH, 256}}, FLT_ERR_FORMAT},
        {"XYPixmap depth 33", Base::XY4, {{X11_PIXMAP_DEPTH, 33}}, FLT_ERR_FORMAT},
        {"XYPixmap depth 32: planes the file lacks", Base::XY4, {{X11_PIXMAP_DEPTH, 32}}, FLT_ERR_READ},
        {"XYBitmap depth 8", Base::Bitmap, {{X11_PIXMAP_DEPTH, 8}}, FLT_ERR_FORMAT},
        {"bits_per_pixel 33", Base::Z32, {{X11_BITS_PER_PIXEL, 33}}, FLT_ERR_FORMAT},
        {"bits_per_pixel 0", Base::Z8, {{X11_BITS_PER_PIXEL, 0}}, FLT_ERR_FORMAT},
        {"X10 planes 0", Base::X10Z, {{X10_DISPLAY_PLANES, 0}}, FLT_ERR_FORMAT},
        {"X10 planes 9", Base::X10Z, {{X10_DISPLAY_PLANES, 9}}, FLT_ERR_FORMAT},
        {"X10 planes 0xFFFFFFFF", Base::X10XY, {{X10_DISPLAY_PLANES, 0xFFFFFFFF}}, FLT_ERR_FORMAT},
        // colour counts
        {"ncolors 256: a map the file lacks", Base::Z8, {{X11_NCOLORS, 256}}, FLT_ERR_READ},
        {"ncolors 257: a map the file lacks", Base::Z8, {{X11_NCOLORS, 257}}, FLT_ERR_READ},
        {"ncolors 65536: a map the file lacks", Base::Z32, {{X11_NCOLORS, 65536}}, FLT_ERR_READ},
        {"ncolors 65537", Base::Z8, {{X11_NCOLORS, 65537}}, FLT_ERR_FORMAT},
        {"ncolors 0xFFFFFFFF", Base::Z8, {{X11_NCOLORS, 0xFFFFFFFF}}, FLT_ERR_FORMAT},
        {"X10 ncolors 256: a map the file lacks", Base::X10Z, {{X10_WINDOW_NCOLORS, 256}}, FLT_ERR_READ},
        {"X10 ncolors 257", Base::X10Z, {{X10_WINDOW_NCOLORS, 257}}, FLT_ERR_FORMAT},
        {"X10 ncolors -1", Base::X10Z, {{X10_WINDOW_NCOLORS, 0xFFFF}}, FLT_ERR_NO_MEMORY},
        {"X10 ncolors -32768", Base::X10XY, {{X10_WINDOW_NCOLORS, 0x8000}}, FLT_ERR_NO_MEMORY},
        // sizes
        {"width 0", Base::Z8, {{X11_PIXMAP_WIDTH, 0}}, FLT_ERR_FORMAT},
        {"height 0", Base::Z8, {{X11_PIXMAP_HEIGHT, 0}}, FLT_ERR_FORMAT},
        {"bytes_per_line 0", Base::Z8, {{X11_BYTES_PER_LINE, 0}}, FLT_ERR_FORMAT},
        {"bytes_per_line below the pixels of a row", Base::Z8, {{X11_BYTES_PER_LINE, 4}}, FLT_ERR_FORMAT},
        {"width 0x7FFFFFFF in 8-bit pixels", Base::Z8, {{X11_PIXMAP_WIDTH, 0x7FFFFFFF}}, FLT_ERR_FORMAT},
        {"row of 2^33 bytes for the host", Base::Z32,
         {{X11_PIXMAP_WIDTH, 0x7FFFFFFF}, {X11_BYTES_PER_LINE, 0xFFFFFFFF}}, FLT_ERR_FORMAT},
        // Rows and blocks of 2^31 bytes or more: no 32-bit host holds them.
        {"host row of 2^32 bytes", Base::Z32,
         {{X11_PIXMAP_WIDTH, 0x40000000}, {X11_PIXMAP_DEPTH, 16}, {X11_BITS_PER_PIXEL, 16},
          {X11_BYTES_PER_LINE, 0x80000000}}, FLT_ERR_FORMAT},
        {"host row of 2^31 bytes", Base::Z32,
         {{X11_PIXMAP_WIDTH, 0x20000000}, {X11_PIXMAP_DEPTH, 16}, {X11_BITS_PER_PIXEL, 16},
          {X11_BYTES_PER_LINE, 0x40000000}}, FLT_ERR_FORMAT},
        {"bytes_per_line 0xFFFFFFFF", Base::Z8, {{X11_BYTES_PER_LINE, 0xFFFFFFFF}}, FLT_ERR_FORMAT},
        {"bytes_per_line 0x80000000", Base::Z8, {{X11_BYTES_PER_LINE, 0x80000000}}, FLT_ERR_FORMAT},
        // A first row that ends beyond the seek range cannot be confirmed.
        {"bytes_per_line 0x7FFFFFFF", Base::Z8, {{X11_BYTES_PER_LINE, 0x7FFFFFFF}}, FLT_ERR_FORMAT},
        // Rows the file does not hold: refused before a block is obtained.
        {"bytes_per_line 0x40000000: a row the file lacks", Base::Z8, {{X11_BYTES_PER_LINE, 0x40000000}},
         FLT_ERR_READ},
        {"XYPixmap width 2^28: plane rows the file lacks", Base::XY4,
         {{X11_PIXMAP_WIDTH, 0x10000000}, {X11_BYTES_PER_LINE, 0x02000000}}, FLT_ERR_READ},
        {"height 0x7FFFFFFF: rows the file lacks", Base::Z8, {{X11_PIXMAP_HEIGHT, 0x7FFFFFFF}}, FLT_ERR_READ},
        {"height 0xFFFFFFFF: rows the file lacks", Base::Z32, {{X11_PIXMAP_HEIGHT, 0xFFFFFFFF}}, FLT_ERR_READ},
        {"X10 width 0x7FFFFFFF in 8 planes: row of 2^31 bytes", Base::X10Z, {{X10_PIXMAP_WIDTH, 0x7FFFFFFF}},
         FLT_ERR_FORMAT},
        {"X10 width 0x40000000 in 8 planes: a row of 2^30 bytes the file lacks", Base::X10Z,
         {{X10_PIXMAP_WIDTH, 0x40000000}}, FLT_ERR_READ},
        {"X10 XY width 0x40000000: plane rows the file lacks", Base::X10XY, {{X10_PIXMAP_WIDTH, 0x40000000}},
         FLT_ERR_READ},
        {"X10 width 0xFFFFFFFF", Base::X10Z, {{X10_PIXMAP_WIDTH, 0xFFFFFFFF}}, FLT_ERR_FORMAT},
        {"X10 height 0x7FFFFFFF: rows the file lacks", Base::X10Z, {{X10_PIXMAP_HEIGHT, 0x7FFFFFFF}}, FLT_ERR_READ},
        {"X10 height 0", Base::X10XY, {{X10_PIXMAP_HEIGHT, 0}}, FLT_ERR_FORMAT},
        // plane offsets
        {"XYPixmap last plane row beyond the seek range", Base::XY4,
         {{X11_PIXMAP_HEIGHT, 0x01000000}, {X11_BYTES_PER_LINE, 0x100}}, FLT_ERR_FORMAT},
        {"XYPixmap plane offsets wrap 32 bits", Base::XY4,
         {{X11_PIXMAP_DEPTH, 32}, {X11_PIXMAP_HEIGHT, 0x40000000}, {X11_BYTES_PER_LINE, 0x10}}, FLT_ERR_FORMAT},
        {"X10 XY plane offsets wrap 32 bits", Base::X10XY,
         {{X10_PIXMAP_WIDTH, 0x7FFFFFFF}}, FLT_ERR_FORMAT},
        {"X10 XY last plane row beyond the seek range", Base::X10XY,
         {{X10_DISPLAY_PLANES, 8}, {X10_PIXMAP_HEIGHT, 0x01000000}, {X10_PIXMAP_WIDTH, 300}}, FLT_ERR_FORMAT},
        {"X10 XY planes the file lacks", Base::X10XY, {{X10_DISPLAY_PLANES, 8}}, FLT_ERR_READ},
        // formats and versions
        {"pixmap_format 3", Base::Z8, {{X11_PIXMAP_FORMAT, 3}}, FLT_ERR_FORMAT},
        {"bitmap_pad 0", Base::Z8, {{X11_BITMAP_PAD, 0}}, FLT_ERR_FORMAT},
        {"file_version 6 in an X11 header", Base::Z8, {{X11_FILE_VERSION, 6}}, FLT_ERR_FORMAT},
        {"X10 pixmap_format 2", Base::X10Z, {{X10_PIXMAP_FORMAT, 2}}, FLT_ERR_FORMAT},
    };
    for (const Exact &c : cases) {
        Hostile h = build(c.base, c.mutations);
        Result r = loadHostile(h);
        EXPECT_EQ(r.out.status, c.status) << baseName(c.base) << ": " << c.what;
        EXPECT_TRUE(r.out.rows.empty() || c.status == FLT_ERR_READ) << c.what << ": rows delivered before refusing";
        for (const std::string &f : r.faults)
            ADD_FAILURE() << baseName(c.base) << ": " << c.what << ": " << f;
    }
    std::printf("hostile headers: %zu cases of known outcome\n", sizeof cases / sizeof cases[0]);
}

// Headers of 100 bytes and 64 bytes of data that announce gigabytes of
// rows: each is refused at once, having obtained nothing but the header
// buffer, and leaves nothing held.
TEST(HostileHeaders, SmallFilesAnnouncingHugeRowsObtainNothing)
{
    struct Field {
        uint32_t offset, value;
    };
    struct Case {
        const char *what;
        std::vector<Field> fields;
        int32_t status;
    };
    // Deep pixels are TrueColor ones, coloured by their masks.
    const Field k565[] = {{X11_RED_MASK, 0xF800}, {X11_GREEN_MASK, 0x07E0}, {X11_BLUE_MASK, 0x1F},
                          {X11_VISUAL_CLASS, TRUE_COLOR}};
    const Field k888[] = {{X11_RED_MASK, 0xFF0000}, {X11_GREEN_MASK, 0xFF00}, {X11_BLUE_MASK, 0xFF},
                          {X11_VISUAL_CLASS, TRUE_COLOR}};
    const Case cases[] = {
        {"XYPixmap depth 32, width 2^28, bytes_per_line 2^25: a 1 GiB merged row",
         {{X11_PIXMAP_FORMAT, XY_PIXMAP}, {X11_PIXMAP_DEPTH, 32}, {X11_BITS_PER_PIXEL, 32},
          {X11_PIXMAP_WIDTH, 1u << 28}, {X11_BYTES_PER_LINE, 1u << 25}, k888[0], k888[1], k888[2], k888[3]},
         FLT_ERR_READ},
        {"ZPixmap depth 16, width 2^28, bytes_per_line 2^29: a 1 GiB host row",
         {{X11_PIXMAP_DEPTH, 16}, {X11_BITS_PER_PIXEL, 16}, {X11_PIXMAP_WIDTH, 1u << 28},
          {X11_BYTES_PER_LINE, 1u << 29}, k565[0], k565[1], k565[2], k565[3]},
         FLT_ERR_READ},
        {"ZPixmap depth 8, 16384 x 32767", {{X11_PIXMAP_WIDTH, 16384}, {X11_PIXMAP_HEIGHT, 32767},
                                            {X11_BYTES_PER_LINE, 16384}}, FLT_ERR_READ},
        {"ZPixmap depth 8, width 1, bytes_per_line 2^31", {{X11_BYTES_PER_LINE, 0x80000000}}, FLT_ERR_FORMAT},
        {"XYPixmap depth 24, 8-8-8, width 2^20", {{X11_PIXMAP_FORMAT, XY_PIXMAP}, {X11_PIXMAP_DEPTH, 24},
          {X11_PIXMAP_WIDTH, 1u << 20}, {X11_BYTES_PER_LINE, 1u << 17}, k888[0], k888[1], k888[2], k888[3]},
         FLT_ERR_READ},
        {"colour map of 256 entries the file lacks", {{X11_NCOLORS, 256}}, FLT_ERR_READ},
        {"colour map of 65,536 entries the file lacks", {{X11_NCOLORS, 65536}}, FLT_ERR_READ},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        xt::X11File f = rel::x11ZPixmap8();  // MSB orders, unit 8, pad 8 below
        f.windowName.clear();
        f.colors.clear();
        f.data.clear();
        f[X11_HEADER_SIZE] = X11_HEADER_BYTES;
        f[X11_BITMAP_UNIT] = 8;
        f[X11_BITMAP_PAD] = 8;
        f[X11_NCOLORS] = 0;
        f[X11_PIXMAP_WIDTH] = 1;
        f[X11_PIXMAP_HEIGHT] = 1;
        f[X11_BYTES_PER_LINE] = 4;
        for (const Field &field : c.fields)
            f[field.offset] = field.value;
        Bytes file = f.bytes();  // the header alone, zeros after it
        file.resize(X11_HEADER_BYTES + 64, 0);
        tk::kernel().reset();
        tk::kernel().addFile("small.xwd", file);
        tk::LoadOutcome o = tk::runLoad("small.xwd", tk::LoadOptions());
        EXPECT_EQ(o.status, c.status);
        EXPECT_TRUE(o.rows.empty());
        EXPECT_TRUE(tk::kernel().setPaletteCalls().empty()) << "nothing obtained, no palette attached";
        for (uint32_t size : tk::kernel().allocSizes())
            EXPECT_LE(size, X11_HEADER_BYTES) << "a block beyond the header buffer";
        EXPECT_TRUE(tk::kernel().clean()) << tk::kernel().report();
    }
}

// Each base loads as built, so the refusals above come from the field.
TEST(HostileHeaders, BasesLoad)
{
    const Base bases[] = {Base::Z8, Base::Z32, Base::XY4, Base::Bitmap, Base::X10Z, Base::X10XY};
    for (Base base : bases) {
        Result r = loadHostile(build(base, {}));
        EXPECT_EQ(r.out.status, FLT_SUCCESS) << baseName(base);
        EXPECT_EQ(r.out.rows.size(), 3u) << baseName(base);
        for (const std::string &f : r.faults)
            ADD_FAILURE() << baseName(base) << ": " << f;
    }
}

}  // namespace
