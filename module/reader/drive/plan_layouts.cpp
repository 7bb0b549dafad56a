#include "layouts.h"

#include "../../xwd/announced_sizes.h"
#include "../../xwd/checked_math.h"
#include "../../xwd/header_fields.h"
#include "../convert/direct_color.h"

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
        if (l.colorMapLookups)
            return X11_ROW_COLORMAP;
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

// Planes 9 to 16 whose masks lie in the low 16 bits: their values fit 16
// bits, and every bit the converter looks at is one of them.
bool mergesIntoShortValues(const X11Layout &l)
{
    const PixelMasks &m = l.pixels.masks;
    return l.depth > 8u && l.depth <= 16u && ((m.red.mask | m.green.mask | m.blue.mask) >> 16) == 0u;
}

// The row steps and converters of the file, chosen once; FLT_ERR_FORMAT
// for bitmap data whose unit cannot be put in order.
FltStatus chooseRowCode(const uint8_t *header, X11Layout *l)
{
    uint32_t byteOrder = recGetU32(header, X11_BYTE_ORDER);
    uint32_t bitOrder = recGetU32(header, X11_BITMAP_BIT_ORDER);
    uint32_t unit = recGetU32(header, X11_BITMAP_UNIT);
    if (l->format == XY_PIXMAP) {
        // Deep planes, and eight, that would only have their bits reversed
        // are merged as stored, LSBFirst, which saves a pass over every plane
        // row; the merges take the processor's vector unit.
        const bool lsbFirstPlanes = l->depth >= 8u && bitmapRowIsOnlyBitReversed(byteOrder, bitOrder, unit);
        l->merge = choosePlaneMerger(lsbFirstPlanes, l->pixels.vector);
        l->mergeWide = chooseWidePlaneMerger(lsbFirstPlanes, l->pixels.vector);
        l->planeStep = chooseBitmapRowStep(byteOrder, bitOrder, unit);
        if (l->planeStep == nullptr)
            return FLT_ERR_FORMAT;
        if (lsbFirstPlanes)
            l->planeStep = nullptr;
        // Values merged from up to 24 planes have a zero top byte; under
        // 8-8-8 masks they already are blue, green, red, 0.
        l->valuesAreColors = !l->colorMapLookups && l->depth <= 24u && pixelMasksAre888(&l->pixels.masks);
        if (l->depth > 8u && !l->valuesAreColors && mergesIntoShortValues(*l))
            l->mergeShort = chooseShortPlaneMerger(lsbFirstPlanes, l->pixels.vector);
        // The converter takes the merged values, in host order: 32 bits
        // each, or 16 from the short merge, converted as a Z dump's
        // LSBFirst 16-bit pixels would be (the same masks, lookups and
        // tables).
        l->pixels.byteOrder = 0u;
        l->pixels.bitsPerPixel = l->mergeShort != nullptr ? 16u : 32u;
        Bgr0Choice c = l->mergeShort != nullptr ? chooseBgr0Converter(l->pixels) : chooseValuesConverter(l->pixels);
        l->convertValues = c.convert;
        if (l->depth > 8u && !l->valuesAreColors)
            chooseTables(l, c.tables);
        return FLT_SUCCESS;
    }
    X11RowKind kind = l->format == XY_BITMAP ? X11_ROW_BITMAP : zPixmapRowKind(*l);
    l->normalize = chooseZRowStep(l->format, l->pixels.bitsPerPixel, byteOrder, bitOrder, unit);
    if (kind == X11_ROW_REPACK) {
        l->convert = repackPixelsRow;
    } else if (!deliveredFromReadBuffer(kind)) {
        Bgr0Choice c = chooseBgr0Converter(l->pixels);
        l->convert = c.convert;
        chooseTables(l, c.tables);
    }
    return l->normalize != nullptr ? FLT_SUCCESS : FLT_ERR_FORMAT;
}

// How pixels deeper than 8 bits become colours, decided once. In the
// colour-map classes, whose masks play no part, a pixel value is an index
// into the colour map, or without one (the grey classes only) a grey level
// whose upper 8 bits are kept. TrueColor and DirectColor pixels go through
// their masks, DirectColor ones with a colour map through its lookups,
// channel by channel; without masks their value indexes the colour map.
// Where nothing tells a pixel's colour (a colour class without a colour
// map; no masks and no colour map): FLT_ERR_FORMAT.
FltStatus chooseDeepColors(const uint8_t *header, X11Layout *l)
{
    uint32_t visual = recGetU32(header, X11_VISUAL_CLASS);
    uint32_t ncolors = recGetU32(header, X11_NCOLORS);
    bool masks =
        (recGetU32(header, X11_RED_MASK) | recGetU32(header, X11_GREEN_MASK) | recGetU32(header, X11_BLUE_MASK)) != 0u;
    uint32_t value = l->depth < 32u ? (1u << l->depth) - 1u : 0xFFFFFFFFu;
    if (visual <= PSEUDO_COLOR || !masks) {
        if (ncolors != 0u)
            l->colorMapLookups = true;
        else if (visual != STATIC_GRAY && visual != GRAY_SCALE)
            return FLT_ERR_FORMAT;
        l->pixels.masks = makePixelMasks(value, value, value);
    } else {
        l->colorMapLookups = visual == DIRECT_COLOR && ncolors != 0u;
    }
    l->pixels.colorMapLookups = l->colorMapLookups;
    l->lookupBytes = l->colorMapLookups ? colorMapLookupBytes(ncolors, l->pixels.masks) : 0u;
    return FLT_SUCCESS;
}

} // namespace

FltStatus planX11Layout(const uint8_t *header, X11Layout *l)
{
    *l = X11Layout{};
    l->format = recGetU32(header, X11_PIXMAP_FORMAT);
    l->width = recGetU32(header, X11_PIXMAP_WIDTH);
    l->height = recGetU32(header, X11_PIXMAP_HEIGHT);
    l->depth = recGetU32(header, X11_PIXMAP_DEPTH);
    l->bytesPerLine = recGetU32(header, X11_BYTES_PER_LINE);
    // The pixels the converters take: ZPixmap's as stored; XYPixmap's are
    // the merged values, whose size the merge decides (chooseRowCode).
    const uint32_t bitsPerPixel = recGetU32(header, X11_BITS_PER_PIXEL);
    if (l->format != XY_PIXMAP) {
        l->pixels.bitsPerPixel = bitsPerPixel;
        l->pixels.byteOrder = recGetU32(header, X11_BYTE_ORDER);
    }
    l->pixels.depth = l->depth;
    l->pixels.masks = makePixelMasks(recGetU32(header, X11_RED_MASK), recGetU32(header, X11_GREEN_MASK),
                                     recGetU32(header, X11_BLUE_MASK));
    l->announcedBits = l->depth <= 8u ? l->depth : 32u;
    // What the row code may use: asked once, for the whole load.
    l->pixels.vector = xwdVectorUnit();

    if (l->depth == 0u || l->depth > 32u)
        return FLT_ERR_FORMAT;
    if (l->format == XY_BITMAP && l->depth != 1u)
        return FLT_ERR_FORMAT;
    // Up to 8 bits the palette gives the colours.
    FltStatus status;
    if (l->depth > 8u && (status = chooseDeepColors(header, l)) != FLT_SUCCESS)
        return status;

    // The image data, and for XYPixmap the last plane row, must lie at
    // offsets a 32-bit signed seek reaches. ncolors <= 65536 here.
    uint64_t dataOffset = x11DataOffset(recGetU32(header, X11_HEADER_SIZE), recGetU32(header, X11_NCOLORS));
    if (!fileOffset(dataOffset, &l->dataOffset))
        return FLT_ERR_FORMAT;

    // Stored pixels of one row must fit in bytes_per_line.
    uint32_t bpp = bitsPerPixel;
    uint32_t storedBits = l->format == Z_PIXMAP ? bpp : 1u;
    if (l->format == Z_PIXMAP && (!isPixelWidth(bpp) || bpp < l->depth))
        return FLT_ERR_FORMAT;
    if (((uint64_t)l->width * storedBits + 7u) / 8u > l->bytesPerLine)
        return FLT_ERR_FORMAT;
    if (!blockBytes(l->bytesPerLine, &l->bytesPerLine))
        return FLT_ERR_FORMAT;
    if (!blockBytes(paddedRowBytes(l->width, l->announcedBits), &l->hostRowBytes))
        return FLT_ERR_FORMAT;

    uint64_t firstRowStart = dataOffset;
    if (l->format == XY_PIXMAP) {
        // Row j of plane k starts at dataOffset + (k * height + j) *
        // bytes_per_line; the last row of the last plane starts furthest,
        // a row before the end of the image data (height >= 1).
        uint64_t imageBytes = x11ImageBytes(l->format, l->bytesPerLine, l->height, l->depth);
        if (imageBytes - l->bytesPerLine > XWD_MAX_FILE_OFFSET - dataOffset)
            return FLT_ERR_FORMAT;
        // The first row read is row 0 of the last plane, no further.
        firstRowStart += (uint64_t)(l->depth - 1u) * l->height * l->bytesPerLine;
    }
    if (!fileOffset(firstRowStart + l->bytesPerLine - 1u, &l->firstRowEnd))
        return FLT_ERR_FORMAT;

    return chooseRowCode(header, l);
}

FltStatus planX10Layout(const uint8_t *header, X10Layout *l)
{
    *l = X10Layout{};
    // window_ncolors is signed: a negative count is a colour map no block
    // can hold (FLT_ERR_NO_MEMORY, before any other rule of the plan).
    const int32_t ncolors = (int16_t)recGetU16(header, X10_WINDOW_NCOLORS);
    if (ncolors < 0)
        return FLT_ERR_NO_MEMORY;
    l->ncolors = (uint32_t)ncolors;
    l->format = recGetU32(header, X10_PIXMAP_FORMAT);
    l->width = recGetU32(header, X10_PIXMAP_WIDTH);
    l->height = recGetU32(header, X10_PIXMAP_HEIGHT);
    l->planes = recGetU32(header, X10_DISPLAY_PLANES);
    // The image data and every plane row must lie within the seek range,
    // and every row the decoders hold must be a size a block may have.
    uint64_t dataOffset = x10DataOffset(recGetU32(header, X10_HEADER_SIZE), l->ncolors);
    if (!fileOffset(dataOffset, &l->dataOffset))
        return FLT_ERR_FORMAT;
    if (!blockBytes(paddedRowBytes(l->width, l->planes), &l->rowLength) ||
        !blockBytes(paddedRowBytes(l->width, 1u), &l->planeRowBytes))
        return FLT_ERR_FORMAT;
    uint64_t firstRowStart = dataOffset;
    uint32_t firstRowBytes = l->rowLength;
    if (l->format == X10_XY_FORMAT) {
        // The last plane row starts a row before the end of the image data.
        if (x10ImageBytes(l->format, l->width, l->height, l->planes) - l->planeRowBytes >
            XWD_MAX_FILE_OFFSET - dataOffset)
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
