/*
 * Writes one picture as a single-frame GIF, with begin, row and end called in that order. A
 * palette, or a known list of at most 256 colours, lets begin open the encoder at once, and rows
 * are turned into indices and compressed on arrival. Otherwise the rows collect in held_, and end
 * works out a palette before it runs start and put. The colour table precedes the pixels in the
 * file, so the palette has to be settled before the first row is written.
 */
#include "formats/gif_writer.h"

#include <algorithm>

#include <gif_lib.h>

#include "picture/colour_census.h"
#include "formats/colour_quantiser.h"
#include "formats/window_text.h"
#include "picture/obtained.h"

namespace xwdtool {

namespace {

// GIF stores width and height as unsigned 16-bit numbers.
const uint32_t GIF_MOST_PIXELS = 65535; // a side
const uint32_t GIF_MOST_COLOURS = 256;

// giflib takes a count other than the one it passed as a failed write, hence 0 on failure.
int writeBytes(GifFileType *gif, const GifByteType *bytes, int count)
{
    OutputFile *out = (OutputFile *)gif->UserData;
    return out->write(bytes, (size_t)count) ? count : 0;
}

std::string gifFailure(int code)
{
    // giflib returns null for a code it does not know, and std::string cannot be built from null.
    const char *said = GifErrorString(code);
    return std::string("cannot write the GIF file (") + (said != nullptr ? said : "giflib failed") + ")";
}

} // namespace

// Closes an encoder that finish never reached. Closing writes the GIF trailer through writeBytes,
// so the OutputFile must still exist at that point.
struct GifWriter::Encoder {
    GifFileType *gif = nullptr;
    ~Encoder()
    {
        if (gif != nullptr) {
            int error = 0;
            EGifCloseFile(gif, &error);
        }
    }
};

GifWriter::GifWriter(unsigned threads) : threads_(threads) {}
GifWriter::~GifWriter() = default;

bool GifWriter::begin(const RowFormat &format, OutputFile &out)
{
    format_ = format;
    out_ = &out;
    if (format.width > GIF_MOST_PIXELS || format.height > GIF_MOST_PIXELS) {
        error_ = "the picture is too large for a GIF file (65535 pixels a side at most)";
        return false;
    }
    if (!obtained([&] { indices_.resize(format.width); })) {
        error_ = "not enough memory";
        return false;
    }
    if (format.layout.bits <= 8) {
        const uint32_t count = 1u << format.layout.bits;
        std::vector<uint32_t> palette(count);
        for (uint32_t i = 0; i < count; i++)
            palette[i] = (uint32_t)format.layout.rgb[i * 3] << 16 | (uint32_t)format.layout.rgb[i * 3 + 1] << 8 |
                         format.layout.rgb[i * 3 + 2];
        return start(palette);
    }
    if (format.layout.bits == 32 && format.coloursKnown && format.colours.size() <= GIF_MOST_COLOURS) {
        // An index fits in a byte because the list has at most 256 colours. row() does not check
        // for a missing colour, so the list must cover every pixel delivered.
        slotIndex_.assign(ColourTable::SLOTS, 0);
        for (uint32_t i = 0; i < format.colours.size(); i++) {
            const uint32_t slot = colours_.slotOf(format.colours[i]);
            colours_.add(slot, format.colours[i], i);
            slotIndex_[slot] = (uint8_t)i;
        }
        return start(format.colours);
    }
    if (!obtained([&] { held_.reset(new Picture); }) || !held_->allocate((int32_t)format.width, (int32_t)format.height, RowOrder::TopDown)) {
        error_ = "image too large to hold in memory";
        return false;
    }
    return true;
}

bool GifWriter::start(const std::vector<uint32_t> &palette)
{
    encoder_.reset(new Encoder);
    int error = 0;
    GifFileType *gif = EGifOpen(out_, writeBytes, &error);
    if (gif == nullptr) {
        error_ = gifFailure(error);
        return false;
    }
    encoder_->gif = gif;
    // The colour table needs a power of two entries. Five colours give 3 bits and a map of 8,
    // whose last three entries are filled with black; an empty palette counts as two colours and
    // gives 1 bit.
    const int bits = GifBitSize((int)std::max<size_t>(palette.size(), 2u));
    ColorMapObject *map = GifMakeMapObject(1 << bits, nullptr);
    if (map == nullptr) {
        error_ = gifFailure(E_GIF_ERR_NOT_ENOUGH_MEM);
        return false;
    }
    for (int i = 0; i < map->ColorCount; i++) {
        const uint32_t c = (size_t)i < palette.size() ? palette[(size_t)i] : 0u;
        map->Colors[i].Red = (GifByteType)(c >> 16);
        map->Colors[i].Green = (GifByteType)(c >> 8);
        map->Colors[i].Blue = (GifByteType)c;
    }
    const std::string comment = windowComment(format_);
    EGifSetGifVersion(gif, !comment.empty()); // a comment extension needs GIF89a
    // This call writes the file header, so the version has to be set before it. The comment and
    // then the image descriptor follow, and after that only pixel rows may come.
    bool ok = EGifPutScreenDesc(gif, (int)format_.width, (int)format_.height, bits, 0, map) == GIF_OK;
    // giflib keeps its own copy of the map, so this one is freed whether or not the call
    // succeeded.
    GifFreeMapObject(map);
    if (ok && !comment.empty())
        ok = EGifPutComment(gif, comment.c_str()) == GIF_OK;
    ok = ok && EGifPutImageDesc(gif, 0, 0, (int)format_.width, (int)format_.height, false, nullptr) == GIF_OK;
    if (!ok) {
        error_ = gifFailure(gif->Error);
        return false;
    }
    return true;
}

bool GifWriter::put(const uint8_t *indices)
{
    // giflib wants a mutable line. Both callers pass bytes from the writer's own vectors, so the
    // cast never exposes constant data.
    if (EGifPutLine(encoder_->gif, (GifPixelType *)indices, (int)format_.width) != GIF_OK) {
        // An empty error leaves the output file to report its own failure.
        error_ = out_->failed() ? std::string() : gifFailure(encoder_->gif->Error);
        return false;
    }
    return true;
}

bool GifWriter::finish()
{
    GifFileType *gif = encoder_->gif;
    // Let go of the handle before closing, or ~Encoder would close it a second time.
    encoder_->gif = nullptr;
    int error = 0;
    if (EGifCloseFile(gif, &error) != GIF_OK) {
        error_ = out_->failed() ? std::string() : gifFailure(error);
        return false;
    }
    return true;
}

bool GifWriter::row(const uint8_t *pixels)
{
    const uint32_t width = format_.width;
    if (held_) {
        // y_ starts at 0 and is never reset, so a writer serves one picture and takes no more than
        // format_.height rows.
        expandDeliveredRow(format_.layout, pixels, width, held_->pictureRow(y_++), PixelOrder::Bgr0);
        return true;
    }
    if (format_.layout.bits <= 8)
        for (uint32_t x = 0; x < width; x++)
            indices_[x] = (uint8_t)deliveredIndex(pixels, x, (uint32_t)format_.layout.bits);
    else
        for (uint32_t x = 0; x < width; x++)
            indices_[x] = slotIndex_[colours_.slotOf(pixelColour(pixels, x))];
    return put(indices_.data());
}

bool GifWriter::end()
{
    if (!held_)
        return finish();
    // The gathered picture: its own colours when it has 256 or fewer,
    // else the quantiser's.
    std::vector<uint32_t> palette;
    std::vector<uint64_t> counts;
    std::vector<uint8_t> indices;
    const uint32_t width = format_.width, height = format_.height;
    if (countPictureColours(*held_, GIF_MOST_COLOURS, palette, counts)) {
        if (!obtained([&] { indices.resize((size_t)width * height); })) {
            error_ = "image too large to hold in memory";
            return false;
        }
        // The binary search needs the palette in ascending order. With 000000, FF0000 and FFFFFF,
        // a red pixel is found at position 1 and gets index 1.
        for (uint32_t y = 0; y < height; y++) {
            const uint8_t *in = held_->pictureRow(y);
            for (uint32_t x = 0; x < width; x++)
                indices[(size_t)y * width + x] =
                    (uint8_t)(std::lower_bound(palette.begin(), palette.end(), pixelColour(in, x)) - palette.begin());
        }
    } else {
        std::string why;
        if (!quantisePicture(*held_, GIF_MOST_COLOURS, threads_, indices, palette, [](unsigned) {}, why)) {
            error_ = why;
            return false;
        }
        remark_ = "more than 256 colours: reduced to 256 for GIF by the quantiser (libimagequant)";
    }
    // Only the indices are needed from here. For 4000 x 3000 pixels this frees 48 million bytes
    // before encoding and keeps 12 million.
    held_.reset();
    if (!start(palette))
        return false;
    for (uint32_t y = 0; y < height; y++)
        if (!put(indices.data() + (size_t)y * width))
            return false;
    return finish();
}

} // namespace xwdtool
