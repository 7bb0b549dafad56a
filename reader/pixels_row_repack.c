/*
 * Packs pixels of up to 8 significant bits tightly, first pixel in the top bits, by shifting them
 * through an accumulator that is emptied a byte at a time.
 */
#include "pixel_converters.h"

static uint32_t storedPixelAt(const uint8_t *stored, uint32_t x, uint32_t bitsPerPixel, uint32_t msbFirst)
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

void pixelsRowRepack(const uint8_t *stored, uint8_t *host, uint32_t width, uint32_t bitsPerPixel,
                     uint32_t byteOrder, uint32_t depth)
{
    uint32_t keep = (1u << depth) - 1u;
    uint32_t acc = 0, accBits = 0, out = 0;
    for (uint32_t x = 0; x < width; x++) {
        acc = (acc << depth) | (storedPixelAt(stored, x, bitsPerPixel, byteOrder != 0u) & keep);
        accBits += depth;
        /* With depth 3 the third pixel brings 9 bits: one byte goes out and one bit is carried
           over. */
        while (accBits >= 8u) {
            accBits -= 8u;
            host[out++] = (uint8_t)(acc >> accBits);
        }
        acc &= (1u << accBits) - 1u;
    }
    /* Left-over bits move to the top of a last byte, padded with zeros. */
    if (accBits > 0u)
        host[out] = (uint8_t)(acc << (8u - accBits));
}
