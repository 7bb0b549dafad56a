#include "pixel_converters.h"

#include "../../xwd/byte_order.h"
#include "rgb16_tables.h"

namespace {

// 5-6-5 and 5-5-5 pixels, the common 16-bit visuals.
constexpr bool isMask565(const PixelMasks &m)
{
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
    for (; x + 2u <= width; x += 2u, in += 4, out += 8) {
        uint32_t w = loadU32(in);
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
        p[1] = (w0 >> 24) | ((w1 & 0xFFFFu) << 8);
        p[2] = (w1 >> 16) | ((w2 & 0xFFu) << 16);
        p[3] = w2 >> 8;
        for (uint32_t i = 0; i < 4u; i++) {
            // MSBFirst pixels hold red, green, blue: reverse their bytes.
            storeU32(out + 4u * i, MsbFirst ? swapWord(p[i]) >> 8 : p[i]);
        }
    }
    for (; x < width; x++, in += 3, out += 4) {
        if (MsbFirst)
            storeBgr0(out, in[2], in[1], in[0]);
        else
            storeBgr0(out, in[0], in[1], in[2]);
    }
}

// Through the colour map: each channel's subfield (DirectColor) or the
// whole value (the colour-map classes) looked up.
template <bool MsbFirst> void lookedUpRowToBgr0(const uint8_t *in, uint8_t *out, uint32_t width, const PixelFormat &f)
{
    uint32_t bytes = f.bitsPerPixel / 8u;
    for (uint32_t x = 0; x < width; x++, in += bytes, out += 4)
        storeU32(out, lookUpBgr0(readStoredPixel(in, bytes, MsbFirst), f.lookups));
}

// A stored pixel of `Bytes` bytes as a number: whole-word loads for the
// sizes that have them.
template <uint32_t Bytes, bool MsbFirst> inline uint32_t storedPixel(const uint8_t *in)
{
    if (Bytes == 4u)
        return MsbFirst ? swapWord(loadU32(in)) : loadU32(in);
    if (Bytes == 2u)
        return MsbFirst ? (uint32_t)in[0] << 8 | in[1] : (uint32_t)in[1] << 8 | in[0];
    return readStoredPixel(in, Bytes, MsbFirst);
}

// Through the load's byte tables: one lookup per byte of the pixel that a
// mask reaches (Used of them, from the least significant).
template <uint32_t Bytes, bool MsbFirst, uint32_t Used>
void byteTablesRowToBgr0(const uint8_t *in, uint8_t *out, uint32_t width, const PixelFormat &f)
{
    const uint32_t *t = f.tables->share;
    for (uint32_t x = 0; x < width; x++, in += Bytes, out += 4) {
        uint32_t p = storedPixel<Bytes, MsbFirst>(in);
        uint32_t v = t[p & 0xFFu] | t[256u + ((p >> 8) & 0xFFu)];
        if (Used > 2u)
            v |= t[512u + ((p >> 16) & 0xFFu)];
        if (Used > 3u)
            v |= t[768u + (p >> 24)];
        storeU32(out, v);
    }
}

// Through the load's channel tables: one lookup per channel.
template <uint32_t Bytes, bool MsbFirst>
void channelTablesRowToBgr0(const uint8_t *in, uint8_t *out, uint32_t width, const PixelFormat &f)
{
    // Locals: the stores through `out` could otherwise be taken to change
    // the tables' fields.
    const PixelTables &t = *f.tables;
    const uint32_t *b = t.channel[0], *g = t.channel[1], *r = t.channel[2];
    const uint32_t mb = t.mask[0], mg = t.mask[1], mr = t.mask[2];
    const uint32_t sb = t.shift[0], sg = t.shift[1], sr = t.shift[2];
    for (uint32_t x = 0; x < width; x++, in += Bytes, out += 4) {
        uint32_t p = storedPixel<Bytes, MsbFirst>(in);
        storeU32(out, b[(p & mb) >> sb] | g[(p & mg) >> sg] | r[(p & mr) >> sr]);
    }
}

// The same for 10-bit fields at bits 0, 10 and 20 (DirectColor at depth
// 30), the fields' places known when compiled: blue, green and red from
// the bottom up, or red, green, blue.
// The three tables of 1024 entries lie one after another (pixel_tables.h),
// so one pointer reaches all of them: on i686 that leaves the loop its
// registers. Four pixels a step.
template <bool BlueAtBottom> inline uint32_t tenBitColor(const uint32_t *t, uint32_t p)
{
    const uint32_t bottom = BlueAtBottom ? 0u : 2048u, top = BlueAtBottom ? 2048u : 0u;
    return t[bottom + (p & 0x3FFu)] | t[1024u + ((p >> 10) & 0x3FFu)] | t[top + ((p >> 20) & 0x3FFu)];
}

template <bool MsbFirst, bool BlueAtBottom>
void tenBitTablesRowToBgr0(const uint8_t *in, uint8_t *out, uint32_t width, const PixelFormat &f)
{
    const uint32_t *t = f.tables->channel[0];
    uint32_t x = 0;
    for (; x + 4u <= width; x += 4u) {
        storeU32(out + 4u * x, tenBitColor<BlueAtBottom>(t, storedPixel<4, MsbFirst>(in + 4u * x)));
        storeU32(out + 4u * x + 4u, tenBitColor<BlueAtBottom>(t, storedPixel<4, MsbFirst>(in + 4u * x + 4u)));
        storeU32(out + 4u * x + 8u, tenBitColor<BlueAtBottom>(t, storedPixel<4, MsbFirst>(in + 4u * x + 8u)));
        storeU32(out + 4u * x + 12u, tenBitColor<BlueAtBottom>(t, storedPixel<4, MsbFirst>(in + 4u * x + 12u)));
    }
    for (; x < width; x++)
        storeU32(out + 4u * x, tenBitColor<BlueAtBottom>(t, storedPixel<4, MsbFirst>(in + 4u * x)));
}

template <bool MsbFirst> RowConverter tablesInOrder(PixelTableKind kind, uint32_t bytes, const PixelMasks &m)
{
    if (kind == PIXEL_TABLES_CHANNELS && bytes == 4u && m.green.mask == 0xFFC00u) {
        if (m.blue.mask == 0x3FFu && m.red.mask == 0x3FF00000u)
            return tenBitTablesRowToBgr0<MsbFirst, true>;
        if (m.red.mask == 0x3FFu && m.blue.mask == 0x3FF00000u)
            return tenBitTablesRowToBgr0<MsbFirst, false>;
    }
    if (kind == PIXEL_TABLES_BYTES) {
        // Bytes above the masks add nothing (a field with no mask is in
        // the lowest byte's table).
        bool topByteUsed = ((m.red.mask | m.green.mask | m.blue.mask) >> 24) != 0u;
        if (bytes == 2u)
            return byteTablesRowToBgr0<2, MsbFirst, 2>;
        if (bytes == 3u)
            return byteTablesRowToBgr0<3, MsbFirst, 3>;
        return topByteUsed ? byteTablesRowToBgr0<4, MsbFirst, 4> : byteTablesRowToBgr0<4, MsbFirst, 3>;
    }
    return bytes == 2u   ? channelTablesRowToBgr0<2, MsbFirst>
           : bytes == 3u ? channelTablesRowToBgr0<3, MsbFirst>
                         : channelTablesRowToBgr0<4, MsbFirst>;
}

// DirectColor: byte tables when every field lies within a byte, channel
// tables for fields up to 10 bits, the lookups themselves beyond (with
// AVX-512's byte permutes, lane tables for fields up to 10 bits).
PixelTableKind directColorTables(const PixelMasks &m)
{
    if (channelsWithinBytes(m))
        return PIXEL_TABLES_BYTES;
    return channelsFitTables(m) ? PIXEL_TABLES_CHANNELS : PIXEL_TABLES_NONE;
}

template <bool MsbFirst> Bgr0Choice chooseInOrder(const PixelFormat &f)
{
    uint32_t bytes = f.bitsPerPixel / 8u;
    if (f.colorMapLookups) {
        PixelTableKind kind = directColorTables(f.masks);
        if (kind == PIXEL_TABLES_NONE)
            return {lookedUpRowToBgr0<MsbFirst>, kind};
#if XWD_HAS_SSE2_CODE
        if (f.vector >= VECTOR_AVX512_VBMI) {
            if (RowConverter c = chooseAvx512Bgr0Converter(f, bytes, MsbFirst))
                return {c, PIXEL_TABLES_LANES};
        }
#endif
        return {tablesInOrder<MsbFirst>(kind, bytes, f.masks), kind};
    }
#if XWD_HAS_SSE2_CODE
    if (f.vector >= VECTOR_SSE2) {
        if (RowConverter c = chooseSse2Bgr0Converter(f, bytes, MsbFirst))
            return {c, PIXEL_TABLES_NONE};
    }
#endif
    if (bytes == 2u && isMask565(f.masks))
        return {rgb16RowToBgr0<MsbFirst, RGB565_LOW, RGB565_HIGH>, PIXEL_TABLES_NONE};
    if (bytes == 2u && isMask555(f.masks))
        return {rgb16RowToBgr0<MsbFirst, RGB555_LOW, RGB555_HIGH>, PIXEL_TABLES_NONE};
    if (bytes == 4u && pixelMasksAre888(&f.masks))
        return {rgb888x32RowToBgr0<MsbFirst>, PIXEL_TABLES_NONE};
    if (bytes == 3u && pixelMasksAre888(&f.masks))
        return {rgb888x24RowToBgr0<MsbFirst>, PIXEL_TABLES_NONE};
    return {tablesInOrder<MsbFirst>(PIXEL_TABLES_BYTES, bytes, f.masks), PIXEL_TABLES_BYTES};
}

uint32_t storedPixelAt(const uint8_t *stored, uint32_t x, uint32_t bitsPerPixel, bool msbFirst)
{
    switch (bitsPerPixel) {
    case 4:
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
    for (uint32_t x = 0; x < width; x++, host += 4) {
        uint32_t v = loadU32(host);
        if (v >> 24)
            storeU32(host, v & 0x00FFFFFFu);
    }
}

template <const ByteTable<uint32_t> &Low, const ByteTable<uint32_t> &High>
void values16ToBgr0(const uint8_t *values, uint8_t *host, uint32_t width, const PixelFormat &)
{
    for (uint32_t x = 0; x < width; x++, values += 4, host += 4) {
        uint32_t v = loadU32(values);
        storeU32(host, Low[v & 0xFFu] | High[(v >> 8) & 0xFFu]);
    }
}

void lookedUpValuesToBgr0(const uint8_t *values, uint8_t *host, uint32_t width, const PixelFormat &f)
{
    for (uint32_t x = 0; x < width; x++, values += 4, host += 4)
        storeU32(host, lookUpBgr0(loadU32(values), f.lookups));
}

// Merged values are 32-bit pixels in host order: the converters of
// stored LSBFirst 32-bit pixels, but for the masks that have loops of
// their own (8-8-8 in place, the 16-bit tables) when no vector converter
// takes them.
Bgr0Choice chooseForValues(const PixelFormat &f)
{
    PixelFormat values = f;
    values.bitsPerPixel = 32u;
    values.byteOrder = 0u;
    if (f.colorMapLookups) {
        Bgr0Choice c = chooseInOrder<false>(values);
        // Of the converters for stored pixels, only the lookups themselves
        // take the pixel size from the format, which is the file's.
        return c.tables == PIXEL_TABLES_NONE ? Bgr0Choice{lookedUpValuesToBgr0, PIXEL_TABLES_NONE} : c;
    }
    if (pixelMasksAre888(&f.masks))
        return {values888InPlace, PIXEL_TABLES_NONE};
#if XWD_HAS_SSE2_CODE
    if (f.vector >= VECTOR_SSE2) {
        if (RowConverter c = chooseSse2Bgr0Converter(values, 4u, false))
            return {c, PIXEL_TABLES_NONE};
    }
#endif
    if (isMask565(f.masks))
        return {values16ToBgr0<RGB565_LOW, RGB565_HIGH>, PIXEL_TABLES_NONE};
    if (isMask555(f.masks))
        return {values16ToBgr0<RGB555_LOW, RGB555_HIGH>, PIXEL_TABLES_NONE};
    return {tablesInOrder<false>(PIXEL_TABLES_BYTES, 4u, f.masks), PIXEL_TABLES_BYTES};
}

Bgr0Choice chooseForStored(const PixelFormat &f)
{
    return f.byteOrder != 0u ? chooseInOrder<true>(f) : chooseInOrder<false>(f);
}

} // namespace

Bgr0Choice chooseBgr0Converter(const PixelFormat &format)
{
    return chooseForStored(format);
}

void repackPixelsRow(const uint8_t *stored, uint8_t *host, uint32_t width, const PixelFormat &f)
{
    uint32_t depth = f.depth, keep = (1u << depth) - 1u;
    bool msbFirst = f.byteOrder != 0u;
    uint32_t acc = 0, accBits = 0, out = 0;
    for (uint32_t x = 0; x < width; x++) {
        acc = (acc << depth) | (storedPixelAt(stored, x, f.bitsPerPixel, msbFirst) & keep);
        accBits += depth;
        while (accBits >= 8u) {
            accBits -= 8u;
            host[out++] = (uint8_t)(acc >> accBits);
        }
        acc &= (1u << accBits) - 1u;
    }
    if (accBits > 0u)
        host[out] = (uint8_t)(acc << (8u - accBits));
}

Bgr0Choice chooseValuesConverter(const PixelFormat &f)
{
    return chooseForValues(f);
}
