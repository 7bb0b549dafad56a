// The X10 and X11 file writers.
#ifndef XWD_WRITER_WRITERS_H
#define XWD_WRITER_WRITERS_H

#include "../records/save_request.h"

#include "../records/status.h"

// Every file carries an empty window name: one zero byte after the fixed
// header, counted in header_size.
constexpr uint32_t X11_WRITTEN_HEADER_BYTES = 101u;
constexpr uint32_t X10_WRITTEN_HEADER_BYTES = 41u;

FltStatus writeX11Header(SaveRequest request, HostBitmap preparedBitmap, int32_t fileHandle);
FltStatus writeX10Header(SaveRequest request, HostBitmap preparedBitmap, int32_t fileHandle);
FltStatus writeX11ColorMap(SaveRequest request, int32_t fileHandle, const uint8_t *paletteBlock);
FltStatus writeX10ColorMap(SaveRequest request, int32_t fileHandle, const uint8_t *paletteBlock);
FltStatus writeRows(SaveRequest request, uint32_t bytesPerLine, int32_t fileHandle, const uint8_t *paletteBlock,
                    void *preparedBitmap, uint32_t dataOffset, void *rowBuffer);

// Colour-map entries written for a request of `bits` bits per pixel.
constexpr uint32_t x11ColorMapEntries(int32_t bits)
{
    return (bits >= 1 && bits <= 8) ? (1u << bits) : 0u;
}

constexpr uint32_t x10ColorMapEntries(int32_t bits)
{
    return bits > 8 ? 256u : bits >= 1 ? (1u << bits) : 0u;
}

// How one variant is written, chosen once per save from the request's
// format: its writers, the sizes of its header (with the window name's
// zero) and colour-map entries, the depth the host prepares for a request
// of more than 8 bits, and how many entries its colour map has.
struct SavePlan {
    uint32_t format;
    FltStatus (*writeHeader)(SaveRequest request, HostBitmap preparedBitmap, int32_t fileHandle);
    FltStatus (*writeColorMap)(SaveRequest request, int32_t fileHandle, const uint8_t *paletteBlock);
    uint32_t headerBytes;
    uint32_t entryBytes;
    int32_t deepTargetBits;
    uint32_t (*colorMapEntries)(int32_t bits);
};

// The plan of FORMAT_XWD_X11 or FORMAT_XWD_X10; null for another format.
const SavePlan *savePlanFor(uint32_t format);

// The depth the host prepares its copy in for a request of `bits`.
constexpr int32_t targetBitsOf(const SavePlan &plan, int32_t bits)
{
    return bits <= 8 ? bits : plan.deepTargetBits;
}

// Where the rows start: after the header and the colour map.
inline uint32_t dataOffsetOf(const SavePlan &plan, int32_t bits)
{
    return plan.headerBytes + plan.colorMapEntries(bits) * plan.entryBytes;
}

// Creates the request's file and writes it as `plan` says.
FltStatus saveFile(const SavePlan &plan, SaveRequest request, uint32_t bytesPerLine, const uint8_t *paletteBlock,
                   void *preparedBitmap, void *rowBuffer);

// An 8-bit component as a 16-bit intensity: the value in both bytes, so
// 0xFF is full intensity 0xFFFF and the top byte reads back unchanged.
constexpr uint32_t intensity16(uint8_t v)
{
    return (uint32_t)v * 257u;
}

#endif
