// Palette objects of the kernel stand-in: a count and a table of 4-byte
// entries (blue, green, red, 0).
#include <cstdlib>
#include <cstring>

#include "zelkorn_host.h"
#include "zelkorn_record.h"

namespace {

struct Rgb {
    uint8_t r, g, b;
};

// Constexpr so that the assertions below can check the colour tables while compiling.
constexpr bool sameRgb(Rgb x, Rgb y)
{
    return x.r == y.r && x.g == y.g && x.b == y.b;
}

// An aggregate, so that tables can be written as brace lists and makeCube can fill one in place. N
// is part of the type, which lets Palette::fromRgb take the palette's size from its argument.
template <int32_t N>
struct RgbTable {
    Rgb entries[N];
    static constexpr int32_t count = N;
    constexpr const Rgb &operator[](int32_t i) const { return entries[i]; }
};

// Level `i` of an even ramp of `n` levels from 0 to 255, rounded to nearest.
constexpr uint8_t rampLevel(int32_t i, int32_t n)
{
    // n must be at least 2, or the divisor is 0. Half the divisor is added first: level 2 of 8 is
    // (510 + 3) / 7 = 73, the nearest to 72.86, where plain division gives 72.
    return static_cast<uint8_t>((i * 255 + (n - 1) / 2) / (n - 1));
}

static_assert(rampLevel(0, 2) == 0 && rampLevel(1, 2) == 255, "a 1-bit ramp is black and white");
static_assert(rampLevel(7, 16) == 119 && rampLevel(8, 16) == 136, "a 4-bit ramp steps by 17");
static_assert(rampLevel(0, 256) == 0 && rampLevel(128, 256) == 128 && rampLevel(255, 256) == 255,
              "an 8-bit ramp is the identity");

constexpr RgbTable<2> kMono = {{{0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF}}};

// The 16 classic VGA colours.
constexpr RgbTable<16> kVga16 = {{
    {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x80, 0x80, 0x00},
    {0x00, 0x00, 0x80}, {0x80, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xC0, 0xC0, 0xC0},
    {0x80, 0x80, 0x80}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00},
    {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
}};

static_assert(sameRgb(kVga16[0], {0, 0, 0}) && sameRgb(kVga16[15], {0xFF, 0xFF, 0xFF}),
              "VGA black first, white last");
// These fail if the table is rewritten in blue, green, red order, which would swap entries 1 and
// 4, and 9 and 12.
static_assert(sameRgb(kVga16[1], {0x80, 0, 0}) && sameRgb(kVga16[4], {0, 0, 0x80}) &&
                  sameRgb(kVga16[9], {0xFF, 0, 0}) && sameRgb(kVga16[12], {0, 0, 0xFF}),
              "VGA red is colour 1 (bright 9), blue colour 4 (bright 12)");
static_assert(sameRgb(kVga16[7], {0xC0, 0xC0, 0xC0}) && sameRgb(kVga16[8], {0x80, 0x80, 0x80}),
              "VGA light grey 7, dark grey 8");

// A 6x6x6 colour cube (blue varying fastest), then a grey ramp of 40 levels
// over the last 40 entries.
constexpr int32_t kCubeSide = 6;
constexpr int32_t kCubeEntries = kCubeSide * kCubeSide * kCubeSide;
// 256 - 216 = 40, so cube and ramp together fill the table exactly.
constexpr int32_t kCubeGreys = 256 - kCubeEntries;

// Evaluated while compiling, because kCube8 is constexpr; an index past the last entry would stop
// the build.
constexpr RgbTable<256> makeCube()
{
    RgbTable<256> t{};
    int32_t i = 0;
    // Colour (r, g, b) lands at r * 36 + g * 6 + b: r 5, g 0, b 2 is entry 182, with channel
    // values 255, 0 and 102.
    for (int32_t r = 0; r < kCubeSide; r++)
        for (int32_t g = 0; g < kCubeSide; g++)
            for (int32_t b = 0; b < kCubeSide; b++)
                t.entries[i++] = {static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 51),
                                  static_cast<uint8_t>(b * 51)};
    // i continues from 216, so grey k is entry 216 + k; black and white therefore each appear
    // twice, once in the cube and once in the ramp.
    for (int32_t k = 0; k < kCubeGreys; k++, i++) {
        uint8_t v = rampLevel(k, kCubeGreys);
        t.entries[i] = {v, v, v};
    }
    return t;
}

constexpr RgbTable<256> kCube8 = makeCube();

static_assert(kCubeGreys == 40, "the cube leaves 40 entries for greys");
static_assert(sameRgb(kCube8[0], {0, 0, 0}) && sameRgb(kCube8[1], {0, 0, 51}) &&
                  sameRgb(kCube8[6], {0, 51, 0}) && sameRgb(kCube8[36], {51, 0, 0}),
              "cube order: blue fastest, then green, then red");
static_assert(sameRgb(kCube8[kCubeEntries - 1], {255, 255, 255}), "the cube ends at white");
static_assert(sameRgb(kCube8[kCubeEntries], {0, 0, 0}) && sameRgb(kCube8[kCubeEntries + 1], {7, 7, 7}) &&
                  sameRgb(kCube8[255], {255, 255, 255}),
              "the grey ramp runs from black to white");

constexpr uint32_t kPaletteMagic = 0x4C41505Au; // "ZPAL"
constexpr int32_t kMaxEntries = 0x10000;

// A palette object: this header, then `count` entries of 4 bytes. Only the
// kernel lays it out; the host sees it through the three helpers.
class Palette {
public:
    // A palette of `count` zeroed entries, or null.
    static Palette *create(int32_t count)
    {
        // Checked before the cast to size_t below, where a negative count would turn into a huge
        // size. Zero is allowed and gives a header without entries.
        if (count < 0 || count > kMaxEntries)
            return nullptr;
        void *block = std::calloc(1, sizeof(Palette) + static_cast<size_t>(count) * 4u);
        if (block == nullptr)
            return nullptr;
        Palette *p = static_cast<Palette *>(block);
        // The block comes from calloc and no constructor runs, so both header fields are set by
        // hand; of() accepts the object only once the mark is there.
        p->magic_ = kPaletteMagic;
        p->count_ = count;
        return p;
    }

    // A failed allocation passes through as null, so callers can return the result directly.
    template <int32_t N>
    static Palette *fromRgb(const RgbTable<N> &table)
    {
        Palette *p = create(N);
        if (p != nullptr)
            for (int32_t i = 0; i < N; i++)
                p->set(i, table[i]);
        return p;
    }

    // The palette object behind a kernel handle, or null when it is none.
    static Palette *of(KrnPalette handle)
    {
        // The mark is read through the handle, so a handle that is not null must point to readable
        // memory.
        Palette *p = static_cast<Palette *>(handle);
        return (p != nullptr && p->magic_ == kPaletteMagic) ? p : nullptr;
    }

    // p must not be null: both callers pass only what of() has accepted.
    static void release(Palette *p)
    {
        p->magic_ = 0;
        std::free(p);
    }

    int32_t count() const { return count_; }
    // this + 1 is the first byte after the header, which is where create reserved room for the
    // entries.
    uint8_t *entries() { return reinterpret_cast<uint8_t *>(this + 1); }

    void set(int32_t i, Rgb c)
    {
        // i is not checked and must be below count(). Entry 3 starts 12 bytes into the entries, 20
        // into the block.
        uint8_t *e = entries() + i * 4;
        e[0] = c.b;
        e[1] = c.g;
        e[2] = c.r;
        e[3] = 0;
    }

private:
    uint32_t magic_;
    int32_t count_;
};

// A field added to the header would move the entries, and this stops the build when that happens.
static_assert(sizeof(Palette) == 8, "the entries follow an 8-byte header");

} // namespace

extern "C" {

XWDEXPORT KrnPalette XWDCALL krnGreyPalette(int32_t bits)
{
    // The range gives 2 to 256 entries and keeps the divisor in rampLevel above 0.
    if (bits < 1 || bits > 8)
        return nullptr;
    int32_t n = 1 << bits;
    Palette *p = Palette::create(n);
    if (p == nullptr)
        return nullptr;
    for (int32_t i = 0; i < n; i++) {
        uint8_t v = rampLevel(i, n);
        p->set(i, {v, v, v});
    }
    return p;
}

XWDEXPORT KrnPalette XWDCALL krnColorPalette(int32_t bits)
{
    // Each successful call builds a new object from the constant table, so releasing or attaching
    // one palette leaves the others untouched.
    switch (bits) {
    case 1:
        return Palette::fromRgb(kMono);
    case 4:
        return Palette::fromRgb(kVga16);
    case 8:
        return Palette::fromRgb(kCube8);
    default:
        return nullptr;
    }
}

XWDEXPORT KrnPalette XWDCALL krnPaletteFromTable(const void *table, int32_t count)
{
    if (count < 0 || (count > 0 && table == nullptr))
        return nullptr;
    Palette *p = Palette::create(count);
    if (p == nullptr)
        return nullptr;
    // With a count of 0 the table may be null, so memcpy is not called. Otherwise the entries are
    // copied unchanged, the fourth byte included.
    if (count > 0)
        std::memcpy(p->entries(), table, static_cast<size_t>(count) * 4u);
    return p;
}

// The bitmap owns the palette from now on; one it held before is released
// (unless it is the same one).
XWDEXPORT int32_t XWDCALL krnSetBitmapPalette(void *bitmap, KrnPalette palette, int32_t count)
{
    if (bitmap == nullptr)
        return -1;
    zelkorn::HostBitmapView record(bitmap);
    // Fetched before setPalette overwrites the handle; when it is not a palette object, nothing is
    // released.
    Palette *old = Palette::of(record.palette());
    if (old != nullptr && old != palette)
        Palette::release(old);
    record.setPalette(palette);
    record.setPaletteCount(count);
    return 1;
}

// Gives 0 both for an empty palette and for a handle that is no palette; zkPaletteEntries tells
// them apart, being null only for the second.
XWDEXPORT int32_t XWDCALL zkPaletteSize(KrnPalette palette)
{
    Palette *p = Palette::of(palette);
    return p ? p->count() : 0;
}

// The pointer leads into the palette object itself and ends with it, including when
// krnSetBitmapPalette replaces that palette.
XWDEXPORT const uint8_t *XWDCALL zkPaletteEntries(KrnPalette palette)
{
    Palette *p = Palette::of(palette);
    return p ? p->entries() : nullptr;
}

XWDEXPORT void XWDCALL zkPaletteRelease(KrnPalette palette)
{
    if (Palette *p = Palette::of(palette))
        Palette::release(p);
}

} // extern "C"
