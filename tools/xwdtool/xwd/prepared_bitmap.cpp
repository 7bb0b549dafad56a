/*
 * Turns a picture into the pixel rows and palette block of a chosen depth. At 32 bits the rows are
 * copied whole; at 1, 4 or 8 bits a picture with few enough colours keeps them exactly, and any
 * other is dithered or quantised. The buffers are sized and zeroed before any of this, since
 * packed indices are ORed into them. Rows end up in the source's storage order whichever way is
 * taken.
 */
#include "xwd/prepared_bitmap.h"

#include "picture/bytes.h"
#include "picture/obtained.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "picture/colour_census.h"
#include "formats/colour_quantiser.h"
#include "formats/grey_dither.h"

namespace xwdtool {

namespace {

void setPaletteEntry(std::vector<uint8_t> &block, uint32_t i, uint32_t rgb)
{
    // The colour 0x112233 is stored as the bytes 33 22 11 00; entry 2 starts at byte 16 of the
    // block (8 + 2 x 4).
    uint8_t *e = block.data() + PALETTE_BLOCK_HEADER_BYTES + i * 4u;
    e[0] = (uint8_t)rgb;
    e[1] = (uint8_t)(rgb >> 8);
    e[2] = (uint8_t)(rgb >> 16);
    e[3] = 0;
}

// Stores index `v` as pixel x of a row of `bits`-bit pixels, leftmost
// pixel in the most significant bits.
inline void putIndex(uint8_t *row, uint32_t x, uint32_t bits, uint32_t v)
{
    if (bits == 8) {
        row[x] = (uint8_t)v;
        return;
    }
    // With 4 bits, pixel 3 starts at bit 12: byte 1, shift 0, the low half. The OR relies on a
    // zeroed row and on `v` fitting in `bits`, or neighbouring pixels would change.
    uint32_t bit = x * bits;
    uint32_t shift = 8u - bits - (bit & 7u);
    row[bit >> 3] = (uint8_t)(row[bit >> 3] | (v << shift));
}

} // namespace

bool prepareBitmap(const Picture &source, int32_t targetBits, PreparedBitmap &out, unsigned threads,
                   const std::function<void(unsigned)> &onQuantising, std::string &error)
{
    const uint32_t width = (uint32_t)source.width(), height = (uint32_t)source.height();
    if (targetBits != 1 && targetBits != 4 && targetBits != 8 && targetBits != 32) {
        error = "cannot prepare a bitmap of " + std::to_string(targetBits) + " bits per pixel";
        return false;
    }
    const uint32_t bits = (uint32_t)targetBits;
    const uint64_t line = paddedRowBytes(width, bits);
    // The product is taken in 64 bits, so a huge picture fails here instead of wrapping to a small
    // buffer.
    if (line * height > 0x7FFFFFFFu) {
        error = "image too large to hold in memory";
        return false;
    }
    out.bytesPerLine = (uint32_t)line;
    if (!obtained([&] {
            out.pixels.assign((size_t)(line * height), 0);
            out.paletteBlock.assign(PALETTE_BLOCK_HEADER_BYTES + PALETTE_BLOCK_ENTRIES * 4u, 0);
        })) {
        error = "image too large to hold in memory";
        return false;
    }
    writeBitmapRecord(out.record, (int32_t)width, (int32_t)height, targetBits, out.bytesPerLine, source.order());

    if (bits == 32) {
        for (uint32_t i = 0; i < height; i++)
            std::memcpy(out.pixels.data() + (size_t)i * line, source.storageRow(i), (size_t)width * 4u);
        return true;
    }

    const uint32_t room = 1u << bits;
    std::vector<uint32_t> colours;
    std::vector<uint64_t> counts;
    if (countPictureColours(source, room, colours, counts)) {
        for (uint32_t i = 0; i < colours.size(); i++)
            setPaletteEntry(out.paletteBlock, i, colours[i]);
        for (uint32_t i = 0; i < height; i++) {
            const uint8_t *in = source.storageRow(i);
            uint8_t *row = out.pixels.data() + (size_t)i * line;
            uint32_t last = 0xFFFFFFFFu, lastIndex = 0;
            for (uint32_t x = 0; x < width; x++) {
                uint32_t c = pixelColour(in, x);
                if (c != last) {
                    last = c;
                    // The binary search needs the colours in ascending order. The position found
                    // is also the palette entry, as the block was filled in that same order.
                    // Neighbouring pixels of one colour reuse the last result.
                    lastIndex = (uint32_t)(std::lower_bound(colours.begin(), colours.end(), c) - colours.begin());
                }
                putIndex(row, x, bits, lastIndex);
            }
        }
        return true;
    }

    // More colours than the depth holds. One bit makes a bitmap of black
    // and white, dithered from the luminance, whatever the colours; a grey
    // picture keeps a palette of evenly spaced greys, dithered; colours
    // are quantised.
    std::vector<uint8_t> indices;
    std::vector<uint32_t> palette;
    if (bits == 1 || isGreyPicture(source)) {
        ditherToGreyLevels(source, room, indices);
        for (uint32_t k = 0; k < room; k++)
            palette.push_back(greyLevel(k, room));
    } else {
        if (!quantisePicture(source, room, threads, indices, palette, onQuantising, error))
            return false;
        out.quantised = true;
    }
    for (uint32_t i = 0; i < palette.size() && i < room; i++)
        setPaletteEntry(out.paletteBlock, i, palette[i]);
    for (uint32_t y = 0; y < height; y++) {
        const uint8_t *in = indices.data() + (size_t)y * width;
        // The indices are numbered by picture row, while the exact path above walks storage rows,
        // so here each row has to be moved to its place in storage.
        uint8_t *row = out.pixels.data() + (size_t)source.storageIndexOf(y) * line;
        for (uint32_t x = 0; x < width; x++)
            putIndex(row, x, bits, in[x] & (room - 1u));
    }
    return true;
}

} // namespace xwdtool
