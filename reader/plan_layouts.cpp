#include "layouts.h"

#include "../xwd/checked_math.h"
#include "../xwd/header_fields.h"
#include "direct_color.h"

namespace {

bool isPixelWidth(uint32_t bpp)
{
    return bpp == 1u || bpp == 4u || bpp == 8u || bpp == 16u || bpp == 24u || bpp == 32u;
}

X11RowKind zPixmapRowKind(const X11Layout &l)
{
    uint32_t bpp = l.pixels.bitsPerPixel;
    if (bpp == 1u)
        return X11_ROW_BITMAP;
    if (l.depth > 8u) {
        if (l.directColor)
            return X11_ROW_DIRECTCOLOR;
        if (bpp == 32u && l.pixels.byteOrder == 0u && pixelMasksAre888(&l.pixels.masks))
            return X11_ROW_PASSTHROUGH;
        return X11_ROW_TRUECOLOR;
    }
    if (bpp == 4u && l.depth == 4u)
        return X11_ROW_NIBBLES;
    if (bpp == 8u && l.depth == 8u)
        return X11_ROW_BYTES;
    return X11_ROW_REPACK;
}

// Rows of these kinds are converted in place and delivered from the read
// buffer; the others are converted into a host row.
bool deliveredFromReadBuffer(X11RowKind kind)
{
    return kind == X11_ROW_BITMAP || kind == X11_ROW_NIBBLES || kind == X11_ROW_BYTES || kind == X11_ROW_PASSTHROUGH;
}

void chooseTables(X11Layout *l, PixelTableKind kind)
{
    l->tableKind = kind;
    l->tableBytes = pixelTableBytes(kind, l->pixels.masks);
}

// The row steps and converters of the file, chosen once.
void chooseRowCode(const uint8_t *header, X11Layout *l)
{
    uint32_t byteOrder = hdrGet32(header, X11_BYTE_ORDER);
    uint32_t bitOrder = hdrGet32(header, X11_BITMAP_BIT_ORDER);
    uint32_t unit = hdrGet32(header, X11_BITMAP_UNIT);
    if (l->format == XY_PIXMAP) {
        // Deep planes, and eight, that would only have their bits reversed
        // are merged as stored, LSBFirst, which saves a pass over every plane
        // row; the merges take the processor's vector unit.
        l->lsbFirstPlanes = l->depth >= 8u && bitmapRowIsOnlyBitReversed(byteOrder, bitOrder, unit);
        l->merge = choosePlaneMerger(l->lsbFirstPlanes, l->pixels.vector);
        l->mergeWide = chooseWidePlaneMerger(l->lsbFirstPlanes, l->pixels.vector);
        l->planeStep = chooseBitmapRowStep(byteOrder, bitOrder, unit);
        // Values merged from up to 24 planes have a zero top byte; under
        // 8-8-8 masks they already are blue, green, red, 0.
        l->valuesAreColours = !l->directColor && l->depth <= 24u && pixelMasksAre888(&l->pixels.masks);
        l->convertValues = chooseValuesConverter(l->pixels);
        if (l->depth > 8u && !l->valuesAreColours)
            chooseTables(l, bgr0TablesFor(l->pixels, true));
        l->planeRowLength = l->bytesPerLine; // below 2^31, checked
        return;
    }
    X11RowKind kind = l->format == XY_BITMAP ? X11_ROW_BITMAP : zPixmapRowKind(*l);
    l->deliveredInPlace = deliveredFromReadBuffer(kind);
    l->normalize = chooseZRowStep(l->format, l->pixels.bitsPerPixel, byteOrder, bitOrder, unit);
    if (kind == X11_ROW_REPACK) {
        l->convert = repackPixelsRow;
    } else if (!l->deliveredInPlace) {
        l->convert = chooseBgr0Converter(l->pixels);
        chooseTables(l, bgr0TablesFor(l->pixels, false));
    }
}

} // namespace

FltStatus planX11Layout(const uint8_t *header, X11Layout *l)
{
    *l = X11Layout{};
    l->format = hdrGet32(header, X11_PIXMAP_FORMAT);
    l->width = hdrGet32(header, X11_PIXMAP_WIDTH);
    l->height = hdrGet32(header, X11_PIXMAP_HEIGHT);
    l->depth = hdrGet32(header, X11_PIXMAP_DEPTH);
    l->bytesPerLine = hdrGet32(header, X11_BYTES_PER_LINE);
    l->pixels.bitsPerPixel = hdrGet32(header, X11_BITS_PER_PIXEL);
    l->pixels.byteOrder = hdrGet32(header, X11_BYTE_ORDER);
    l->pixels.depth = l->depth;
    l->pixels.masks = makePixelMasks(hdrGet32(header, X11_RED_MASK), hdrGet32(header, X11_GREEN_MASK),
                                     hdrGet32(header, X11_BLUE_MASK));
    l->announcedBits = l->depth <= 8u ? l->depth : 32u;
    // Up to 8 bits the palette carries the colour-map lookups.
    l->directColor = l->depth > 8u && usesDirectColorLookup(header);
    l->pixels.directColor = l->directColor;
    // What the row code may use: asked once, for the whole load.
    l->pixels.vector = xwdVectorUnit();
    l->lookupBytes = l->directColor ? directColorTableBytes(header) : 0u;

    if (l->depth == 0u || l->depth > 32u)
        return FLT_ERR_FORMAT;
    if (l->format == XY_BITMAP && l->depth != 1u)
        return FLT_ERR_FORMAT;

    // The image data, and for XYPixmap the last plane row, must lie at
    // offsets a 32-bit signed seek reaches. ncolors <= 65536 here.
    uint64_t dataOffset = (uint64_t)hdrGet32(header, X11_HEADER_SIZE) + 12u * (uint64_t)hdrGet32(header, X11_NCOLORS);
    if (!fileOffset(dataOffset, &l->dataOffset))
        return FLT_ERR_FORMAT;

    // Stored pixels of one row must fit in bytes_per_line.
    uint32_t bpp = l->pixels.bitsPerPixel;
    uint32_t storedBits = l->format == Z_PIXMAP ? bpp : 1u;
    if (l->format == Z_PIXMAP && (!isPixelWidth(bpp) || bpp < l->depth))
        return FLT_ERR_FORMAT;
    if (((uint64_t)l->width * storedBits + 7u) / 8u > l->bytesPerLine)
        return FLT_ERR_FORMAT;
    if (l->bytesPerLine > XWD_MAX_BLOCK_BYTES)
        return FLT_ERR_FORMAT;
    if (!blockBytes(paddedRowBytes(l->width, l->announcedBits), &l->hostRowBytes))
        return FLT_ERR_FORMAT;

    uint64_t firstRowStart = dataOffset;
    if (l->format == XY_PIXMAP) {
        // Row j of plane k starts at dataOffset + (k * height + j) *
        // bytes_per_line; the last row of the last plane starts furthest.
        uint64_t lastPlaneRow = (uint64_t)l->depth * l->height - 1u; // below 2^37
        if (lastPlaneRow != 0u && l->bytesPerLine > (XWD_MAX_FILE_OFFSET - dataOffset) / lastPlaneRow)
            return FLT_ERR_FORMAT;
        // The first row read is row 0 of the last plane, no further.
        firstRowStart += (uint64_t)(l->depth - 1u) * l->height * l->bytesPerLine;
    }
    if (!fileOffset(firstRowStart + l->bytesPerLine - 1u, &l->firstRowEnd))
        return FLT_ERR_FORMAT;

    chooseRowCode(header, l);
    return FLT_SUCCESS;
}

FltStatus planX10Layout(const uint8_t *header, X10Layout *l)
{
    *l = X10Layout{};
    l->format = hdrGet32(header, X10_PIXMAP_FORMAT);
    l->width = hdrGet32(header, X10_PIXMAP_WIDTH);
    l->height = hdrGet32(header, X10_PIXMAP_HEIGHT);
    l->planes = hdrGet32(header, X10_DISPLAY_PLANES);
    // The image data and every plane row must lie within the seek range,
    // and every row the decoders hold must be a size a block may have.
    uint64_t dataOffset =
        (uint64_t)hdrGet32(header, X10_HEADER_SIZE) + 8u * (uint64_t)hdrGet16(header, X10_WINDOW_NCOLORS);
    if (!fileOffset(dataOffset, &l->dataOffset))
        return FLT_ERR_FORMAT;
    if (!blockBytes(paddedRowBytes(l->width, l->planes), &l->rowLength) ||
        !blockBytes(paddedRowBytes(l->width, 1u), &l->planeRowBytes))
        return FLT_ERR_FORMAT;
    uint64_t firstRowStart = dataOffset;
    uint32_t firstRowBytes = l->rowLength;
    if (l->format == X10_XY_FORMAT) {
        if (dataOffset + ((uint64_t)l->planes * l->height - 1u) * l->planeRowBytes > XWD_MAX_FILE_OFFSET)
            return FLT_ERR_FORMAT;
        // Row 0 of the last plane, read first.
        firstRowStart += (uint64_t)(l->planes - 1u) * l->height * l->planeRowBytes;
        firstRowBytes = l->planeRowBytes;
    }
    // Rows are at least 4 bytes.
    if (!fileOffset(firstRowStart + firstRowBytes - 1u, &l->firstRowEnd))
        return FLT_ERR_FORMAT;
    return FLT_SUCCESS;
}
