/* Row converters from stored ZPixmap pixels to the host layout. */
#ifndef XWD_READER_PIXEL_CONVERTERS_H
#define XWD_READER_PIXEL_CONVERTERS_H

#include <stdint.h>

#include "channel_scale.h"
#include "direct_color.h"

/* One stored pixel of `bytes` bytes (2, 3 or 4) in the file's byte order. */
static inline uint32_t readStoredPixel(const uint8_t *p, uint32_t bytes, uint32_t msbFirst)
{
    uint32_t v = 0;
    if (msbFirst) {
        for (uint32_t i = 0; i < bytes; i++)
            v = (v << 8) | p[i];
    } else {
        for (uint32_t i = bytes; i-- > 0;)
            v = (v << 8) | p[i];
    }
    return v;
}

/* Masks 0xFF0000, 0xFF00, 0xFF: a pixel value is already blue, green, red
 * in its low three bytes. */
static inline int pixelMasksAre888(const PixelMasks *m)
{
    return m->red.mask == 0xFF0000u && m->green.mask == 0xFF00u && m->blue.mask == 0xFFu;
}

/* `width` pixels of 16, 24 or 32 bits to blue, green, red, 0. */
void pixelsRowToBgr0(const uint8_t *stored, uint8_t *host, uint32_t width, uint32_t bitsPerPixel,
                     uint32_t byteOrder, const PixelMasks *masks);

/* `width` pixels of `bitsPerPixel` bits (4 with the high nibble first, 8,
 * 16, 24, 32) whose low `depth` bits (depth <= 8) are kept and packed from
 * the most significant bit at `depth` bits each. */
void pixelsRowRepack(const uint8_t *stored, uint8_t *host, uint32_t width, uint32_t bitsPerPixel,
                     uint32_t byteOrder, uint32_t depth);

/* Pixel values (already merged, 32 bits each in host order, 4 bytes
 * apart) to blue, green, red, 0; `host` may be `values`. */
void pixelValuesToBgr0(const uint8_t *values, uint8_t *host, uint32_t width, const PixelMasks *masks);

/* DirectColor: `width` pixels of 16, 24 or 32 bits, or merged values (32
 * bits in host order, 4 bytes apart; `host` may be `values`), to blue,
 * green, red, 0 through the colour-map lookups. */
void pixelsRowDirectToBgr0(const uint8_t *stored, uint8_t *host, uint32_t width, uint32_t bitsPerPixel,
                           uint32_t byteOrder, const DirectColorLookups *lookups);
void pixelValuesDirectToBgr0(const uint8_t *values, uint8_t *host, uint32_t width,
                             const DirectColorLookups *lookups);

#endif
