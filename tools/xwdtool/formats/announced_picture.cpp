/*
 * Works out from the first bytes of a PNG or BMP, or from a PNM's parsed header values, the
 * picture's size and the fewest bytes a file holding it could have. fileHoldsPicture then compares
 * that figure with the real file length and words the error when the file is too short. The figure
 * is a lower bound, so passing the check does not prove a file complete. Sums and products of
 * announced sizes go through the saturating helpers, because a header can announce sizes whose
 * byte count would overflow.
 */
#include "formats/announced_picture.h"

#include <climits>
#include <cstring>

#include "io/platform.h"
#include "picture/bytes.h"

namespace xwdtool {

namespace {

// The most pixels one code of BMP's RLE4 or RLE8 gives: a count byte.
const uint32_t RLE_MOST_PIXELS = 255;

const uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
const size_t PNG_HEAD_BYTES = 8 + 4 + 4 + 13 + 4; // signature, IHDR's length, type, fields and CRC

// Bits per pixel of a PNG colour type at a bit depth; 0 when PNG has no
// such pair.
uint32_t pngPixelBits(uint32_t colourType, uint32_t depth)
{
    // PNG ties the allowed depths to the colour type: below 8 bits only grey and palette pictures
    // exist, and 16 bits is not allowed with a palette.
    const bool small = depth == 1 || depth == 2 || depth == 4;
    const bool wide = depth == 8 || depth == 16;
    switch (colourType) {
    case 0: // grey
        return small || wide ? depth : 0;
    case 3: // palette
        return small || depth == 8 ? depth : 0;
    case 2: // RGB
        return wide ? 3 * depth : 0;
    case 4: // grey and alpha
        return wide ? 2 * depth : 0;
    case 6: // RGBA
        return wide ? 4 * depth : 0;
    default:
        return 0;
    }
}

// Rows of `columns` pixels, each row with its filter-type byte.
uint64_t filteredBytes(uint64_t columns, uint64_t rows, uint32_t pixelBits)
{
    // An empty interlace pass has no rows in the stream, so it must not be charged for filter-type
    // bytes.
    if (columns == 0 || rows == 0)
        return 0;
    // Bits are rounded up to whole bytes, then one is added for the filter type: 10 pixels of 1
    // bit take 2 + 1 = 3 bytes a row.
    return saturatingProduct(rows, saturatingSum(1u, saturatingSum(saturatingProduct(columns, pixelBits), 7u) / 8u));
}

} // namespace

bool announcedPngPicture(const uint8_t *h, size_t headBytes, AnnouncedPicture &picture)
{
    // The length test comes first because the reads below reach byte 28 of the head.
    if (headBytes < PNG_HEAD_BYTES || std::memcmp(h, PNG_SIGNATURE, 8) != 0 || loadBigU32(h + 8) != 13 ||
        std::memcmp(h + 12, "IHDR", 4) != 0)
        return false;
    const uint32_t width = loadBigU32(h + 16), height = loadBigU32(h + 20);
    const uint32_t bits = pngPixelBits(h[25], h[24]);
    const uint8_t compression = h[26], filter = h[27], interlace = h[28];
    // PNG limits both sides to 2^31 - 1 and defines only compression 0, filter 0 and interlace 0
    // or 1.
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu || bits == 0 || compression != 0 ||
        filter != 0 || interlace > 1)
        return false;
    uint64_t filtered = 0;
    if (interlace == 0) {
        filtered = filteredBytes(width, height, bits);
    } else {
        // Adam7: each pass is a picture of its own, of the pixels at its
        // starting column and row, then every step.
        static const uint32_t PASSES[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                              {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const uint32_t *p : PASSES) {
            // Counts the columns a pass covers, rounding up. For the second pass, starting at 4
            // with step 8, a width of 5 gives (5 - 4 + 7) / 8 = 1 and a width of 4 gives none. The
            // comparison keeps the unsigned subtraction from wrapping.
            uint64_t columns = width > p[0] ? ((uint64_t)width - p[0] + p[2] - 1) / p[2] : 0;
            uint64_t rows = height > p[1] ? ((uint64_t)height - p[1] + p[3] - 1) / p[3] : 0;
            filtered = saturatingSum(filtered, filteredBytes(columns, rows, bits));
        }
    }
    picture.width = width;
    picture.height = height;
    // Assumes the best compression deflate can reach, rounded up. The framing of later chunks is
    // not counted, which keeps the figure a lower bound.
    picture.leastBytes = saturatingSum(PNG_HEAD_BYTES, (filtered + DEFLATE_MOST_EXPANSION - 1) / DEFLATE_MOST_EXPANSION);
    return true;
}

// Returns false in two ways: `why` is left untouched when the signature is not BMP's, and is set
// when the file is a BMP that cannot be used. `picture` is written only after every check has
// passed.
bool announcedBmpPicture(const uint8_t *h, size_t headBytes, AnnouncedPicture &picture, std::string &why)
{
    if (headBytes < 2 || h[0] != 'B' || h[1] != 'M')
        return false;
    // 14 bytes of file header and 12 of the smallest information header, enough to read the header
    // size that selects the branch below.
    if (headBytes < 14 + 12) {
        why = "the BMP file ends inside its headers";
        return false;
    }
    const uint32_t offset = loadLittleU32(h + 10), infoBytes = loadLittleU32(h + 14);
    uint32_t width, bits, compression = 0;
    uint64_t height;
    bool topDown = false;
    // The core header has no compression field, so compression stays 0.
    if (infoBytes == 12) { // the OS/2 core header: 16-bit sizes, rows bottom-up
        width = loadLittleU16(h + 18);
        height = loadLittleU16(h + 20);
        bits = loadLittleU16(h + 24);
    } else if (infoBytes == 40 || infoBytes == 52 || infoBytes == 56 || infoBytes == 64 || infoBytes == 108 ||
               infoBytes == 124) {
        if (headBytes < 14 + 40) {
            why = "the BMP file ends inside its headers";
            return false;
        }
        const int32_t signedWidth = (int32_t)loadLittleU32(h + 18);
        const int32_t signedHeight = (int32_t)loadLittleU32(h + 22); // negative: rows top-down
        // INT32_MIN is refused because its magnitude does not fit an int32_t.
        if (signedWidth <= 0 || signedHeight == 0 || signedHeight == INT32_MIN) {
            why = "the BMP header gives an impossible size (" + std::to_string(signedWidth) + " x " +
                  std::to_string(signedHeight) + ")";
            return false;
        }
        width = (uint32_t)signedWidth;
        topDown = signedHeight < 0;
        // Widened before negation; a stored height of -480 means 480 rows, top-down.
        height = topDown ? (uint64_t)(-(int64_t)signedHeight) : (uint64_t)signedHeight;
        bits = loadLittleU16(h + 28);
        compression = loadLittleU32(h + 30);
    } else {
        why = "a BMP header of " + std::to_string(infoBytes) + " bytes, which this tool does not read";
        return false;
    }
    // Only the core header can get here with a zero side, as the longer headers were checked
    // above.
    if (width == 0 || height == 0) {
        why = "the BMP header gives an empty picture";
        return false;
    }
    // Each run-length method goes with one depth: compression 1 with 8 bits, 2 with 4 bits.
    const bool rle = (compression == 1 && bits == 8) || (compression == 2 && bits == 4);
    // OS/2 2.x gives compression 3 and 4 other meanings (Huffman, RLE24).
    const bool bitfields = compression == 3 && (bits == 16 || bits == 32) && infoBytes != 64;
    const bool plain = compression == 0 &&
                       (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32);
    if (!(plain || bitfields || rle)) {
        why = "a BMP of " + std::to_string(bits) + " bits per pixel with compression " + std::to_string(compression) +
              ", which this tool does not read";
        return false;
    }
    if (rle && topDown) {
        why = "a run-length coded BMP with rows top-down, which BMP does not allow";
        return false;
    }
    // The three masks of BI_BITFIELDS follow an information header of 40 bytes.
    const uint64_t headersEnd = 14u + (uint64_t)infoBytes + (bitfields && infoBytes == 40 ? 12u : 0u);
    // An offset pointing into the headers is replaced by their end. With a 40-byte header and
    // masks that end is 14 + 40 + 12 = 66, so an offset of 54 becomes 66. A colour table is not
    // counted here.
    const uint64_t start = offset > headersEnd ? offset : headersEnd;
    if (bitfields) {
        if (headBytes < BMP_MASKS_OFFSET + 12) {
            why = "the BMP file ends inside its headers";
            return false;
        }
        // The masks sit at the same place whether they follow a 40-byte header or are fields of a
        // longer one, so one read serves both.
        for (int i = 0; i < 3; i++)
            picture.masks[i] = loadLittleU32(h + BMP_MASKS_OFFSET + 4 * i);
    }
    picture.bitfields = bitfields;
    picture.width = width;
    // The cast loses nothing: the height is at most 65535 from a core header and 2^31 - 1 from the
    // others.
    picture.height = (uint32_t)height;
    picture.runLength = rle;
    picture.dataOffset = start;
    if (rle) {
        const uint64_t pixels = saturatingProduct(width, height);
        // Two bytes for each started group of 255 pixels: 640 x 480 is 307200 pixels, 1205 groups,
        // so 2410 bytes after the data offset.
        picture.leastBytes = saturatingSum(start, saturatingProduct(2u, (pixels + RLE_MOST_PIXELS - 1) / RLE_MOST_PIXELS));
    } else {
        picture.leastBytes = saturatingSum(start, saturatingProduct(paddedRowBytes(width, bits), height));
    }
    return true;
}

AnnouncedPicture announcedPnmPicture(int type, uint32_t width, uint32_t height, uint32_t maxval,
                                     uint64_t headerBytes)
{
    const uint64_t pixels = saturatingProduct(width, height);
    // Binary samples take two bytes once maxval exceeds 255; the text types ignore this.
    const uint64_t sampleBytes = maxval > 255 ? 2u : 1u;
    uint64_t data = 0;
    switch (type) {
    case 1: // digits, white space between them optional
        data = pixels;
        break;
    case 2:
    case 3: { // numbers of a digit at least, white space between them
        uint64_t samples = saturatingProduct(pixels, type == 3 ? 3u : 1u);
        // One digit per sample and one separator between neighbours: a 2 x 1 picture of type 3 has
        // 6 samples and needs 6 + 5 = 11 bytes. The zero case keeps samples - 1 from wrapping.
        data = samples == 0 ? 0 : saturatingSum(samples, samples - 1u);
        break;
    }
    case 4: // rows of bits, each padded to a byte
        // A row of 10 pixels takes 2 bytes.
        data = saturatingProduct(((uint64_t)width + 7u) / 8u, height);
        break;
    case 5:
        data = saturatingProduct(pixels, sampleBytes);
        break;
    case 6:
        data = saturatingProduct(saturatingProduct(pixels, 3u), sampleBytes);
        break;
    // For an unknown type only the header bytes are required.
    default:
        break;
    }
    AnnouncedPicture picture;
    picture.width = width;
    picture.height = height;
    picture.leastBytes = saturatingSum(headerBytes, data);
    return picture;
}

std::string groupedDigits(uint64_t n)
{
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); i++) {
        // A comma goes in wherever the digits left are a multiple of three, except at the start:
        // 1234567 becomes 1,234,567.
        if (i != 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

std::string truncatedPictureText(uint64_t fileBytes, const AnnouncedPicture &picture)
{
    if (picture.runLength) {
        // For run-length data the message counts only the bytes after the data offset, and 0 when
        // the file ends before it.
        const uint64_t data = fileBytes > picture.dataOffset ? fileBytes - picture.dataOffset : 0;
        return "its header announces " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
               " pixels but " + groupedDigits(data) + " bytes of RLE data cannot hold them (a run of 2 bytes gives at most " +
               std::to_string(RLE_MOST_PIXELS) + ")";
    }
    return "file is truncated: " + groupedDigits(fileBytes) + " bytes cannot hold the " +
           std::to_string(picture.width) + " x " + std::to_string(picture.height) +
           " picture its header announces";
}

bool fileHoldsPicture(const std::string &path, const AnnouncedPicture &picture, std::string &error)
{
    uint64_t fileBytes = 0;
    // A file whose length cannot be found passes, so true may also mean that nothing was checked.
    // A file of exactly the least size passes too, and `error` is set only when the result is
    // false.
    if (!fileLength(path, fileBytes) || fileBytes >= picture.leastBytes)
        return true;
    error = truncatedPictureText(fileBytes, picture);
    return false;
}

} // namespace xwdtool
