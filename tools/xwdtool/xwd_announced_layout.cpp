/*
 * Compares what an XWD header announces with the length of the file. Header, colour map and image
 * are laid end to end, each placed after the announced size of the one before, and partAt clips
 * each to what the file holds. Sizes use saturating arithmetic, since a wrapped product could make
 * a damaged header look satisfied.
 */
#include "xwd_announced_layout.h"

#include "module/entry/probe.h"
#include "module/xwd/byte_order.h"
#include "module/xwd/checked_math.h"
#include "module/xwd/header_fields.h"

namespace xwdtool {

namespace {

// Places `announced` bytes at `offset` and says how many the file holds.
XwdPart partAt(uint64_t offset, uint64_t announced, uint64_t fileBytes)
{
    XwdPart p;
    p.offset = offset;
    p.announced = announced;
    // For 200 bytes announced at offset 100 of a 250-byte file, room and present are 150. An
    // offset past the end gives 0 instead of wrapping.
    uint64_t room = fileBytes > offset ? fileBytes - offset : 0;
    p.present = room < announced ? room : announced;
    return p;
}

} // namespace

uint64_t XwdAnnouncedLayout::announcedBytes() const
{
    return saturatingSum(saturatingSum(header.announced, colourMap.announced), image.announced);
}

bool announcedXwdLayout(const uint8_t *h, size_t headerBytes, uint64_t fileBytes, XwdAnnouncedLayout &layout)
{
    if (headerBytes < 8)
        return false;
    const uint32_t headerSize = loadBigU32(h + X11_HEADER_SIZE); // the first field of both variants
    const XwdVariant variant = probeHeader(h);
    uint64_t mapBytes, imageBytes;
    if (variant == XWD_VARIANT_X11 && headerBytes >= X11_HEADER_BYTES) {
        layout.x10 = false;
        // An X11 colour entry takes 12 bytes: 256 colours announce 3072.
        mapBytes = saturatingProduct(12u, loadBigU32(h + X11_NCOLORS));
        uint64_t plane = saturatingProduct(loadBigU32(h + X11_BYTES_PER_LINE), loadBigU32(h + X11_PIXMAP_HEIGHT));
        // XY_PIXMAP stores a full plane for each bit of depth: 80 bytes by 100 rows at depth 8 is
        // 64000, against 8000 for the other formats.
        imageBytes = loadBigU32(h + X11_PIXMAP_FORMAT) == XY_PIXMAP ? saturatingProduct(plane, loadBigU32(h + X11_PIXMAP_DEPTH)) : plane;
    } else if (variant == XWD_VARIANT_X10 && headerBytes >= X10_HEADER_BYTES) {
        layout.x10 = true;
        mapBytes = saturatingProduct(8u, loadBigU16(h + X10_WINDOW_NCOLORS));
        uint32_t width = loadBigU32(h + X10_PIXMAP_WIDTH), height = loadBigU32(h + X10_PIXMAP_HEIGHT);
        uint32_t planes = loadBigU32(h + X10_DISPLAY_PLANES);
        // Row length is derived from the width here: Z rows pack all planes together, the other
        // format has one-bit rows repeated for each plane.
        if (loadBigU32(h + X10_PIXMAP_FORMAT) == X10_Z_FORMAT)
            imageBytes = saturatingProduct(paddedRowBytes(width, planes), height);
        else
            imageBytes = saturatingProduct(saturatingProduct(paddedRowBytes(width, 1u), height), planes);
    } else {
        return false;
    }
    // Every refusal returns before layout is touched.
    layout.fileBytes = fileBytes;
    layout.header = partAt(0, headerSize, fileBytes);
    layout.colourMap = partAt(headerSize, mapBytes, fileBytes);
    layout.image = partAt(saturatingSum(headerSize, mapBytes), imageBytes, fileBytes);
    return true;
}

} // namespace xwdtool
