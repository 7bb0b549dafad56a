/*
 * Turns rows of pixels into host rows, either 32-bit pixels (blue, green, red, 0) or pixels packed
 * to `depth` bits. chooseBgr0Converter picks a RowConverter for pixels as stored,
 * chooseValuesConverter one for merged 32-bit values in host order. The chosen converter must be
 * called with the same PixelFormat, because the masked and looked-up ones read masks, sizes or
 * lookups from it again. For stored pixels the byte order is settled at the choice, as a template
 * argument. The last three functions build a temporary PixelFormat and convert one row in a single
 * call.
 */
#include "pixel_converters.h"

#include "../xwd/byte_order.h"
#include "rgb16_tables.h"

namespace {

inline void putBgr0(uint8_t *out, uint32_t pixel, const PixelMasks &m)
{
    out[0] = scaleChannel(pixel, &m.blue);
    out[1] = scaleChannel(pixel, &m.green);
    out[2] = scaleChannel(pixel, &m.red);
    out[3] = 0;
}

// 5-6-5 and 5-5-5 pixels, the common 16-bit visuals.
constexpr bool isMask565(const PixelMasks &m)
{
    // All three masks must match: with red 0x001F and blue 0xF800 the pixel has the same layout
    // but swapped channels, and must go through the masked converter.
    return m.red.mask == 0xF800u && m.green.mask == 0x07E0u && m.blue.mask == 0x001Fu;
}

constexpr bool isMask555(const PixelMasks &m)
{
    return m.red.mask == 0x7C00u && m.green.mask == 0x03E0u && m.blue.mask == 0x001Fu;
}

// Output pixels are built as one little-endian word: blue in the low
// byte, then green, red and 0.
inline void storeBgr0(uint8_t *out, uint32_t b, uint32_t g, uint32_t r)
{
    storeU32(out, b | (g << 8) | (r << 16));
}

// 16-bit pixels by table, two stored pixels per word load. `Low` and
// `High` are the tables of the pixel's low and high byte.
template <bool MsbFirst, const ByteTable<uint32_t> &Low, const ByteTable<uint32_t> &High>
void rgb16RowToBgr0(const uint8_t *in, uint8_t *out, uint32_t width, const PixelFormat &)
{
    // Stored byte 0 is the high byte in MSBFirst order.
    const ByteTable<uint32_t> &first = MsbFirst ? High : Low, &second = MsbFirst ? Low : High;
    uint32_t x = 0;
    // Width 5 takes pairs at x = 0 and 2 and leaves x = 4 to the code after the loop, so no word
    // load reaches past the last pixel.
    for (; x + 2u <= width; x += 2u, in += 4, out += 8) {
        uint32_t w = loadU32(in);
        // Green lies across both bytes of a pixel, so a colour is the OR of two table entries. An
        // MSBFirst 0xF800 is stored as F8 00: 0xF8 is looked up in High, 0x00 in Low.
        storeU32(out, first[w & 0xFFu] | second[(w >> 8) & 0xFFu]);
        storeU32(out + 4, first[(w >> 16) & 0xFFu] | second[w >> 24]);
    }
    if (x < width)
        storeU32(out, first[in[0]] | second[in[1]]);
}

// 8-8-8 in 32-bit pixels: one word in, one word out.
template <bool MsbFirst> void rgb888x32RowToBgr0(const uint8_t *in, uint8_t *out, uint32_t width, const PixelFormat &)
{
    for (uint32_t x = 0; x < width; x++, in += 4, out += 4) {
        uint32_t w = loadU32(in);
        // An MSBFirst pixel stored as 00 RR GG BB loads as 0xBBGGRR00 and swaps to 0x00RRGGBB. The
        // mask clears the pad byte, which may hold anything in the file.
        storeU32(out, (MsbFirst ? swapWord(w) : w) & 0x00FFFFFFu);
    }
}

// 8-8-8 in packed 24-bit pixels: four pixels are three stored words.
template <bool MsbFirst> void rgb888x24RowToBgr0(const uint8_t *in, uint8_t *out, uint32_t width, const PixelFormat &)
{
    uint32_t x = 0;
    for (; x + 4u <= width; x += 4u, in += 12, out += 16) {
        uint32_t w0 = loadU32(in), w1 = loadU32(in + 4), w2 = loadU32(in + 8);
        uint32_t p[4];
        // Stored bytes in file order, pixel by pixel, as little-endian words.
        p[0] = w0 & 0x00FFFFFFu;
        // Pixel 1 is stored bytes 3, 4 and 5: the top byte of w0, then the low two bytes of w1.
        p[1] = (w0 >> 24) | ((w1 & 0xFFFFu) << 8);
        p[2] = (w1 >> 16) | ((w2 & 0xFFu) << 16);
        p[3] = w2 >> 8;
        // Each p[i] has a zero top byte. The swap moves that zero to the bottom and the shift by 8
        // drops it: 0x00BBGGRR becomes 0xRRGGBB00, then 0x00RRGGBB.
        for (uint32_t i = 0; i < 4u; i++) {
            // MSBFirst pixels hold red, green, blue: reverse their bytes.
            storeU32(out + 4u * i, MsbFirst ? swapWord(p[i]) >> 8 : p[i]);
        }
    }
    // The last width % 4 pixels go byte by byte, since a word load could run past the row's end.
    for (; x < width; x++, in += 3, out += 4) {
        if (MsbFirst)
            storeBgr0(out, in[2], in[1], in[0]);
        else
            storeBgr0(out, in[0], in[1], in[2]);
    }
}

// Any masks, one pixel at a time.
template <bool MsbFirst> void maskedRowToBgr0(const uint8_t *in, uint8_t *out, uint32_t width, const PixelFormat &f)
{
    // Needs whole bytes per pixel: 4 bits would give 0 here and `in` would not advance.
    uint32_t bytes = f.bitsPerPixel / 8u;
    for (uint32_t x = 0; x < width; x++, in += bytes, out += 4)
        putBgr0(out, readStoredPixel(in, bytes, MsbFirst), f.masks);
}

// Through the colour map: each channel's subfield (DirectColor) or the
// whole value (the colour-map classes) looked up.
template <bool MsbFirst> void lookedUpRowToBgr0(const uint8_t *in, uint8_t *out, uint32_t width, const PixelFormat &f)
{
    uint32_t bytes = f.bitsPerPixel / 8u;
    for (uint32_t x = 0; x < width; x++, in += bytes, out += 4)
        storeU32(out, lookUpBgr0(readStoredPixel(in, bytes, MsbFirst), f.lookups));
}

template <bool MsbFirst> RowConverter chooseInOrder(const PixelFormat &f)
{
    uint32_t bytes = f.bitsPerPixel / 8u;
    // Tested before the masks: a DirectColor format can have 8-8-8 masks too, and the mask
    // converters would bypass its colour map.
    if (f.colorMapLookups)
        return lookedUpRowToBgr0<MsbFirst>;
    // The byte count matters as well as the masks, because the table converter steps 2 bytes per
    // pixel. 5-6-5 masks in 32-bit pixels fall through to the masked converter.
    if (bytes == 2u && isMask565(f.masks))
        return rgb16RowToBgr0<MsbFirst, RGB565_LOW, RGB565_HIGH>;
    if (bytes == 2u && isMask555(f.masks))
        return rgb16RowToBgr0<MsbFirst, RGB555_LOW, RGB555_HIGH>;
    if (bytes == 4u && pixelMasksAre888(&f.masks))
        return rgb888x32RowToBgr0<MsbFirst>;
    if (bytes == 3u && pixelMasksAre888(&f.masks))
        return rgb888x24RowToBgr0<MsbFirst>;
    return maskedRowToBgr0<MsbFirst>;
}

uint32_t storedPixelAt(const uint8_t *stored, uint32_t x, uint32_t bitsPerPixel, bool msbFirst)
{
    switch (bitsPerPixel) {
    case 4:
        // The left pixel of a pair is the high nibble, whatever msbFirst says: x = 3 reads the low
        // nibble of stored[1].
        return (x & 1u) ? (stored[x >> 1] & 0x0Fu) : (uint32_t)(stored[x >> 1] >> 4);
    case 8:
        return stored[x];
    default:
        return readStoredPixel(stored + x * (bitsPerPixel / 8u), bitsPerPixel / 8u, msbFirst);
    }
}

// Merged values under 8-8-8 masks, in place: values of up to 24 planes
// already are the colours, so only a set top byte is cleared.
void values888InPlace(const uint8_t *values, uint8_t *host, uint32_t width, const PixelFormat &)
{
    if (values != host) {
        for (uint32_t x = 0; x < width; x++, values += 4, host += 4)
            storeU32(host, loadU32(values) & 0x00FFFFFFu);
        return;
    }
    // Only words with a set top byte are written back: 0x01ABCDEF becomes 0x00ABCDEF, while
    // 0x00ABCDEF is left alone.
    for (uint32_t x = 0; x < width; x++, host += 4) {
        uint32_t v = loadU32(host);
        if (v >> 24)
            storeU32(host, v & 0x00FFFFFFu);
    }
}

template <const ByteTable<uint32_t> &Low, const ByteTable<uint32_t> &High>
void values16ToBgr0(const uint8_t *values, uint8_t *host, uint32_t width, const PixelFormat &)
{
    // Each value is loaded before its 4 bytes are overwritten, so `values` and `host` may be the
    // same row. Bits above the low 16 are ignored.
    for (uint32_t x = 0; x < width; x++, values += 4, host += 4) {
        uint32_t v = loadU32(values);
        storeU32(host, Low[v & 0xFFu] | High[(v >> 8) & 0xFFu]);
    }
}

void maskedValuesToBgr0(const uint8_t *values, uint8_t *host, uint32_t width, const PixelFormat &f)
{
    for (uint32_t x = 0; x < width; x++, values += 4, host += 4)
        putBgr0(host, loadU32(values), f.masks);
}

void lookedUpValuesToBgr0(const uint8_t *values, uint8_t *host, uint32_t width, const PixelFormat &f)
{
    for (uint32_t x = 0; x < width; x++, values += 4, host += 4)
        storeU32(host, lookUpBgr0(loadU32(values), f.lookups));
}

} // namespace

RowConverter chooseBgr0Converter(const PixelFormat &format)
{
    return format.byteOrder != 0u ? chooseInOrder<true>(format) : chooseInOrder<false>(format);
}

void repackPixelsRow(const uint8_t *stored, uint8_t *host, uint32_t width, const PixelFormat &f)
{
    // The shift needs a depth below 32. `acc` must also hold up to 7 bits left over from earlier
    // pixels together with the new one, which fits for depths up to 25.
    uint32_t depth = f.depth, keep = (1u << depth) - 1u;
    bool msbFirst = f.byteOrder != 0u;
    uint32_t acc = 0, accBits = 0, out = 0;
    for (uint32_t x = 0; x < width; x++) {
        acc = (acc << depth) | (storedPixelAt(stored, x, f.bitsPerPixel, msbFirst) & keep);
        accBits += depth;
        // Bytes leave from the top, first pixel in the highest bits. With depth 3, pixels 5, 2, 7
        // make 101010111: 0xAB is written and one bit, 1, stays.
        while (accBits >= 8u) {
            accBits -= 8u;
            host[out++] = (uint8_t)(acc >> accBits);
        }
        acc &= (1u << accBits) - 1u;
    }
    // The last bits are moved to the top of their byte and the rest is 0: the single 1 left over
    // above becomes 0x80.
    if (accBits > 0u)
        host[out] = (uint8_t)(acc << (8u - accBits));
}

RowConverter chooseValuesConverter(const PixelFormat &f)
{
    // Lookups come first here too. No pixel size is tested, as merged values take 4 bytes whatever
    // their depth.
    if (f.colorMapLookups)
        return lookedUpValuesToBgr0;
    if (pixelMasksAre888(&f.masks))
        return values888InPlace;
    if (isMask565(f.masks))
        return values16ToBgr0<RGB565_LOW, RGB565_HIGH>;
    if (isMask555(f.masks))
        return values16ToBgr0<RGB555_LOW, RGB555_HIGH>;
    return maskedValuesToBgr0;
}

void pixelsRowToBgr0(const uint8_t *stored, uint8_t *host, uint32_t width, uint32_t bitsPerPixel,
                     uint32_t byteOrder, const PixelMasks *masks)
{
    // Depth 0 is harmless because the converters to 32-bit pixels don't read it, and the null
    // lookups go with colorMapLookups false, which keeps the looked-up converter from being
    // chosen. `masks` is dereferenced and must not be null.
    PixelFormat f{bitsPerPixel, byteOrder, 0u, *masks, false, nullptr};
    chooseBgr0Converter(f)(stored, host, width, f);
}

void pixelsRowRepack(const uint8_t *stored, uint8_t *host, uint32_t width, uint32_t bitsPerPixel,
                     uint32_t byteOrder, uint32_t depth)
{
    // Repacking reads only bitsPerPixel, byteOrder and depth, so the masks can stay empty.
    PixelFormat f{bitsPerPixel, byteOrder, depth, PixelMasks{}, false, nullptr};
    repackPixelsRow(stored, host, width, f);
}

void pixelValuesToBgr0(const uint8_t *values, uint8_t *host, uint32_t width, const PixelMasks *masks)
{
    PixelFormat f{32u, 0u, 0u, *masks, false, nullptr};
    chooseValuesConverter(f)(values, host, width, f);
}
