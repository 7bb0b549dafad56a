#include <string.h>

#include "pixel_converters.h"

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

static int isMask888(const PixelMasks *m)
{
    return m->red.mask == 0xFF0000u && m->green.mask == 0xFF00u && m->blue.mask == 0xFFu;
}

static void rgb565RowToBgr0(const uint8_t *in, uint8_t *out, uint32_t width, uint32_t msbFirst)
{
    uint32_t hi = msbFirst ? 0u : 1u, lo = 1u - hi;
    for (uint32_t x = 0; x < width; x++, in += 2, out += 4) {
        uint32_t v = ((uint32_t)in[hi] << 8) | in[lo];
        uint32_t r = v >> 11, g = (v >> 5) & 0x3Fu, b = v & 0x1Fu;
        out[0] = (uint8_t)((b << 3) | (b >> 2));
        out[1] = (uint8_t)((g << 2) | (g >> 4));
        out[2] = (uint8_t)((r << 3) | (r >> 2));
        out[3] = 0;
    }
}

static void rgb555RowToBgr0(const uint8_t *in, uint8_t *out, uint32_t width, uint32_t msbFirst)
{
    uint32_t hi = msbFirst ? 0u : 1u, lo = 1u - hi;
    for (uint32_t x = 0; x < width; x++, in += 2, out += 4) {
        uint32_t v = ((uint32_t)in[hi] << 8) | in[lo];
        uint32_t r = (v >> 10) & 0x1Fu, g = (v >> 5) & 0x1Fu, b = v & 0x1Fu;
        out[0] = (uint8_t)((b << 3) | (b >> 2));
        out[1] = (uint8_t)((g << 3) | (g >> 2));
        out[2] = (uint8_t)((r << 3) | (r >> 2));
        out[3] = 0;
    }
}

/* 8-8-8 in 24-bit or 32-bit pixels: only the byte positions differ. */
static void rgb888RowToBgr0(const uint8_t *in, uint8_t *out, uint32_t width, uint32_t bytes, uint32_t msbFirst)
{
    /* Offsets of the blue, green and red bytes within a stored pixel. */
    uint32_t b = msbFirst ? bytes - 1u : 0u;
    uint32_t g = msbFirst ? bytes - 2u : 1u;
    uint32_t r = msbFirst ? bytes - 3u : 2u;
    for (uint32_t x = 0; x < width; x++, in += bytes, out += 4) {
        out[0] = in[b];
        out[1] = in[g];
        out[2] = in[r];
        out[3] = 0;
    }
}

void pixelsRowToBgr0(const uint8_t *stored, uint8_t *host, uint32_t width, uint32_t bitsPerPixel,
                     uint32_t byteOrder, const PixelMasks *masks)
{
    uint32_t bytes = bitsPerPixel / 8u;
    uint32_t msbFirst = byteOrder != 0u;
    if (bytes == 2u && isMask565(masks)) {
        rgb565RowToBgr0(stored, host, width, msbFirst);
    } else if (bytes == 2u && isMask555(masks)) {
        rgb555RowToBgr0(stored, host, width, msbFirst);
    } else if (bytes >= 3u && isMask888(masks)) {
        rgb888RowToBgr0(stored, host, width, bytes, msbFirst);
    } else {
        for (uint32_t x = 0; x < width; x++, stored += bytes, host += 4)
            putBgr0(host, readStoredPixel(stored, bytes, msbFirst), masks);
    }
}

void pixelValuesToBgr0(const uint8_t *values, uint8_t *host, uint32_t width, const PixelMasks *masks)
{
    for (uint32_t x = 0; x < width; x++, values += 4, host += 4) {
        uint32_t v;
        memcpy(&v, values, 4);
        putBgr0(host, v, masks);
    }
}
