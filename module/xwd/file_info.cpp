// The description of a file for fltInfo.
#include "file_info.h"

#include "../kernel/zelkorn.h"
#include "checked_math.h"
#include "header_fields.h"
#include "swap_header.h"

namespace {

// The only text of the module, with its terminating zero.
constexpr char COMPRESSION_NONE[5] = "None";

// Reads and converts the whole header into a local buffer.
FltStatus readHeader(InfoRequest request, uint8_t *header, uint32_t bytes,
                     FltStatus (*swap)(uint8_t *, uint32_t))
{
    int32_t fileHandle = request.fileHandle();
    krnSeek(fileHandle, 0, 0);
    if (krnRead(fileHandle, header, bytes) != (int32_t)bytes)
        return FLT_ERR_READ;
    return swap(header, bytes);
}

} // namespace

void writeFileInfo(FileInfo info, uint32_t format, uint32_t width, uint32_t height, uint32_t bitsPerPixel)
{
    // The size of the image as the host receives it: rows of bitsPerPixel
    // bits padded to 32-bit words, exact in 64 bits. A size beyond 32 bits
    // is reported as 0xFFFFFFFF: a host that sizes a buffer by it fails to
    // get one rather than getting one too small. (The load itself streams
    // rows and stays possible.)
    uint64_t imageBytes = paddedRowBytes(width, bitsPerPixel) * height; // below 2^62
    uint32_t imageSize;
    if (!narrowWithin(imageBytes, UINT32_MAX, &imageSize))
        imageSize = UINT32_MAX;

    info.setFormat(format);
    info.setWidth(width);
    info.setHeight(height);
    info.setBitsPerPixel(bitsPerPixel);
    info.setImageSize(imageSize);
    info.setCompression(COMPRESSION_NONE, sizeof COMPRESSION_NONE);
    info.setFixedFields();
}

FltStatus infoX11(InfoRequest request)
{
    uint8_t header[X11_HEADER_BYTES];
    FltStatus status = readHeader(request, header, X11_HEADER_BYTES, swapX11Header);
    if (!succeeded(status))
        return status;
    uint32_t depth = recGetU32(header, X11_PIXMAP_DEPTH);
    writeFileInfo(request.info(), FORMAT_XWD_X11, recGetU32(header, X11_PIXMAP_WIDTH),
                  recGetU32(header, X11_PIXMAP_HEIGHT), depth <= 8u ? depth : 32u);
    return FLT_SUCCESS;
}

FltStatus infoX10(InfoRequest request)
{
    uint8_t header[X10_HEADER_BYTES];
    FltStatus status = readHeader(request, header, X10_HEADER_BYTES, swapX10Header);
    if (!succeeded(status))
        return status;
    writeFileInfo(request.info(), FORMAT_XWD_X10, recGetU32(header, X10_PIXMAP_WIDTH),
                  recGetU32(header, X10_PIXMAP_HEIGHT), recGetU32(header, X10_DISPLAY_PLANES));
    return FLT_SUCCESS;
}
