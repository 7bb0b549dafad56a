/*
 * Turns stored or already merged pixels into four-byte blue, green, red, 0 output. pixelsRowToBgr0
 * picks a loop by pixel size and channel masks: tables for 5-6-5 and 5-5-5, word moves for 8-8-8,
 * and per-channel scaling for the rest. pixelValuesToBgr0 makes a similar choice for merged 32-bit
 * values, which need no byte-order handling. The DirectColor pair skips the masks and sends each
 * pixel through the colour-map lookups instead.
 */
#include <string.h>

#include "pixel_converters.h"
#include "row_words.h"
#include "rgb16_tables.h"

/* The general route for masks without a faster loop: each channel is extracted and scaled
   separately. */
static void putBgr0(uint8_t *out, uint32_t pixel, const PixelMasks *m)
{
    out[0] = scaleChannel(pixel, &m->blue);
    out[1] = scaleChannel(pixel, &m->green);
    out[2] = scaleChannel(pixel, &m->red);
    out[3] = 0;
}

/* 5-6-5 and 5-5-5 pixels, the common 16-bit visuals. */
static int isMask565(const PixelMasks *m)
{
    return m->red.mask == 0xF800u && m->green.mask == 0x07E0u && m->blue.mask == 0x001Fu;
}

static int isMask555(const PixelMasks *m)
{
    return m->red.mask == 0x7C00u && m->green.mask == 0x03E0u && m->blue.mask == 0x001Fu;
}


/* Output pixels are built as one little-endian word: blue in the low
 * byte, then green, red and 0. */
static inline void storeBgr0(uint8_t *out, uint32_t b, uint32_t g, uint32_t r)
{
    /* Each channel must fit in 8 bits, or it would spill into its neighbour. */
    uint32_t w = b | (g << 8) | (r << 16);
    memcpy(out, &w, 4);
}

/* 16-bit pixels by table, two stored pixels per word load. `low` and
 * `high` are the tables of the pixel's low and high byte. */
static inline void rgb16RowToBgr0(const uint8_t *in, uint8_t *out, uint32_t width, uint32_t msbFirst,
                                  const uint32_t *low, const uint32_t *high)
{
    /* Stored byte 0 is the high byte in MSBFirst order. */
    const uint32_t *first = msbFirst ? high : low, *second = msbFirst ? low : high;
    uint32_t x = 0;
    for (; x + 2u <= width; x += 2u, in += 4, out += 8) {
        /* The word holds the left pixel in its low two bytes and the right pixel in its high two. */
        uint32_t w = loadWord(in);
        /* In 5-6-5 green has three bits in each stored byte, so each table gives only part of the
           colour and the OR joins the parts. */
        uint32_t a = first[w & 0xFFu] | second[(w >> 8) & 0xFFu];
        uint32_t b = first[(w >> 16) & 0xFFu] | second[w >> 24];
        memcpy(out, &a, 4);
        memcpy(out + 4, &b, 4);
    }
    /* An odd width leaves one pixel, read by bytes because a word load would run two bytes past
       it. */
    if (x < width) {
        uint32_t a = first[in[0]] | second[in[1]];
        memcpy(out, &a, 4);
    }
}

static void rgb565RowToBgr0(const uint8_t *in, uint8_t *out, uint32_t width, uint32_t msbFirst)
{
    rgb16RowToBgr0(in, out, width, msbFirst, RGB565_LOW, RGB565_HIGH);
}

static void rgb555RowToBgr0(const uint8_t *in, uint8_t *out, uint32_t width, uint32_t msbFirst)
{
    rgb16RowToBgr0(in, out, width, msbFirst, RGB555_LOW, RGB555_HIGH);
}

/* 8-8-8 in 32-bit pixels: one word in, one word out. */
static void rgb888x32RowToBgr0(const uint8_t *in, uint8_t *out, uint32_t width, uint32_t msbFirst)
{
    if (msbFirst) {
        for (uint32_t x = 0; x < width; x++, in += 4, out += 4) {
            /* The swap puts blue in the low byte, and the mask clears the unused byte so that the
               fourth output byte is 0. */
            uint32_t w = swapWord(loadWord(in)) & 0x00FFFFFFu;
            memcpy(out, &w, 4);
        }
    } else {
        for (uint32_t x = 0; x < width; x++, in += 4, out += 4) {
            uint32_t w = loadWord(in) & 0x00FFFFFFu;
            memcpy(out, &w, 4);
        }
    }
}

/* 8-8-8 in packed 24-bit pixels: four pixels are three stored words. */
static void rgb888x24RowToBgr0(const uint8_t *in, uint8_t *out, uint32_t width, uint32_t msbFirst)
{
    uint32_t x = 0;
    for (; x + 4u <= width; x += 4u, in += 12, out += 16) {
        uint32_t w0 = loadWord(in), w1 = loadWord(in + 4), w2 = loadWord(in + 8);
        uint32_t p[4];
        /* Stored bytes in file order, pixel by pixel, as little-endian words. */
        p[0] = w0 & 0x00FFFFFFu;
        /* Pixel 1 straddles two words: stored byte 3 comes from the top of w0, bytes 4 and 5 from
           the bottom of w1. */
        p[1] = (w0 >> 24) | ((w1 & 0xFFFFu) << 8);
        p[2] = (w1 >> 16) | ((w2 & 0xFFu) << 16);
        p[3] = w2 >> 8;
        /* Stored MSBFirst, red 0x11, green 0x22, blue 0x33 load as 0x00332211; the swap gives
           0x11223300 and the shift 0x00112233. */
        for (uint32_t i = 0; i < 4u; i++) {
            /* MSBFirst pixels hold red, green, blue: reverse their bytes. */
            uint32_t v = msbFirst ? swapWord(p[i]) >> 8 : p[i];
            memcpy(out + 4u * i, &v, 4);
        }
    }
    /* The last one to three pixels go byte by byte, as a 12-byte load would pass their end. */
    for (; x < width; x++, in += 3, out += 4) {
        if (msbFirst)
            storeBgr0(out, in[2], in[1], in[0]);
        else
            storeBgr0(out, in[0], in[1], in[2]);
    }
}

/* `host` must not overlap `stored` for 16- and 24-bit pixels: output grows to four bytes a pixel,
   so writing pixel 0 would destroy pixel 1 before it is read. */
void pixelsRowToBgr0(const uint8_t *stored, uint8_t *host, uint32_t width, uint32_t bitsPerPixel,
                     uint32_t byteOrder, const PixelMasks *masks)
{
    uint32_t bytes = bitsPerPixel / 8u;
    uint32_t msbFirst = byteOrder != 0u;
    /* Size and masks must both match, since each fast loop has its pixel size and channel
       positions built in. */
    if (bytes == 2u && isMask565(masks)) {
        rgb565RowToBgr0(stored, host, width, msbFirst);
    } else if (bytes == 2u && isMask555(masks)) {
        rgb555RowToBgr0(stored, host, width, msbFirst);
    } else if (bytes == 4u && pixelMasksAre888(masks)) {
        rgb888x32RowToBgr0(stored, host, width, msbFirst);
    } else if (bytes == 3u && pixelMasksAre888(masks)) {
        rgb888x24RowToBgr0(stored, host, width, msbFirst);
    } else {
        for (uint32_t x = 0; x < width; x++, stored += bytes, host += 4)
            putBgr0(host, readStoredPixel(stored, bytes, msbFirst), masks);
    }
}

void pixelValuesToBgr0(const uint8_t *values, uint8_t *host, uint32_t width, const PixelMasks *masks)
{
    if (pixelMasksAre888(masks)) {
        if (values == host) {
            /* In place, values of up to 24 planes are already the colours. */
            for (uint32_t x = 0; x < width; x++, host += 4) {
                uint32_t v = loadWord(host);
                /* Only a value with bits above 23 needs a store: 0x01123456 becomes 0x00123456,
                   while 0x00123456 is left untouched. */
                if (v >> 24) {
                    v &= 0x00FFFFFFu;
                    memcpy(host, &v, 4);
                }
            }
            return;
        }
        for (uint32_t x = 0; x < width; x++, values += 4, host += 4) {
            uint32_t v = loadWord(values) & 0x00FFFFFFu;
            memcpy(host, &v, 4);
        }
    } else if (isMask565(masks) || isMask555(masks)) {
        const uint32_t *low = isMask565(masks) ? RGB565_LOW : RGB555_LOW;
        const uint32_t *high = isMask565(masks) ? RGB565_HIGH : RGB555_HIGH;
        for (uint32_t x = 0; x < width; x++, values += 4, host += 4) {
            /* The value is already in host order, so its low byte always indexes the low table;
               bits above 15 belong to no channel and are ignored. */
            uint32_t v = loadWord(values), w = low[v & 0xFFu] | high[(v >> 8) & 0xFFu];
            memcpy(host, &w, 4);
        }
    } else {
        /* Each value is loaded before its four output bytes are written, so this also works in
           place. */
        for (uint32_t x = 0; x < width; x++, values += 4, host += 4)
            putBgr0(host, loadWord(values), masks);
    }
}

void pixelsRowDirectToBgr0(const uint8_t *stored, uint8_t *host, uint32_t width, uint32_t bitsPerPixel,
                           uint32_t byteOrder, const DirectColorLookups *lookups)
{
    /* The input advances by 2, 3 or 4 bytes a pixel while the output advances by 4. */
    uint32_t bytes = bitsPerPixel / 8u;
    uint32_t msbFirst = byteOrder != 0u;
    for (uint32_t x = 0; x < width; x++, stored += bytes, host += 4) {
        uint32_t w = lookUpBgr0(readStoredPixel(stored, bytes, msbFirst), lookups);
        memcpy(host, &w, 4);
    }
}

void pixelValuesDirectToBgr0(const uint8_t *values, uint8_t *host, uint32_t width,
                             const DirectColorLookups *lookups)
{
    for (uint32_t x = 0; x < width; x++, values += 4, host += 4) {
        /* Input and output advance together and the load precedes the store, which keeps in-place
           conversion correct. */
        uint32_t w = lookUpBgr0(loadWord(values), lookups);
        memcpy(host, &w, 4);
    }
}
