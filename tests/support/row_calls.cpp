/*
 * Thin adapters that turn plain arguments or a header into calls of the module's row routines. The
 * two Bgr0 functions fill a PixelFormat and share convertOneRow, which chooses the converter and
 * builds its tables; the repack goes straight to its routine. The normalize functions read the
 * layout fields of a converted header, such as rowLayoutHeader makes, and run the step chosen for
 * them.
 */
#include "row_calls.h"

#include "module/kernel/owners.h"
#include "module/reader/convert/normalize_row.h"
#include "module/xwd/byte_order.h"
#include "module/xwd/header_fields.h"
#include "xwd_file_builder.h"

namespace {

// One row through the converter a load of this format would take, with its
// tables built for the call (in a block of their own).
void convertOneRow(const uint8_t *in, uint8_t *host, uint32_t width, PixelFormat f, bool values)
{
    // Set before the choice below, which is given `f`; the callers leave VECTOR_NONE here.
    f.vector = xwdVectorUnit();
    const Bgr0Choice choice = values ? chooseValuesConverter(f) : chooseBgr0Converter(f);
    const PixelTableKind kind = choice.tables;
    KernelBlock block;
    PixelTables tables;
    // `block` and `tables` are locals of the whole function, so they outlive the convert call that
    // reads them through f.tables. If the block cannot be obtained, the function returns with
    // `host` unwritten and reports nothing.
    if (kind != PIXEL_TABLES_NONE) {
        if (!block.obtain(pixelTableBytes(kind, f.masks)))
            return;
        buildPixelTables(kind, f.masks, nullptr, block.bytes(), &tables);
        f.tables = &tables;
    }
    choice.convert(in, host, width, f);
}

}  // namespace

void pixelsRowToBgr0(const uint8_t *stored, uint8_t *host, uint32_t width, uint32_t bitsPerPixel,
                     uint32_t byteOrder, const PixelMasks *masks)
{
    PixelFormat f{bitsPerPixel, byteOrder, 0u, *masks, false, nullptr, VECTOR_NONE, nullptr};
    convertOneRow(stored, host, width, f, false);
}

void pixelsRowRepack(const uint8_t *stored, uint8_t *host, uint32_t width, uint32_t bitsPerPixel,
                     uint32_t byteOrder, uint32_t depth)
{
    PixelFormat f{bitsPerPixel, byteOrder, depth, PixelMasks{}, false, nullptr, VECTOR_NONE, nullptr};
    // No converter is chosen and no tables are built, so the masks stay empty and the vector unit
    // stays VECTOR_NONE.
    repackPixelsRow(stored, host, width, f);
}

void pixelValuesToBgr0(const uint8_t *values, uint8_t *host, uint32_t width, const PixelMasks *masks)
{
    // The input is already one 32-bit value a pixel, hence the fixed 32 and byte order 0; `true`
    // picks from the values converters.
    PixelFormat f{32u, 0u, 0u, *masks, false, nullptr, VECTOR_NONE, nullptr};
    convertOneRow(values, host, width, f, true);
}

bool bitmapRowIsOnlyBitReversed(const uint8_t *header)
{
    // Calls the overload that takes three numbers, not itself.
    return bitmapRowIsOnlyBitReversed(recGetU32(header, X11_BYTE_ORDER), recGetU32(header, X11_BITMAP_BIT_ORDER),
                                      recGetU32(header, X11_BITMAP_UNIT));
}

FltStatus normalizeZRow(uint8_t *rowBuffer, uint32_t rowLength, const uint8_t *header)
{
    RowStep step = chooseZRowStep(recGetU32(header, X11_PIXMAP_FORMAT), recGetU32(header, X11_BITS_PER_PIXEL),
                                  recGetU32(header, X11_BYTE_ORDER), recGetU32(header, X11_BITMAP_BIT_ORDER),
                                  recGetU32(header, X11_BITMAP_UNIT));
    // A null step means the layout is refused; returning before the call leaves the row as it was.
    if (step == nullptr)
        return FLT_ERR_FORMAT;
    step(rowBuffer, rowLength);
    return FLT_SUCCESS;
}

FltStatus normalizeBitmapRow(uint8_t *row, uint32_t rowLength, const uint8_t *header)
{
    RowStep step = chooseBitmapRowStep(recGetU32(header, X11_BYTE_ORDER), recGetU32(header, X11_BITMAP_BIT_ORDER),
                                       recGetU32(header, X11_BITMAP_UNIT));
    if (step == nullptr)
        return FLT_ERR_FORMAT;
    step(row, rowLength);
    return FLT_SUCCESS;
}

std::vector<uint8_t> rowLayoutHeader(uint32_t format, uint32_t bitsPerPixel, uint32_t byteOrder, uint32_t unit,
                                     uint32_t bitOrder)
{
    xt::X11File f;
    f[X11_PIXMAP_FORMAT] = format;
    f[X11_BITS_PER_PIXEL] = bitsPerPixel;
    f[X11_BYTE_ORDER] = byteOrder;
    f[X11_BITMAP_UNIT] = unit;
    f[X11_BITMAP_BIT_ORDER] = bitOrder;
    f[X11_BITMAP_PAD] = 32;
    // hostHeader copies the fields as set; the sizes that bytes() works out are not filled in.
    return f.hostHeader();
}
