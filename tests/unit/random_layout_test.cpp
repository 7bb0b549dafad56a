// Random valid layouts: a picture of random pixel values is stored in a
// random X11 or X10 layout (every depth and format, units, byte and bit
// orders, pads, masks in any channel order, colour maps short and long,
// window names), decoded with fltLoad through the test kernel, and every
// delivered row, the attached palette and what fltInfo announced are
// checked against the picture. The files are written here from the
// format's layout rules; the expected rows are the layout the README
// describes: up to 8 bits, pixel values of `depth` bits packed from the
// most significant bit with a palette; deeper, blue, green, red, 0 (through
// the masks, the colour map, or as grey levels).
//
// XWD_RANDOM_LAYOUT_SEED and XWD_RANDOM_LAYOUT_COUNT change the seed and
// the number of files (fuzz/run-long.sh runs many with a fresh seed).
// Every case has its own generator, so XWD_RANDOM_LAYOUT_CASE=n with the
// same seed replays case n alone. A failing case is shrunk (fewer rows,
// narrower, no name, no stray bits) before it is reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "module/records/status.h"
#include "load_harness.h"
#include "test_kernel.h"
#include "module/xwd/header_fields.h"
#include "tests/support/xwd_file_builder.h"

namespace {

using xt::Bytes;
using Rng = std::mt19937;

uint32_t below(Rng &r, uint32_t n)
{
    return std::uniform_int_distribution<uint32_t>(0, n - 1)(r);
}

bool chance(Rng &r, uint32_t percent)
{
    return below(r, 100) < percent;
}

template <class T, size_t N>
T oneOf(Rng &r, const T (&values)[N])
{
    return values[below(r, (uint32_t)N)];
}

uint32_t lowBits(uint32_t n)
{
    return n >= 32u ? 0xFFFFFFFFu : (1u << n) - 1u;
}

uint32_t lowestBit(uint32_t mask)
{
    uint32_t s = 0;
    while (s < 32u && !((mask >> s) & 1u))
        s++;
    return s;
}

uint32_t fieldWidth(uint32_t mask)
{
    if (mask == 0u)
        return 0u;
    uint32_t top = 31u;
    while (!((mask >> top) & 1u))
        top--;
    return top - lowestBit(mask) + 1u;
}

struct Layout {
    bool x10 = false;
    uint32_t format = Z_PIXMAP;  // X11: XY_BITMAP, XY_PIXMAP, Z_PIXMAP; X10: X10_XY_FORMAT, X10_Z_FORMAT
    uint32_t depth = 1;          // X10: display_planes
    uint32_t bitsPerPixel = 1;   // as the header says (XYPixmap: not used by readers)
    uint32_t width = 1, height = 1;
    uint32_t byteOrder = 1, bitOrder = 1, unit = 8, pad = 32;
    uint32_t bytesPerLine = 0;   // X11 stored row or plane row; X10 as the variant fixes it
    uint32_t extraPad = 0;       // bytes beyond the shortest bytes_per_line the pad allows
    uint32_t visual = PSEUDO_COLOR;  // X10: display_type
    uint32_t red = 0, green = 0, blue = 0;
    std::vector<xt::Rgb16> map;
    std::string name;
    bool emptyNameStored = false;  // no name, but its zero byte (header_size 101 or 41)
    bool junk = false;             // padding bits and bits above the depth are random
    uint32_t junkSeed = 0;
    std::vector<uint32_t> pixels;  // width * height values of `depth` bits, row by row
    std::vector<uint32_t> stored;  // the same as stored (ZPixmap: with bits above the depth)

    bool isXY() const { return x10 ? format == X10_XY_FORMAT : format != Z_PIXMAP; }
    bool hasMasks() const { return (red | green | blue) != 0u; }
    bool directLookups() const { return !x10 && visual == DIRECT_COLOR && !map.empty() && hasMasks(); }
    // Deeper than 8 bits, the colour-map classes (and TrueColor or
    // DirectColor without masks) index the map with the whole value; the
    // grey classes without a map are grey levels.
    bool indexesMap() const
    {
        return !x10 && depth > 8u && (visual <= PSEUDO_COLOR || !hasMasks()) && !map.empty();
    }
    bool greyLevels() const { return !x10 && depth > 8u && visual <= GRAY_SCALE && map.empty(); }
    uint32_t announcedBits() const { return x10 || depth <= 8u ? depth : 32u; }
    // 32-bit LSBFirst pixels under 8-8-8 masks already are blue, green,
    // red: the module delivers the stored row as it is, its fourth byte
    // included (no copy), where every other deep row has 0 there.
    bool passesThrough() const
    {
        return !x10 && format == Z_PIXMAP && bitsPerPixel == 32u && byteOrder == 0u && red == 0xFF0000u &&
               green == 0xFF00u && blue == 0xFFu && !directLookups() && !indexesMap() && !greyLevels();
    }
};

const char *visualName(uint32_t v)
{
    static const char *names[] = {"StaticGray", "GrayScale", "StaticColor", "PseudoColor", "TrueColor", "DirectColor"};
    return v < 6u ? names[v] : "visual?";
}

std::string describe(const Layout &l)
{
    std::ostringstream s;
    if (l.x10) {
        s << "X10 " << (l.format == X10_Z_FORMAT ? "Z" : "XY") << " planes " << l.depth << " display_type "
          << l.visual;
    } else {
        static const char *formats[] = {"XYBitmap", "XYPixmap", "ZPixmap"};
        s << "X11 " << formats[l.format] << " depth " << l.depth << " bits_per_pixel " << l.bitsPerPixel
          << " byte_order " << (l.byteOrder ? "MSB" : "LSB") << " bit_order " << (l.bitOrder ? "MSB" : "LSB")
          << " unit " << l.unit << " pad " << l.pad << " " << visualName(l.visual) << std::hex << " masks 0x"
          << l.red << " 0x" << l.green << " 0x" << l.blue << std::dec;
    }
    s << ", " << l.width << " x " << l.height << ", bytes_per_line " << l.bytesPerLine << " (" << l.extraPad
      << " beyond the pad), ncolors " << l.map.size() << ", name of " << l.name.size() << " bytes"
      << (l.emptyNameStored ? " (its zero byte only)" : "")
      << (l.junk ? ", stray bits in padding and above the depth" : "");
    return s.str();
}

// The shortest bytes_per_line of a row of `width` pixels, padded as the
// layout says.
uint32_t shortestRow(const Layout &l, uint32_t width)
{
    if (l.x10)
        return l.format == X10_Z_FORMAT ? ((width * l.depth + 31u) >> 5) * 4u : ((width + 31u) >> 5) * 4u;
    uint32_t bits = l.format == Z_PIXMAP ? l.bitsPerPixel : 1u;
    uint32_t bytes = (width * bits + 7u) / 8u, pad = l.pad / 8u;
    return (bytes + pad - 1u) / pad * pad;
}

// ---- Generating a layout ------------------------------------------------

// Three contiguous, disjoint fields within `depth` bits, in a random
// channel order, with random gaps; at least one of them not empty.
void randomMasks(Rng &r, Layout &l)
{
    uint32_t d = l.depth, w[3];
    if (d >= 3u && chance(r, 35)) {
        // What X servers use: red above green above blue, from bit 0.
        if (d >= 24u) {
            uint32_t c = d >= 30u && d < 32u ? 10u : 8u;
            l.red = lowBits(c) << (2u * c), l.green = lowBits(c) << c, l.blue = lowBits(c);
        } else if (d == 16u) {
            l.red = 0xF800u, l.green = 0x07E0u, l.blue = 0x1Fu;
        } else {
            uint32_t c = std::max(d / 3u, 1u);
            l.blue = lowBits(c), l.green = lowBits(c) << c, l.red = lowBits(d - 2u * c) << (2u * c);
        }
        return;
    }
    if (d == 30u && chance(r, 70)) {
        w[0] = w[1] = w[2] = 10u;
    } else if (d >= 24u && chance(r, 40)) {
        w[0] = w[1] = w[2] = 8u;
    } else if (d == 16u && chance(r, 40)) {
        w[0] = 5u, w[1] = 6u, w[2] = 5u;
    } else if (d == 15u && chance(r, 40)) {
        w[0] = w[1] = w[2] = 5u;
    } else {
        // Three cut points split the depth into three fields and spare bits.
        do {
            uint32_t c[3] = {below(r, d + 1u), below(r, d + 1u), below(r, d + 1u)};
            std::sort(std::begin(c), std::end(c));
            w[0] = c[0], w[1] = c[1] - c[0], w[2] = c[2] - c[1];
        } while (w[0] + w[1] + w[2] == 0u);
    }
    uint32_t order[3] = {0, 1, 2};
    std::shuffle(std::begin(order), std::end(order), r);
    uint32_t spare = d - (w[0] + w[1] + w[2]);
    uint32_t *masks[3] = {&l.red, &l.green, &l.blue};
    uint32_t at = 0;
    for (uint32_t i = 0; i < 3u; i++) {
        uint32_t gap = spare ? below(r, spare + 1u) : 0u;
        if (chance(r, 50))
            gap = 0;
        spare -= gap;
        at += gap;
        *masks[order[i]] = lowBits(w[i]) << at;
        at += w[i];
    }
}

uint32_t widestChannel(const Layout &l)
{
    uint32_t w = std::max(fieldWidth(l.red), std::max(fieldWidth(l.green), fieldWidth(l.blue)));
    return w;
}

// ncolors: mostly what the pixels can index, sometimes fewer (a short
// map), sometimes anything up to a few thousand.
uint32_t randomMapSize(Rng &r, uint32_t full)
{
    full = std::min(full, 4096u);
    uint32_t k = below(r, 20);
    if (k < 11)
        return full;
    if (k < 17)
        return full > 1u ? 1u + below(r, full - 1u) : 1u;
    return 1u + below(r, k == 19 ? 4096u : 300u);
}

void randomMap(Rng &r, Layout &l, uint32_t n)
{
    l.map.resize(n);
    for (xt::Rgb16 &c : l.map)
        c = {(uint16_t)r(), (uint16_t)r(), (uint16_t)r()};
}

void randomX11(Rng &r, Layout &l)
{
    uint32_t f = below(r, 20);
    l.format = f < 2 ? XY_BITMAP : f < 9 ? XY_PIXMAP : Z_PIXMAP;
    static const uint32_t commonDepths[] = {1, 4, 8, 12, 15, 16, 24, 30, 32};
    l.depth = chance(r, 40) ? oneOf(r, commonDepths) : 1u + below(r, 32);
    if (l.format == XY_BITMAP)
        l.depth = 1;
    static const uint32_t pixelWidths[] = {1, 4, 8, 16, 24, 32};
    std::vector<uint32_t> allowed;
    for (uint32_t b : pixelWidths)
        if (b >= l.depth)
            allowed.push_back(b);
    uint32_t narrowest = allowed[0];
    if (l.format == Z_PIXMAP)
        l.bitsPerPixel = chance(r, 50) ? narrowest : allowed[below(r, (uint32_t)allowed.size())];
    else
        l.bitsPerPixel = chance(r, 70) ? 1u : narrowest;

    l.byteOrder = below(r, 2);
    l.bitOrder = below(r, 2);
    static const uint32_t units[] = {8, 16, 32};
    l.unit = oneOf(r, units);
    // X11 pads rows to at least a unit; a narrower pad is rarer but read.
    do
        l.pad = oneOf(r, units);
    while (l.pad < l.unit && chance(r, 85));

    if (l.format == XY_BITMAP) {
        l.visual = below(r, 6);
        if (l.visual >= TRUE_COLOR)
            randomMasks(r, l);
        if (chance(r, 50))
            randomMap(r, l, 1u + below(r, 256));
    } else if (l.depth <= 8u) {
        l.visual = below(r, 6);
        uint32_t full = 1u << l.depth;
        bool standardColour = l.depth == 1u || l.depth == 4u || l.depth == 8u;
        switch (l.visual) {
        case STATIC_GRAY:
        case GRAY_SCALE:
            if (chance(r, 70))
                randomMap(r, l, randomMapSize(r, full));
            break;
        case STATIC_COLOR:
        case PSEUDO_COLOR:
            // The kernel's standard colour palettes are of 1, 4 and 8 bits.
            if (!standardColour || chance(r, 80))
                randomMap(r, l, randomMapSize(r, full));
            break;
        case TRUE_COLOR:
            randomMasks(r, l);
            if (chance(r, 40))
                randomMap(r, l, randomMapSize(r, full));
            break;
        default:
            randomMasks(r, l);
            if (chance(r, 70))
                randomMap(r, l, randomMapSize(r, 1u << widestChannel(l)));
            break;
        }
        // Masks of colour-map visuals play no part.
        if (l.visual < TRUE_COLOR && chance(r, 10))
            randomMasks(r, l);
    } else if (chance(r, 75)) {
        l.visual = chance(r, 50) ? TRUE_COLOR : DIRECT_COLOR;
        randomMasks(r, l);
        if (chance(r, l.visual == DIRECT_COLOR ? 75 : 40))
            randomMap(r, l, randomMapSize(r, 1u << std::min(widestChannel(l), 16u)));
    } else {
        // The whole value indexes the map (or, grey without one, is the
        // level): the colour-map classes, whose masks play no part, and
        // TrueColor or DirectColor without masks.
        l.visual = below(r, 6);
        if (l.visual < TRUE_COLOR && chance(r, 20))
            randomMasks(r, l);
        if (l.visual > GRAY_SCALE || chance(r, 60))
            randomMap(r, l, randomMapSize(r, 1u << std::min(l.depth, 16u)));
    }
    l.extraPad = chance(r, 25) ? (l.pad / 8u) * (1u + below(r, 3)) : 0u;
    l.bytesPerLine = shortestRow(l, l.width) + l.extraPad;
}

// X10 Z rows hold `planes` bits per pixel and XY plane rows one, each row
// padded to 32 bits.
void randomX10(Rng &r, Layout &l)
{
    l.x10 = true;
    l.format = chance(r, 50) ? X10_XY_FORMAT : X10_Z_FORMAT;
    l.depth = 1u + below(r, 8);
    if (chance(r, 65))
        randomMap(r, l, chance(r, 40) ? 1u << l.depth : 1u + below(r, 256));
    bool standardColour = l.depth == 1u || l.depth == 4u || l.depth == 8u;
    // Without a map the display type picks a standard palette.
    l.visual = !l.map.empty() ? below(r, 6) : standardColour ? below(r, 4) : below(r, 2);
    // X10 rows: bitmap data most significant bit first, bytes in order.
    l.byteOrder = l.bitOrder = 1;
    l.unit = 8;
    l.pad = 32;
    l.bitsPerPixel = l.depth;
    l.bytesPerLine = shortestRow(l, l.width);
}

Layout randomLayout(Rng &r)
{
    Layout l;
    static const uint32_t widths[] = {1, 2, 3, 5, 7, 8, 9, 13, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 100, 127};
    l.width = chance(r, 60) ? oneOf(r, widths) : 1u + below(r, 140);
    l.height = 1u + below(r, 4);
    l.junk = chance(r, 50);
    l.junkSeed = r();
    uint32_t n = below(r, 10);
    if (n == 3)
        l.emptyNameStored = true;
    uint32_t nameLength = n <= 3 ? 0u : n < 7 ? 1u + below(r, 20) : 150u + below(r, 250);
    for (uint32_t i = 0; i < nameLength; i++)
        l.name.push_back((char)(' ' + below(r, 95)));

    if (chance(r, 15))
        randomX10(r, l);
    else
        randomX11(r, l);

    uint32_t keep = lowBits(l.depth);
    bool zAbove = !l.x10 && l.format == Z_PIXMAP && l.bitsPerPixel > l.depth;
    for (uint32_t i = 0; i < l.width * l.height; i++) {
        uint32_t p = (uint32_t)r() & keep;
        l.pixels.push_back(p);
        l.stored.push_back(zAbove && l.junk ? p | ((uint32_t)r() & lowBits(l.bitsPerPixel) & ~keep) : p);
    }
    // Valid masks: disjoint fields within the depth.
    if ((l.red & l.green) | (l.red & l.blue) | (l.green & l.blue) | ((l.red | l.green | l.blue) & ~keep))
        ADD_FAILURE() << "the generator made masks that overlap or pass the depth: " << describe(l);
    return l;
}

// ---- Writing the file ---------------------------------------------------

// One row of bitmap data of bytes_per_line bytes: pixel x's bit from
// bits[x]. A whole unit holds its pixels in bit order (MSBFirst: the
// leftmost in the unit's top bit) and is stored in byte order; the bytes
// after the last whole unit (a pad narrower than the unit) hold eight
// pixels each in bit order, as the module reads them.
Bytes bitmapRow(const std::vector<uint8_t> &bits, const Layout &l, Rng &junk)
{
    Bytes row(l.bytesPerLine, 0);
    auto bitAt = [&](uint32_t x) -> uint32_t { return x < l.width ? bits[x] : l.junk ? junk() & 1u : 0u; };
    uint32_t unitBytes = l.unit / 8u, whole = l.bytesPerLine / unitBytes;
    for (uint32_t u = 0; u < whole; u++) {
        uint32_t value = 0;
        for (uint32_t i = 0; i < l.unit; i++)
            if (bitAt(u * l.unit + i))
                value |= 1u << (l.bitOrder ? l.unit - 1u - i : i);
        for (uint32_t b = 0; b < unitBytes; b++)
            row[u * unitBytes + b] = (uint8_t)(value >> (8u * (l.byteOrder ? unitBytes - 1u - b : b)));
    }
    for (uint32_t at = whole * unitBytes; at < l.bytesPerLine; at++)
        for (uint32_t i = 0; i < 8u; i++)
            if (bitAt(at * 8u + i))
                row[at] |= (uint8_t)(1u << (l.bitOrder ? 7u - i : i));
    return row;
}

// Values of `bits` bits packed from the most significant bit, in `bytes`.
Bytes packedRow(const uint32_t *values, uint32_t count, uint32_t bits, uint32_t bytes, const Layout &l, Rng &junk)
{
    Bytes row(bytes, 0);
    if (l.junk)
        for (uint8_t &b : row)
            b = (uint8_t)junk();
    for (uint32_t x = 0; x < count; x++)
        for (uint32_t i = 0; i < bits; i++) {
            uint32_t at = x * bits + i;
            uint8_t bit = (uint8_t)(0x80u >> (at % 8u));
            if ((values[x] >> (bits - 1u - i)) & 1u)
                row[at / 8u] |= bit;
            else
                row[at / 8u] &= (uint8_t)~bit;
        }
    return row;
}

// One ZPixmap row. 1-bit pixels are bitmap data; 4-bit pixels have the
// leftmost in the high nibble under MSBFirst bit order; 8-bit pixels are
// bytes; wider pixels are stored in byte order.
Bytes zRow(const Layout &l, uint32_t y, Rng &junk)
{
    const uint32_t *v = &l.stored[y * l.width];
    if (l.bitsPerPixel == 1u) {
        std::vector<uint8_t> bits(v, v + l.width);
        return bitmapRow(bits, l, junk);
    }
    Bytes row(l.bytesPerLine, 0);
    if (l.junk)
        for (uint8_t &b : row)
            b = (uint8_t)junk();
    uint32_t bytes = l.bitsPerPixel / 8u;
    for (uint32_t x = 0; x < l.width; x++) {
        if (l.bitsPerPixel == 4u) {
            uint32_t shift = ((x & 1u) == 0u) == (l.bitOrder != 0u) ? 4u : 0u;
            row[x / 2u] = (uint8_t)((row[x / 2u] & ~(0xFu << shift)) | (v[x] << shift));
        } else {
            for (uint32_t b = 0; b < bytes; b++)
                row[x * bytes + b] = (uint8_t)(v[x] >> (8u * (l.byteOrder ? bytes - 1u - b : b)));
        }
    }
    return row;
}

// The image data: rows, or for XY formats `depth` planes of `height` rows,
// the most significant plane first.
Bytes imageData(const Layout &l)
{
    Rng junk(l.junkSeed);
    Bytes data;
    auto append = [&](const Bytes &row) { data.insert(data.end(), row.begin(), row.end()); };
    if (l.isXY()) {
        std::vector<uint8_t> bits(l.width);
        for (uint32_t k = 0; k < l.depth; k++)
            for (uint32_t y = 0; y < l.height; y++) {
                for (uint32_t x = 0; x < l.width; x++)
                    bits[x] = (uint8_t)((l.stored[y * l.width + x] >> (l.depth - 1u - k)) & 1u);
                append(bitmapRow(bits, l, junk));
            }
    } else {
        for (uint32_t y = 0; y < l.height; y++)
            append(l.x10 ? packedRow(&l.stored[y * l.width], l.width, l.depth, l.bytesPerLine, l, junk)
                         : zRow(l, y, junk));
    }
    return data;
}

// The name, the colour map and the data of a layout, in a file of either variant.
void fillParts(xt::XwdParts &f, const Layout &l)
{
    f.windowName = l.name;
    f.emptyNameStored = l.emptyNameStored;
    f.colors = l.map;
    f.data = imageData(l);
}

Bytes x11File(const Layout &l)
{
    uint32_t channelBits = l.hasMasks() ? widestChannel(l) : std::min(l.depth, 16u);
    xt::X11File f;
    fillParts(f, l);
    f[X11_FILE_VERSION] = 7;
    f[X11_PIXMAP_FORMAT] = l.format;
    f[X11_PIXMAP_DEPTH] = l.depth;
    f[X11_PIXMAP_WIDTH] = l.width;
    f[X11_PIXMAP_HEIGHT] = l.height;
    f[X11_BYTE_ORDER] = l.byteOrder;
    f[X11_BITMAP_UNIT] = l.unit;
    f[X11_BITMAP_BIT_ORDER] = l.bitOrder;
    f[X11_BITMAP_PAD] = l.pad;
    f[X11_BITS_PER_PIXEL] = l.bitsPerPixel;
    f[X11_BYTES_PER_LINE] = l.bytesPerLine;
    f[X11_VISUAL_CLASS] = l.visual;
    f[X11_RED_MASK] = l.red;
    f[X11_GREEN_MASK] = l.green;
    f[X11_BLUE_MASK] = l.blue;
    f[X11_BITS_PER_RGB] = std::max(channelBits, 1u);
    f[X11_COLORMAP_ENTRIES] = std::max((uint32_t)l.map.size(), 1u << std::min(channelBits, 16u));
    f[X11_WINDOW_WIDTH] = l.width;
    f[X11_WINDOW_HEIGHT] = l.height;
    return f.bytes();
}

Bytes x10File(const Layout &l)
{
    xt::X10File f;
    fillParts(f, l);
    f[X10_FILE_VERSION] = 6;
    f[X10_DISPLAY_TYPE] = l.visual;
    f[X10_DISPLAY_PLANES] = l.depth;
    f[X10_PIXMAP_FORMAT] = l.format;
    f[X10_PIXMAP_WIDTH] = l.width;
    f[X10_PIXMAP_HEIGHT] = l.height;
    f.short16(X10_WINDOW_WIDTH) = (uint16_t)l.width;
    f.short16(X10_WINDOW_HEIGHT) = (uint16_t)l.height;
    return f.bytes();
}

// ---- What the host should receive ---------------------------------------

// A field of the pixel widened or narrowed to 8 bits: 8 bits or more keep
// their upper 8, fewer are repeated from the top down (5-bit 0x1F is 0xFF).
uint8_t scaledField(uint32_t pixel, uint32_t mask)
{
    uint32_t w = fieldWidth(mask);
    if (w == 0u)
        return 0;
    uint32_t v = (pixel & mask) >> lowestBit(mask);
    if (w >= 8u)
        return (uint8_t)(v >> (w - 8u));
    uint32_t out = 0;
    for (uint32_t i = 0; i < 8u; i++)
        out |= ((v >> (w - 1u - i % w)) & 1u) << (7u - i);
    return (uint8_t)out;
}

// DirectColor: the field indexes the map; beyond it the channel is 0.
uint8_t lookedUp(const Layout &l, uint32_t pixel, uint32_t mask, uint16_t xt::Rgb16::*component)
{
    uint32_t index = (pixel & mask) >> (mask ? lowestBit(mask) : 0u);
    return index < l.map.size() ? (uint8_t)((l.map[index].*component) >> 8) : 0u;
}

// Blue, green, red, 0 of one pixel, through the lookups, the map, as a
// grey level or through the masks.
std::array<uint8_t, 4> colourOf(const Layout &l, uint32_t p)
{
    if (l.indexesMap()) {
        if (p >= l.map.size())
            return {0, 0, 0, 0};
        return {(uint8_t)(l.map[p].blue >> 8), (uint8_t)(l.map[p].green >> 8), (uint8_t)(l.map[p].red >> 8), 0};
    }
    if (l.greyLevels()) {
        uint8_t v = (uint8_t)(p >> (l.depth - 8u));
        return {v, v, v, 0};
    }
    if (l.directLookups())
        return {lookedUp(l, p, l.blue, &xt::Rgb16::blue), lookedUp(l, p, l.green, &xt::Rgb16::green),
                lookedUp(l, p, l.red, &xt::Rgb16::red), 0};
    return {scaledField(p, l.blue), scaledField(p, l.green), scaledField(p, l.red), 0};
}

struct ExpectedPalette {
    bool attached = false;  // a palette object, not null
    tk::PaletteObject::Kind kind = tk::PaletteObject::Table;
    int32_t bits = 0;              // Grey and Color
    int32_t count = 0;             // as passed to krnSetBitmapPalette
    std::vector<uint8_t> entries;  // Table: blue, green, red, 0 each
};

ExpectedPalette expectedPalette(const Layout &l)
{
    ExpectedPalette e;
    auto table = [&](uint32_t n, const std::function<std::array<uint8_t, 4>(uint32_t)> &entry) {
        e.attached = true;
        e.kind = tk::PaletteObject::Table;
        for (uint32_t p = 0; p < n; p++) {
            std::array<uint8_t, 4> c = entry(p);
            e.entries.insert(e.entries.end(), c.begin(), c.end());
        }
    };
    auto fromMap = [&](uint32_t i) -> std::array<uint8_t, 4> {
        if (i >= l.map.size())
            return {0, 0, 0, 0};
        return {(uint8_t)(l.map[i].blue >> 8), (uint8_t)(l.map[i].green >> 8), (uint8_t)(l.map[i].red >> 8), 0};
    };
    auto standard = [&](tk::PaletteObject::Kind kind) {
        e.attached = true;
        e.kind = kind;
        e.bits = (int32_t)l.depth;
    };

    // X10: the colour map's own entries, as many as it has; without one the
    // display type's standard palette of 2^planes entries. X11 up to 8
    // bits: 2^depth entries; XYBitmap the grey bitmap palette, TrueColor
    // (and DirectColor) masks ahead of any map, a map black past its end,
    // else the visual's standard palette. Deeper: none.
    if (l.x10) {
        if (!l.map.empty()) {
            e.count = (int32_t)l.map.size();
            table((uint32_t)l.map.size(), fromMap);
        } else {
            e.count = 1 << l.depth;
            standard(l.visual <= GRAY_SCALE ? tk::PaletteObject::Grey : tk::PaletteObject::Color);
        }
        return e;
    }
    if (l.depth > 8u)
        return e;  // no palette, count 0
    uint32_t n = 1u << l.depth;
    e.count = (int32_t)n;
    if (l.format == XY_BITMAP) {
        standard(tk::PaletteObject::Grey);
    } else if (l.directLookups() || ((l.visual == TRUE_COLOR || l.visual == DIRECT_COLOR) && l.hasMasks())) {
        table(n, [&](uint32_t p) { return colourOf(l, p); });
    } else if (!l.map.empty()) {
        table(n, fromMap);
    } else if (l.visual <= GRAY_SCALE) {
        standard(tk::PaletteObject::Grey);
    } else {
        standard(tk::PaletteObject::Color);
    }
    return e;
}

std::string hex(uint32_t v)
{
    char s[16];
    std::snprintf(s, sizeof s, "0x%x", v);
    return s;
}

std::string checkPalette(const Layout &l)
{
    const auto &calls = tk::kernel().setPaletteCalls();
    if (calls.size() != 1u)
        return "krnSetBitmapPalette called " + std::to_string(calls.size()) + " times";
    ExpectedPalette want = expectedPalette(l);
    const tk::SetPaletteCall &call = calls[0];
    if (call.count != want.count)
        return "palette count " + std::to_string(call.count) + ", expected " + std::to_string(want.count);
    if ((call.palette != nullptr) != want.attached)
        return want.attached ? "no palette attached" : "a palette attached where none belongs";
    if (!want.attached)
        return "";
    const tk::PaletteObject *p = tk::kernel().palette(call.palette);
    if (p == nullptr)
        return "the palette attached is not one the kernel made";
    static const char *kinds[] = {"grey", "colour", "table"};
    if (p->kind != want.kind)
        return std::string("a ") + kinds[p->kind] + " palette, expected a " + kinds[want.kind] + " one";
    if (want.kind != tk::PaletteObject::Table) {
        if (p->bits != want.bits)
            return "a standard palette of " + std::to_string(p->bits) + " bits, expected " + std::to_string(want.bits);
        return "";
    }
    if (p->entries.size() != want.entries.size())
        return "a palette of " + std::to_string(p->entries.size() / 4) + " entries, expected " +
               std::to_string(want.entries.size() / 4);
    for (size_t i = 0; i < want.entries.size(); i += 4)
        for (size_t c = 0; c < 4; c++)
            if (p->entries[i + c] != want.entries[i + c])
                return "palette entry " + std::to_string(i / 4) + " byte " + std::to_string(c) + " is " +
                       hex(p->entries[i + c]) + ", expected " + hex(want.entries[i + c]);
    return "";
}

// The pixels of one delivered row (the padding after them is not looked at).
std::string checkRow(const Layout &l, uint32_t y, const std::vector<uint8_t> &row)
{
    uint32_t bits = l.announcedBits();
    for (uint32_t x = 0; x < l.width; x++) {
        uint32_t p = l.pixels[y * l.width + x];
        std::string where = "row " + std::to_string(y) + " pixel " + std::to_string(x) + " (value " + hex(p) +
                            ", stored " + hex(l.stored[y * l.width + x]) + ")";
        if (bits == 32u) {
            std::array<uint8_t, 4> want = colourOf(l, p);
            if (l.passesThrough())
                want[3] = (uint8_t)(l.stored[y * l.width + x] >> 24);
            for (uint32_t c = 0; c < 4u; c++)
                if (row[4u * x + c] != want[c])
                    return where + ": bytes " + hex(row[4u * x]) + " " + hex(row[4u * x + 1]) + " " +
                           hex(row[4u * x + 2]) + " " + hex(row[4u * x + 3]) + ", expected " + hex(want[0]) + " " +
                           hex(want[1]) + " " + hex(want[2]) + " " + hex(want[3]);
            continue;
        }
        uint32_t got = 0;
        for (uint32_t i = 0; i < bits; i++) {
            uint32_t at = x * bits + i;
            got = (got << 1) | ((row[at / 8u] >> (7u - at % 8u)) & 1u);
        }
        if (got != p)
            return where + ": delivered " + hex(got);
    }
    return "";
}

// Decodes the layout's file; empty when everything the host received is
// what the picture says, else the first difference.
std::string decodeAndCheck(const Layout &l)
{
    tk::kernel().reset();
    tk::kernel().addFile("random.xwd", l.x10 ? x10File(l) : x11File(l));
    tk::LoadOutcome o = tk::runLoad("random.xwd");
    std::string why;
    uint32_t rowBytes = ((l.width * l.announcedBits() + 31u) >> 5) * 4u;
    if (o.info.status != FLT_SUCCESS) {
        why = "fltInfo status " + std::to_string(o.info.status);
    } else if (o.info.format != (l.x10 ? FORMAT_XWD_X10 : FORMAT_XWD_X11) || o.info.width != l.width ||
               o.info.height != l.height || o.info.bitsPerPixel != l.announcedBits() ||
               o.info.imageSize != rowBytes * l.height) {
        why = "fltInfo announced format " + std::to_string(o.info.format) + ", " + std::to_string(o.info.width) +
              " x " + std::to_string(o.info.height) + " at " + std::to_string(o.info.bitsPerPixel) +
              " bits, image_size " + std::to_string(o.info.imageSize);
    } else if (o.status != FLT_SUCCESS) {
        why = "fltLoad status " + std::to_string(o.status);
    } else if (!o.protocolErrors.empty()) {
        why = "row callback: " + o.protocolErrors[0];
    } else if (o.rows.size() != l.height) {
        why = std::to_string(o.rows.size()) + " rows delivered";
    } else {
        for (uint32_t y = 0; y < l.height && why.empty(); y++) {
            const tk::DeliveredRow &row = o.rows[y];
            uint32_t flags = 0x23u | (y == 0 ? 0x04u : 0u) | (y + 1 == l.height ? 0x08u : 0u);
            if (row.index != y || row.count != 1u || row.flags != flags)
                why = "row " + std::to_string(y) + " delivered as index " + std::to_string(row.index) + ", count " +
                      std::to_string(row.count) + ", flags " + hex(row.flags);
            else
                why = checkRow(l, y, row.bytes);
        }
        if (why.empty())
            why = checkPalette(l);
    }
    if (why.empty() && !tk::kernel().clean())
        why = "kernel not clean after the load: " + tk::kernel().report();
    return why;
}

// ---- Shrinking a failure --------------------------------------------------

// The layout cut to the top-left width x height pixels, with bytes_per_line
// recomputed and the same padding beyond the pad.
Layout cropped(const Layout &l, uint32_t width, uint32_t height)
{
    Layout c = l;
    c.width = width;
    c.height = height;
    c.pixels.clear();
    c.stored.clear();
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            c.pixels.push_back(l.pixels[y * l.width + x]);
            c.stored.push_back(l.stored[y * l.width + x]);
        }
    c.bytesPerLine = shortestRow(c, width) + c.extraPad;
    return c;
}

// The smallest layout, by a greedy search, that still fails.
Layout shrink(Layout l)
{
    for (bool progress = true; progress;) {
        progress = false;
        std::vector<Layout> candidates;
        if (l.height > 1)
            candidates.push_back(cropped(l, l.width, 1));
        for (uint32_t w : {1u, l.width / 2u, l.width - 1u})
            if (w >= 1u && w < l.width)
                candidates.push_back(cropped(l, w, l.height));
        if (!l.name.empty() || l.emptyNameStored) {
            Layout c = l;
            c.name.clear();
            c.emptyNameStored = false;
            candidates.push_back(c);
        }
        if (l.junk || l.stored != l.pixels) {
            Layout c = l;
            c.junk = false;
            c.stored = c.pixels;
            candidates.push_back(c);
        }
        if (l.extraPad != 0u) {
            Layout c = l;
            c.extraPad = 0;
            c.bytesPerLine = shortestRow(c, c.width);
            candidates.push_back(c);
        }
        for (const Layout &c : candidates)
            if (!decodeAndCheck(c).empty()) {
                l = c;
                progress = true;
                break;
            }
    }
    return l;
}

uint32_t envNumber(const char *name, uint32_t fallback)
{
    const char *v = std::getenv(name);
    return v && *v ? (uint32_t)std::strtoul(v, nullptr, 0) : fallback;
}

TEST(RandomLayout, EveryFileDecodesToItsPicture)
{
    const uint32_t seed = envNumber("XWD_RANDOM_LAYOUT_SEED", 20240611u);
    const uint32_t count = envNumber("XWD_RANDOM_LAYOUT_COUNT", 3000u);
    const uint32_t only = envNumber("XWD_RANDOM_LAYOUT_CASE", 0xFFFFFFFFu);
    std::printf("random layouts: seed %u, %u files\n", seed, only == 0xFFFFFFFFu ? count : 1u);
    uint32_t failed = 0, x10 = 0, xy = 0, deep = 0, deepIndexed = 0, deepGrey = 0, shortMaps = 0, longNames = 0;
    for (uint32_t i = 0; i < count; i++) {
        if (only != 0xFFFFFFFFu && i != only)
            continue;
        std::seed_seq s{seed, i};
        Rng r(s);
        Layout l = randomLayout(r);
        x10 += l.x10;
        xy += l.isXY();
        deep += l.depth > 8u;
        deepIndexed += l.indexesMap();
        deepGrey += l.greyLevels();
        shortMaps += !l.map.empty() && l.map.size() < (1u << std::min(l.depth, 16u));
        longNames += l.name.size() > 100u;
        std::string why = decodeAndCheck(l);
        if (why.empty())
            continue;
        if (++failed <= 10) {
            Layout small = shrink(l);
            ADD_FAILURE() << "case " << i << " (XWD_RANDOM_LAYOUT_SEED=" << seed << " XWD_RANDOM_LAYOUT_CASE=" << i
                          << "): " << describe(l) << ": " << why << "\n  smallest failing: " << describe(small) << ": "
                          << decodeAndCheck(small);
        }
    }
    std::printf("random layouts: %u X10, %u XY, %u deeper than 8 bits (%u indexing the colour map, %u grey "
                "levels), %u short colour maps, %u long names; %u failed\n",
                x10, xy, deep, deepIndexed, deepGrey, shortMaps, longNames, failed);
    EXPECT_EQ(failed, 0u);
    tk::kernel().reset();
}

}  // namespace
