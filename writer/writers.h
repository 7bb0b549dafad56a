/* The X10 and X11 file writers. */
#ifndef XWD_WRITER_WRITERS_H
#define XWD_WRITER_WRITERS_H

#include "../entry/status.h"

/* Every file carries an empty window name: one zero byte after the fixed
 * header, counted in header_size. */
#define X11_WRITTEN_HEADER_BYTES 101u
#define X10_WRITTEN_HEADER_BYTES 41u

FltStatus saveX11(void *request, uint32_t bytesPerLine, const uint8_t *paletteBlock, void *preparedBitmap,
                  void *rowBuffer);
FltStatus saveX10(void *request, uint32_t bytesPerLine, const uint8_t *paletteBlock, void *preparedBitmap,
                  void *rowBuffer);

FltStatus writeX11Header(const void *request, const void *preparedBitmap, int32_t fileHandle);
FltStatus writeX10Header(const void *request, const void *preparedBitmap, int32_t fileHandle);
FltStatus writeX11ColorMap(const void *request, int32_t fileHandle, const uint8_t *paletteBlock);
FltStatus writeX10ColorMap(const void *request, int32_t fileHandle, const uint8_t *paletteBlock);
FltStatus writeRows(void *request, uint32_t bytesPerLine, int32_t fileHandle, const uint8_t *paletteBlock,
                    void *preparedBitmap, uint32_t dataOffset, void *rowBuffer);

/* Colour-map entries written for a request of `bits` bits per pixel. */
static inline uint32_t x11ColorMapEntries(int32_t bits)
{
    return (bits >= 1 && bits <= 8) ? (1u << bits) : 0u;
}

static inline uint32_t x10ColorMapEntries(int32_t bits)
{
    return bits > 8 ? 256u : bits >= 1 ? (1u << bits) : 0u;
}

#endif
