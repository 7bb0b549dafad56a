#include "png_writer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#if defined(XWDTOOL_HAVE_SPNG)
#include <spng.h>
#else
#include <stb_image_write.h>
#endif

namespace xwdtool {

namespace {

bool greyColour(uint32_t c) { return (c >> 16) == ((c >> 8) & 0xFFu) && ((c >> 8) & 0xFFu) == (c & 0xFFu); }

bool allGrey(const std::vector<uint32_t> &colours)
{
    return std::all_of(colours.begin(), colours.end(), greyColour);
}

} // namespace

#if defined(XWDTOOL_HAVE_SPNG)

bool pngStreams() { return true; }

void usePngLevel(int) {}

struct PngWriter::Encoder {
    spng_ctx *ctx = nullptr;
    std::vector<uint8_t> row, previous; // the rows as PNG stores them
    size_t rowBytes = 0;
    bool filter = false;
    bool first = true;
    enum class Take { Rgb, Remapped } take = Take::Rgb;
    // Remapped: each pixel's new index (or grey level) at `depth` bits,
    // from its palette index or, for 32-bit rows, from its colour.
    uint32_t depth = 8;
    uint8_t indexOf[256] = {};
    std::vector<std::pair<uint32_t, uint8_t>> colourIndex; // sorted by colour
    ~Encoder()
    {
        if (ctx != nullptr)
            spng_ctx_free(ctx);
    }
};

namespace {

int writeToOutput(spng_ctx *, void *user, void *bytes, size_t length)
{
    return ((OutputFile *)user)->write(bytes, length) ? 0 : SPNG_IO_ERROR;
}

// The filter for one row of 8-bit samples: none or up (the difference
// from the row above), whichever leaves the smaller residues, as the sum
// of their magnitudes over every fourth byte. Screen pictures repeat
// whole runs of rows, which up turns into long runs of zeros; sub and
// Paeth, which the usual heuristic prefers for them, break the repeats
// deflate finds and give larger files in more time.
int chooseFilter(const uint8_t *row, const uint8_t *above, size_t bytes)
{
    if (above == nullptr)
        return SPNG_FILTER_CHOICE_NONE;
    uint32_t none = 0, up = 0;
    for (size_t i = 0; i < bytes; i += 4) {
        int a = (int8_t)row[i], d = (int8_t)(uint8_t)(row[i] - above[i]);
        none += (uint32_t)(a < 0 ? -a : a);
        up += (uint32_t)(d < 0 ? -d : d);
    }
    return up < none ? SPNG_FILTER_CHOICE_UP : SPNG_FILTER_CHOICE_NONE;
}

// The smallest PNG that holds `colours` exactly: greyscale at the least
// depth whose levels include every grey, else indexed at the least depth
// with room for them. Sets the encoder to remap the rows.
void chooseFromColours(const RowFormat &format, PngWriter::Encoder &e, spng_ihdr &ihdr, spng_plte &plte)
{
    const std::vector<uint32_t> &colours = format.colours;
    std::vector<uint8_t> newIndex(colours.size());
    if (allGrey(colours)) {
        uint32_t depth = 8;
        for (uint32_t d : {1u, 2u, 4u}) {
            const uint32_t step = 255u / ((1u << d) - 1u);
            if (std::all_of(colours.begin(), colours.end(), [step](uint32_t c) { return (c & 0xFFu) % step == 0; })) {
                depth = d;
                break;
            }
        }
        const uint32_t step = 255u / ((1u << depth) - 1u);
        for (size_t i = 0; i < colours.size(); i++)
            newIndex[i] = (uint8_t)((colours[i] & 0xFFu) / step);
        ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
        e.depth = depth;
    } else {
        const size_t n = colours.size();
        e.depth = n <= 2 ? 1u : n <= 4 ? 2u : n <= 16 ? 4u : 8u;
        ihdr.color_type = SPNG_COLOR_TYPE_INDEXED;
        plte.n_entries = (uint32_t)n;
        for (size_t i = 0; i < n; i++) {
            newIndex[i] = (uint8_t)i;
            plte.entries[i].red = (uint8_t)(colours[i] >> 16);
            plte.entries[i].green = (uint8_t)(colours[i] >> 8);
            plte.entries[i].blue = (uint8_t)colours[i];
        }
    }
    ihdr.bit_depth = (uint8_t)e.depth;
    e.take = PngWriter::Encoder::Take::Remapped;
    const int32_t bits = format.layout.bits;
    if (bits >= 1 && bits <= 8) {
        for (uint32_t i = 0; i < (1u << bits); i++) {
            const uint8_t *c = format.layout.rgb + i * 3u;
            const uint32_t rgb = ((uint32_t)c[0] << 16) | ((uint32_t)c[1] << 8) | c[2];
            auto at = std::find(colours.begin(), colours.end(), rgb);
            e.indexOf[i] = at == colours.end() ? 0 : newIndex[(size_t)(at - colours.begin())];
        }
    } else {
        for (size_t i = 0; i < colours.size(); i++)
            e.colourIndex.push_back(std::make_pair(colours[i], newIndex[i]));
        std::sort(e.colourIndex.begin(), e.colourIndex.end());
    }
}

} // namespace

PngWriter::PngWriter(int level) : level_(level) {}
PngWriter::~PngWriter() = default;

bool PngWriter::begin(const RowFormat &format, OutputFile &out)
{
    format_ = format;
    out_ = &out;
    encoder_.reset(new Encoder);
    Encoder &e = *encoder_;
    spng_ihdr ihdr = {};
    ihdr.width = format.width;
    ihdr.height = format.height;
    spng_plte plte = {};
    bool palette = false;
    // The colours of palette rows are known: a first load of an XWD file
    // counts them before its rows are written (palette rows never hold
    // more than 256), and the other inputs list theirs. Without them (32-bit
    // rows of more than 256 colours, or a count that did not finish because
    // the file changed between the loads) the picture is stored as RGB,
    // which holds any picture.
    if (format.coloursKnown && !format.colours.empty() && format.colours.size() <= 256) {
        chooseFromColours(format, e, ihdr, plte);
        palette = ihdr.color_type == SPNG_COLOR_TYPE_INDEXED;
    } else {
        ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
        ihdr.bit_depth = 8;
        e.take = Encoder::Take::Rgb;
    }
    const uint64_t rowBytes =
        ((uint64_t)format.width * ihdr.bit_depth * (ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR ? 3u : 1u) + 7u) / 8u;
    if (format.width == 0 || format.height == 0 || rowBytes > 0x7FFFFFFFu) {
        error_ = "the picture cannot be stored as PNG (its size)";
        return false;
    }
    e.rowBytes = (size_t)rowBytes;
    e.row.assign(e.rowBytes, 0);
    e.previous.assign(e.rowBytes, 0);

    e.ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    if (e.ctx == nullptr) {
        error_ = "not enough memory for the PNG encoder";
        return false;
    }
    // Filters pay for 8-bit samples; PNG advises none for palette indices
    // and packed samples, and level 0 only stores.
    e.filter = level_ > 0 && ihdr.bit_depth == 8 && !palette;
    int r = spng_set_png_stream(e.ctx, writeToOutput, &out);
    if (r == 0)
        r = spng_set_option(e.ctx, SPNG_IMG_COMPRESSION_LEVEL, level_);
    // libspng makes room for the filters it is offered when encoding
    // starts; each row then takes the one chooseFilter picks.
    if (r == 0)
        r = spng_set_option(e.ctx, SPNG_FILTER_CHOICE, e.filter ? SPNG_FILTER_CHOICE_ALL : SPNG_DISABLE_FILTERING);
    if (r == 0)
        r = spng_set_ihdr(e.ctx, &ihdr);
    if (r == 0 && palette)
        r = spng_set_plte(e.ctx, &plte);
    if (r == 0)
        r = spng_encode_image(e.ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
    if (r != 0) {
        if (!out.failed())
            error_ = std::string("the PNG encoder refused the picture (") + spng_strerror(r) + ")";
        return false;
    }
    return true;
}

bool PngWriter::row(const uint8_t *pixels)
{
    Encoder &e = *encoder_;
    uint8_t *dest = e.row.data();
    const uint32_t width = format_.width, bits = (uint32_t)format_.layout.bits;
    switch (e.take) {
    case Encoder::Take::Rgb:
        expandDeliveredRow(format_.layout, pixels, width, dest, PixelOrder::Rgb);
        break;
    case Encoder::Take::Remapped: {
        const uint32_t depth = e.depth;
        uint32_t lastColour = 0xFFFFFFFFu, lastIndex = 0;
        std::memset(dest, 0, e.rowBytes);
        for (uint32_t x = 0; x < width; x++) {
            uint32_t index;
            if (bits <= 8) {
                index = e.indexOf[bits == 8 ? pixels[x] : deliveredIndex(pixels, x, bits)];
            } else {
                const uint8_t *p = pixels + (size_t)x * 4u;
                const uint32_t c = ((uint32_t)p[2] << 16) | ((uint32_t)p[1] << 8) | p[0];
                if (c != lastColour) {
                    lastColour = c;
                    auto at = std::lower_bound(e.colourIndex.begin(), e.colourIndex.end(),
                                               std::make_pair(c, (uint8_t)0));
                    lastIndex = at != e.colourIndex.end() && at->first == c ? at->second : 0u;
                }
                index = lastIndex;
            }
            if (depth == 8) {
                dest[x] = (uint8_t)index;
            } else {
                const uint32_t bit = x * depth;
                dest[bit >> 3] = (uint8_t)(dest[bit >> 3] | (index << (8u - depth - (bit & 7u))));
            }
        }
        break;
    }
    }
    int r = 0;
    if (e.filter) // each row's filter, told to libspng before the row
        r = spng_set_option(e.ctx, SPNG_FILTER_CHOICE, chooseFilter(dest, e.first ? nullptr : e.previous.data(), e.rowBytes));
    if (r == 0)
        r = spng_encode_row(e.ctx, dest, e.rowBytes);
    e.first = false;
    e.row.swap(e.previous);
    if (r != 0 && r != SPNG_EOI) {
        if (!out_->failed())
            error_ = std::string("the PNG encoder failed (") + spng_strerror(r) + ")";
        return false;
    }
    return true;
}

bool PngWriter::end()
{
    // The last row finished the file (SPNG_ENCODE_FINALIZE).
    encoder_.reset();
    return !out_->failed();
}

#else // stb_image_write with zlib

bool pngStreams() { return false; }

void usePngLevel(int level) { stbi_write_png_compression_level = level; }

struct PngWriter::Encoder {
    std::vector<uint8_t> picture;
    int channels = 3;
    uint32_t rows = 0;
};

namespace {

void writeToOutput(void *context, void *data, int size)
{
    ((OutputFile *)context)->write(data, (size_t)size);
}

} // namespace

PngWriter::PngWriter(int level) : level_(level) {}
PngWriter::~PngWriter() = default;

bool PngWriter::begin(const RowFormat &format, OutputFile &out)
{
    format_ = format;
    out_ = &out;
    encoder_.reset(new Encoder);
    encoder_->channels =
        format.kind == PictureClass::Grey || (format.coloursKnown && allGrey(format.colours)) ? 1 : 3;
    const uint64_t bytes = (uint64_t)format.width * format.height * (uint32_t)encoder_->channels;
    if (format.width == 0 || format.height == 0 || bytes > 0x7FFFFFFFu ||
        (uint64_t)format.width * (uint32_t)encoder_->channels > 0x7FFFFFFFu) {
        error_ = "the picture is too large for this build's PNG encoder";
        return false;
    }
    try {
        encoder_->picture.resize((size_t)bytes);
    } catch (const std::bad_alloc &) {
        error_ = "not enough memory for the PNG encoder";
        return false;
    }
    return true;
}

bool PngWriter::row(const uint8_t *pixels)
{
    Encoder &e = *encoder_;
    const uint32_t width = format_.width;
    uint8_t *dest = e.picture.data() + (size_t)e.rows * width * (uint32_t)e.channels;
    const uint32_t bits = (uint32_t)format_.layout.bits;
    if (e.channels == 1 && bits > 8) { // grey 32-bit pixels: any channel
        for (uint32_t x = 0; x < width; x++)
            dest[x] = pixels[x * 4u];
    } else if (e.channels == 1) {
        for (uint32_t x = 0; x < width; x++)
            dest[x] = format_.layout.rgb[deliveredIndex(pixels, x, bits) * 3u];
    } else {
        expandDeliveredRow(format_.layout, pixels, width, dest, PixelOrder::Rgb);
    }
    e.rows++;
    return true;
}

bool PngWriter::end()
{
    Encoder &e = *encoder_;
    const int stride = (int)(format_.width * (uint32_t)e.channels);
    int ok = stbi_write_png_to_func(writeToOutput, out_, (int)format_.width, (int)format_.height, e.channels,
                                    e.picture.data(), stride);
    encoder_.reset();
    if (!ok && !out_->failed())
        error_ = "not enough memory for the PNG encoder";
    return ok && !out_->failed();
}

#endif

} // namespace xwdtool
