// The bitmap's palette: from the colour map, the masks, or one of the
// kernel's standard palettes, by variant.
#include <string.h>

#include "../../xwd/color_entry.h"
#include "../../xwd/header_fields.h"
#include "../convert/channel_scale.h"
#include "../convert/direct_color.h"
#include "load_driver.h"
#include "palette_builder.h"

namespace {

// A table of HostColorEntry records: blue, green, red, 0.
struct PaletteTable {
    uint8_t bytes[PALETTE_TABLE_ENTRIES * HOST_COLOR_ENTRY_BYTES];

    // The caller keeps i below PALETTE_TABLE_ENTRIES. Entry 2 starts at byte 8.
    void set(uint32_t i, uint32_t blue, uint32_t green, uint32_t red)
    {
        uint8_t *e = bytes + i * HOST_COLOR_ENTRY_BYTES;
        e[0] = (uint8_t)blue;
        e[1] = (uint8_t)green;
        e[2] = (uint8_t)red;
        e[3] = 0;
    }
    KrnPalette toPalette(uint32_t count) const { return krnPaletteFromTable(bytes, (int32_t)count); }
};

// Entry p is the colour the masks give pixel p.
void fillFromMasks(PaletteTable &table, uint32_t count, const uint8_t *header)
{
    PixelMasks m = makePixelMasks(recGetU32(header, X11_RED_MASK), recGetU32(header, X11_GREEN_MASK),
                                  recGetU32(header, X11_BLUE_MASK));
    // The count is 1 << depth, so every value a pixel can take has its entry: 256 of them at depth
    // 8.
    for (uint32_t p = 0; p < count; p++)
        table.set(p, scaleChannel(p, &m.blue), scaleChannel(p, &m.green), scaleChannel(p, &m.red));
}

// DirectColor: entry p from the colour-map entries its subfields index.
void fillFromDirectColorMap(PaletteTable &table, uint32_t count, const uint8_t *header, const uint8_t *colorMap)
{
    for (uint32_t p = 0; p < count; p++) {
        // The colour comes packed, blue lowest: 0x00FF8040 is split into blue 0x40, green 0x80 and
        // red 0xFF.
        uint32_t bgr0 = directColorFromMap(p, header, colorMap);
        table.set(p, bgr0 & 0xFFu, (bgr0 >> 8) & 0xFFu, (bgr0 >> 16) & 0xFFu);
    }
}

// The upper byte of each 16-bit intensity of `n` entries of `entryBytes`;
// entries from n to count are black.
template <uint32_t EntryBytes, uint32_t Red, uint32_t Green, uint32_t Blue>
void fillFromColorMap(PaletteTable &table, uint32_t count, const uint8_t *colorMap, uint32_t n)
{
    // With 300 map entries and a count of 16, only the first 16 are used. The limit also keeps
    // count - n below from wrapping.
    if (n > count)
        n = count;
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t *e = colorMap + i * EntryBytes;
        table.set(i, recGetU16(e, Blue) >> 8, recGetU16(e, Green) >> 8, recGetU16(e, Red) >> 8);
    }
    // The table starts uninitialised, so the tail must be cleared. With n 10 and count 16, that is
    // 24 bytes from byte 40; with n equal to count, none.
    memset(table.bytes + n * HOST_COLOR_ENTRY_BYTES, 0, (count - n) * HOST_COLOR_ENTRY_BYTES);
}

} // namespace

// The block stays in the caller's colorMap, because loadX11 still builds its pixel lookups from it
// after the palette is attached.
FltStatus attachPaletteFromColorMap(KernelBlock &colorMap, uint32_t ncolors, uint32_t entryBytes,
                                    const uint8_t *header, int32_t fileHandle, LoadRequest request,
                                    PaletteBuilder build)
{
    FltStatus status;
    if (ncolors != 0u) {
        if (!colorMap.obtain(ncolors * entryBytes))
            return FLT_ERR_NO_MEMORY;
        if (!succeeded(status = readColorMap(colorMap.bytes(), header, fileHandle, entryBytes)))
            return status;
    }
    PaletteToAttach palette;
    KrnPalette built = nullptr;
    uint32_t count = 0;
    // Both builders return an error only while their palette is null, so leaving here loses no
    // handle.
    if (!succeeded(status = build(header, colorMap.bytes(), &built, &count)))
        return status;
    palette.take(built);
    // A successful build may still have given null, as it does with count 0 for X11 pixels deeper
    // than 8 bits.
    palette.attachTo(request.bitmap(), count);
    return FLT_SUCCESS;
}

// The first source that applies wins, so the order of the tests matters: DirectColor subfields are
// looked up in the colour map before the masks are tried, and the masks come before a plain
// indexed map.
FltStatus buildPaletteX11(const uint8_t *header, const uint8_t *colorMap, KrnPalette *palette, uint32_t *count)
{
    uint32_t depth = recGetU32(header, X11_PIXMAP_DEPTH);
    uint32_t visual = recGetU32(header, X11_VISUAL_CLASS);
    PaletteTable table;

    *count = (depth >= 1u && depth <= 8u) ? (1u << depth) : 0u;
    *palette = nullptr;

    // The plan accepts XYBitmap at depth 1 only, so count is already 2, and a colour map in the
    // file is passed over.
    if (recGetU32(header, X11_PIXMAP_FORMAT) == XY_BITMAP) {
        *palette = krnGreyPalette(1);
    } else if (depth > 8u) {
        // Pixels reach the host as colours; a colour map is not needed.
        return FLT_SUCCESS;
    } else if (colorMap != nullptr && usesDirectColorLookup(header)) {
        fillFromDirectColorMap(table, *count, header, colorMap);
        *palette = table.toPalette(*count);
    } else if ((visual == TRUE_COLOR || visual == DIRECT_COLOR) &&
               (recGetU32(header, X11_RED_MASK) | recGetU32(header, X11_GREEN_MASK) | recGetU32(header, X11_BLUE_MASK))) {
        // TrueColor comes here even when the file has a colour map. With all three masks 0 the
        // choice falls to the branches below.
        fillFromMasks(table, *count, header);
        *palette = table.toPalette(*count);
    } else if (colorMap != nullptr) {
        // The map's length need not match 1 << depth: the fill cuts or pads it, and count stands.
        fillFromColorMap<X11_COLOR_ENTRY_BYTES, X11_ENTRY_RED, X11_ENTRY_GREEN, X11_ENTRY_BLUE>(
            table, *count, colorMap, recGetU32(header, X11_NCOLORS));
        *palette = table.toPalette(*count);
    } else if (visual == STATIC_GRAY || visual == GRAY_SCALE) {
        *palette = krnGreyPalette((int32_t)depth);
    } else if (visual == STATIC_COLOR || visual == PSEUDO_COLOR) {
        *palette = krnColorPalette((int32_t)depth);
    } else {
        return FLT_SUCCESS;
    }
    return *palette != nullptr ? FLT_SUCCESS : FLT_ERR_FORMAT;
}

FltStatus buildPaletteX10(const uint8_t *header, const uint8_t *colorMap, KrnPalette *palette, uint32_t *count)
{
    // Read unsigned, while planX10Layout reads the same field as signed: -1 would be 65535 here,
    // but the plan has already refused it.
    uint32_t ncolors = recGetU16(header, X10_WINDOW_NCOLORS);
    uint32_t displayType = recGetU32(header, X10_DISPLAY_TYPE);
    int32_t planes = (int32_t)recGetU32(header, X10_DISPLAY_PLANES);
    PaletteTable table;

    *count = ncolors;
    *palette = nullptr;
    // This test must come before the fill, which limits itself only to the count it is given, here
    // ncolors itself.
    if (ncolors > PALETTE_TABLE_ENTRIES)
        return FLT_ERR_FORMAT; // the driver keeps such counts away

    if (colorMap != nullptr) {
        fillFromColorMap<X10_COLOR_ENTRY_BYTES, X10_ENTRY_RED, X10_ENTRY_GREEN, X10_ENTRY_BLUE>(table, ncolors,
                                                                                              colorMap, ncolors);
        *palette = table.toPalette(ncolors);
    } else if (displayType <= 3u) {
        // A standard palette announces the entries it has.
        *palette = displayType <= 1u ? krnGreyPalette(planes) : krnColorPalette(planes);
        // Without a colour map ncolors is 0, so the count comes from the planes: 4 planes give 16.
        // The range test also keeps the shift defined.
        if (planes >= 1 && planes <= 8)
            *count = 1u << planes;
    } else {
        return FLT_ERR_FORMAT;
    }
    return *palette != nullptr ? FLT_SUCCESS : FLT_ERR_FORMAT;
}
