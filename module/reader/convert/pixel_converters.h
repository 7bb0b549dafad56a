// Row converters from stored ZPixmap pixels, or merged XY pixel values, to
// the host layout. The converter for a file is chosen once, from its
// pixel format, and applied to every row.
#ifndef XWD_READER_PIXEL_CONVERTERS_H
#define XWD_READER_PIXEL_CONVERTERS_H

#include <stdint.h>

#include "channel_scale.h"
#include "direct_color.h"
#include "pixel_tables.h"
#include "vector_unit.h"

// One stored pixel of `bytes` bytes (2, 3 or 4) in the file's byte order.
inline uint32_t readStoredPixel(const uint8_t *p, uint32_t bytes, bool msbFirst)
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

// What a converter needs to know of the stored pixels.
struct PixelFormat {
    uint32_t bitsPerPixel;  // stored bits: 4, 8, 16, 24, 32
    uint32_t byteOrder;     // of 16-, 24- and 32-bit pixels
    uint32_t depth;         // of repacked pixels (at most 8)
    PixelMasks masks;
    bool colorMapLookups;   // deep pixels looked up in the colour map: they go through
    const ColorMapLookups *lookups; // these, built once the colour map is read
    VectorUnit vector;      // what the converters may use, asked when the load is planned
    const PixelTables *tables; // the converter's tables (Bgr0Choice), built once per load
};

// `width` stored pixels to a host row.
using RowConverter = void (*)(const uint8_t *stored, uint8_t *host, uint32_t width, const PixelFormat &format);

// A converter and the tables it looks its pixels up in, one answer: the
// tables are none, or those the load builds once (pixel_tables.h) and
// hands over in format.tables.
struct Bgr0Choice {
    RowConverter convert;
    PixelTableKind tables;
};

// 16-, 24- or 32-bit pixels to blue, green, red, 0: through the masks, or
// through the colour-map lookups.
Bgr0Choice chooseBgr0Converter(const PixelFormat &format);

#if XWD_HAS_SSE2_CODE
// The SSE2 converter of `bytes`-byte TrueColor pixels (2 or 4) in the
// given byte order, for masks it takes (contiguous fields, each absent or
// at least 4 bits wide); null for others.
RowConverter chooseSse2Bgr0Converter(const PixelFormat &format, uint32_t bytes, bool msbFirst);

// The AVX-512 converter of `bytes`-byte DirectColor pixels (2, 3 or 4)
// looked up in the colour map through lane tables (PIXEL_TABLES_LANES),
// for fields of at most PIXEL_TABLE_MAX_FIELD_BITS bits; null for others.
RowConverter chooseAvx512Bgr0Converter(const PixelFormat &format, uint32_t bytes, bool msbFirst);
#endif

// Pixels of `bitsPerPixel` bits (4 with the high nibble first, 8, 16, 24,
// 32) whose low `depth` bits (depth <= 8) are kept and packed from the
// most significant bit at `depth` bits each.
void repackPixelsRow(const uint8_t *stored, uint8_t *host, uint32_t width, const PixelFormat &format);

// Merged pixel values (32 bits each in host order, 4 bytes apart; `host`
// may be `values`) to blue, green, red, 0, and the converter's tables.
Bgr0Choice chooseValuesConverter(const PixelFormat &format);

// Masks 0xFF0000, 0xFF00, 0xFF: a pixel value is already blue, green, red
// in its low three bytes.
constexpr bool pixelMasksAre888(const PixelMasks *m)
{
    return m->red.mask == 0xFF0000u && m->green.mask == 0xFF00u && m->blue.mask == 0xFFu;
}

#endif
