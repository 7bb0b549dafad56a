/*
 * Turns delivered rows into binary netpbm data. begin() settles the kind from the requested choice
 * and the picture's colours, writes the text header and fixes the row size; row() then converts
 * one row at a time into room obtained through space_. row() relies on kind_, rowBytes_ and
 * invert_, so begin() has to succeed first.
 */
#include "formats/pnm_writer.h"

#include <cstdio>

namespace xwdtool {

namespace {

// Grey rows: palette rows of grey colours, or 32-bit rows whose colours,
// counted first, are all grey (a picture of more than 256 is not grey).
bool isGrey(const RowFormat &format)
{
    if (format.allGrey())
        return true;
    if (format.layout.bits != 32 || !format.coloursKnown)
        return false;
    for (uint32_t c : format.colours)
        if (!isGreyColour(c))
            return false;
    return true;
}

} // namespace

bool PnmWriter::begin(const RowFormat &format, OutputFile &out)
{
    format_ = format;
    out_ = &out;
    kind_ = Kind::Ppm;
    const bool grey = isGrey(format);
    if (choice_ == PnmChoice::ByContent) {
        // Black and white is tested first because such a picture is normally grey as well and
        // would otherwise take a byte per pixel instead of a bit.
        if (format.blackAndWhite())
            kind_ = Kind::Pbm;
        else if (grey)
            kind_ = Kind::Pgm;
    } else if (choice_ == PnmChoice::Pbm) {
        if (!format.blackAndWhite()) {
            error_ = "the picture is not black and white: a PBM file holds only black and white (write .pgm, .ppm "
                     "or .png, or an XWD file of --bits 1 for a dithered bitmap)";
            return false;
        }
        kind_ = Kind::Pbm;
    } else if (choice_ == PnmChoice::Pgm) {
        if (!grey) {
            error_ = "the picture has colours: a PGM file holds grey levels only (write .ppm or .png)";
            return false;
        }
        kind_ = Kind::Pgm;
    }
    const uint64_t samples = kind_ == Kind::Ppm ? 3u : 1u;
    // PBM packs eight pixels to a byte and rounds up: a width of 10 gives (10 + 7) / 8 = 2 bytes.
    // The sum is done in 64 bits so that a huge width reaches the check below without wrapping.
    const uint64_t bytes = kind_ == Kind::Pbm ? ((uint64_t)format.width + 7u) / 8u : format.width * samples;
    if (bytes > 0x7FFFFFFFu) {
        error_ = "the picture is too wide for this output";
        return false;
    }
    rowBytes_ = (size_t)bytes;
    invert_ = kind_ == Kind::Pbm && format.layout.rgb[0] == 0;
    char header[64];
    int n = kind_ == Kind::Pbm ? std::snprintf(header, sizeof header, "P4\n%u %u\n", format.width, format.height)
                               : std::snprintf(header, sizeof header, "P%c\n%u %u\n255\n", kind_ == Kind::Pgm ? '5' : '6',
                                               format.width, format.height);
    return out.write(header, (size_t)n);
}

bool PnmWriter::row(const uint8_t *pixels)
{
    uint8_t *dest = space_.take(*out_, rowBytes_);
    if (dest == nullptr)
        return false;
    const uint32_t width = format_.width;
    switch (kind_) {
    case Kind::Ppm:
        expandDeliveredRow(format_.layout, pixels, width, dest, PixelOrder::Rgb);
        break;
    case Kind::Pgm: {
        const uint8_t *lut = format_.layout.rgb;
        const uint32_t bits = (uint32_t)format_.layout.bits;
        if (bits == 32) { // grey: blue, green and red equal
            for (uint32_t x = 0; x < width; x++)
                dest[x] = pixels[x * 4u];
        } else if (bits == 8) {
            // Each palette entry is three bytes; in a grey palette they are equal, so the first
            // one is the level.
            for (uint32_t x = 0; x < width; x++)
                dest[x] = lut[pixels[x] * 3u];
        } else {
            for (uint32_t x = 0; x < width; x++)
                dest[x] = lut[deliveredIndex(pixels, x, bits) * 3u];
        }
        break;
    }
    case Kind::Pbm:
        for (size_t i = 0; i < rowBytes_; i++)
            dest[i] = invert_ ? (uint8_t)~pixels[i] : pixels[i];
        // A width of 10 leaves 2 pixels in the last byte, and 0xFF << 6 keeps just its top two
        // bits. This comes after the inversion, which can turn padding into ones. A multiple of 8
        // is left out, as its mask would clear eight real pixels.
        if (width % 8u != 0)
            dest[rowBytes_ - 1] &= (uint8_t)(0xFFu << (8u - width % 8u)); // padding bits are 0
        break;
    }
    return space_.put(*out_, rowBytes_);
}

} // namespace xwdtool
