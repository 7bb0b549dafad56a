/*
 * Works out from the first bytes of an XWD file where its header, window name, colour map and
 * image should lie, and compares each with the file's length. announcedXwdLayout builds that
 * layout, shortfallOf picks the first part cut short, and text() words it for a message.
 * readXwdShortfall runs the first two on a path, reading no more than the fixed header.
 */
#include "xwd/xwd_announced_layout.h"

#include <cstdio>
#include <cstring>

#include "formats/announced_picture.h"
#include "io/platform.h"
#include "module/xwd/announced_sizes.h"
#include "module/xwd/byte_order.h"
#include "module/xwd/probe.h"

namespace xwdtool {

namespace {

// Places `announced` bytes at `offset` and says how many the file holds.
XwdPart partAt(uint64_t offset, uint64_t announced, uint64_t fileBytes)
{
    XwdPart p;
    p.offset = offset;
    p.announced = announced;
    // An offset past the end gives no room instead of wrapping below zero. In a 120-byte file,
    // 3,072 bytes announced at 107 have 13 present.
    uint64_t room = fileBytes > offset ? fileBytes - offset : 0;
    p.present = room < announced ? room : announced;
    return p;
}

} // namespace

uint64_t XwdAnnouncedLayout::announcedBytes() const
{
    return saturatingSum(saturatingSum(saturatingSum(header.announced, windowName.announced), colourMap.announced),
                         image.announced);
}

std::string XwdShortfall::text() const
{
    const std::string announced = need == XWD_BYTES_BEYOND_RANGE ? "more than 2^64" : groupedDigits(need);
    // `part` must be set here, as strcmp reads it; the shortfall of a whole file has none.
    const bool data = std::strcmp(part, "image data") == 0;
    return "the file ends after " + groupedDigits(have) + " of " + announced + " bytes of " + (data ? "" : "the ") +
           part;
}

XwdShortfall shortfallOf(const XwdAnnouncedLayout &layout)
{
    XwdShortfall s;
    const XwdPart *part = nullptr;
    // The parts are tested in file order, so the one named is where the file ends. An empty part
    // counts as complete.
    if (!layout.header.complete()) {
        part = &layout.header;
        s.part = "header";
    } else if (!layout.windowName.complete()) {
        part = &layout.windowName;
        s.part = "window name";
    } else if (!layout.colourMap.complete()) {
        part = &layout.colourMap;
        s.part = "colour map";
    } else if (!layout.image.complete()) {
        part = &layout.image;
        s.part = "image data";
    } else {
        return s;
    }
    s.have = part->present;
    s.need = part->announced;
    return s;
}

XwdShortfall readXwdShortfall(const std::string &path)
{
    uint64_t fileBytes = 0;
    if (!fileLength(path, fileBytes))
        return XwdShortfall();
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return XwdShortfall();
    uint8_t h[X11_HEADER_BYTES] = {};
    // A short read is no error: the count goes on to announcedXwdLayout, which then leaves the
    // later fields unread.
    const size_t got = std::fread(h, 1, sizeof h, f);
    std::fclose(f);
    XwdAnnouncedLayout layout;
    if (!announcedXwdLayout(h, got, fileBytes, layout))
        return XwdShortfall();
    return shortfallOf(layout);
}

bool announcedXwdLayout(const uint8_t *h, size_t headerBytes, uint64_t fileBytes, XwdAnnouncedLayout &layout)
{
    if (headerBytes < 8)
        return false;
    const uint32_t headerSize = loadBigU32(h + X11_HEADER_SIZE); // the first field of both variants
    const XwdVariant variant = probeHeader(h);
    // These starting values stand when the header is cut: the colour map's length, dataOffset -
    // headerSize, is then 0, and so is the image's.
    uint64_t dataOffset = headerSize, imageBytes = 0;
    uint32_t fixedBytes;
    if (variant == XWD_VARIANT_X11)
        fixedBytes = X11_HEADER_BYTES;
    else if (variant == XWD_VARIANT_X10)
        fixedBytes = X10_HEADER_BYTES;
    else
        return false;
    layout.fieldsKnown = headerBytes >= fixedBytes;
    if (!layout.fieldsKnown) {
        layout.x10 = variant == XWD_VARIANT_X10;
    } else if (variant == XWD_VARIANT_X11) {
        layout.x10 = false;
        layout.width = loadBigU32(h + X11_PIXMAP_WIDTH);
        layout.height = loadBigU32(h + X11_PIXMAP_HEIGHT);
        dataOffset = x11DataOffset(headerSize, loadBigU32(h + X11_NCOLORS));
        imageBytes = x11ImageBytes(loadBigU32(h + X11_PIXMAP_FORMAT), loadBigU32(h + X11_BYTES_PER_LINE),
                                   loadBigU32(h + X11_PIXMAP_HEIGHT), loadBigU32(h + X11_PIXMAP_DEPTH));
    } else {
        layout.x10 = true;
        layout.width = loadBigU32(h + X10_PIXMAP_WIDTH);
        layout.height = loadBigU32(h + X10_PIXMAP_HEIGHT);
        dataOffset = x10DataOffset(headerSize, loadBigU16(h + X10_WINDOW_NCOLORS));
        imageBytes = x10ImageBytes(loadBigU32(h + X10_PIXMAP_FORMAT), loadBigU32(h + X10_PIXMAP_WIDTH),
                                   loadBigU32(h + X10_PIXMAP_HEIGHT), loadBigU32(h + X10_DISPLAY_PLANES));
    }
    layout.fileBytes = fileBytes;
    layout.header = partAt(0, fixedBytes, fileBytes);
    // The subtraction relies on probeHeader accepting only a header_size of at least the fixed
    // size. With X11, header_size 107 and 256 colours, the name is 7 bytes at 100, the colour map
    // 3,072 bytes at 107, and the image starts at 3,179.
    layout.windowName = partAt(fixedBytes, headerSize - fixedBytes, fileBytes);
    layout.colourMap = partAt(headerSize, dataOffset - headerSize, fileBytes);
    layout.image = partAt(dataOffset, imageBytes, fileBytes);
    return true;
}

} // namespace xwdtool
