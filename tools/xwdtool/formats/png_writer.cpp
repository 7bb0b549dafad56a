#include "formats/png_writer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>
#include <utility>

#include <libdeflate.h>
#include <zlib.h>

#include "formats/png_deflate.h"
#include "formats/png_filter.h"
#include "picture/obtained.h"

namespace xwdtool {

namespace {

const int LIBDEFLATE_LEVEL_MAX = 12;
const uint8_t COLOUR_GREY = 0, COLOUR_RGB = 2, COLOUR_INDEXED = 3;


void putBig32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

struct Header {
    uint32_t width = 0, height = 0;
    uint8_t depth = 8, colourType = COLOUR_RGB;
    std::vector<uint32_t> palette; // 0xRRGGBB, for COLOUR_INDEXED
};

} // namespace

namespace {

// Whether `text` is UTF-8 with at least one character beyond ASCII.
bool utf8BeyondAscii(const std::string &text)
{
    bool beyond = false;
    for (size_t i = 0; i < text.size();) {
        const uint8_t c = (uint8_t)text[i];
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > text.size())
            return false;
        for (size_t k = 1; k < n; k++)
            if (((uint8_t)text[i + k] >> 6) != 2)
                return false;
        beyond = beyond || n > 1;
        i += n;
    }
    return beyond;
}

} // namespace

struct PngWriter::Encoder {
    std::vector<uint8_t> row, previous; // the rows as PNG stores them
    std::vector<uint8_t> filtered;      // the filter's byte and the row filtered
    size_t rowBytes = 0;
    unsigned bpp = 1; // bytes per pixel that the filters step by
    bool filter = false;
    bool first = true;
    enum class Take { Rgb, Remapped } take = Take::Rgb;
    // Remapped: each pixel's new index (or grey level) at `depth` bits,
    // from its palette index or, for 32-bit rows, from its colour.
    uint32_t depth = 8;
    uint8_t indexOf[256] = {};
    ColourTable colourIndex; // 32-bit rows: each colour's new index
    std::unique_ptr<StripDeflater> deflater;
    std::vector<uint8_t> chunk; // IDAT data not yet written
    bool byFrequency = true;
    PngTuning::Filters filters = PngTuning::Filters::Chosen;
    PngFilter fixedFilter = FILTER_NONE;
    size_t sampleStep = PNG_FILTER_SAMPLE_STEP;
    OutputFile *out = nullptr;

    // Filter trials (PngTuning::probeLevel): the band's rows as PNG stores
    // them, the row above the band, a way's filtered rows and its probe.
    libdeflate_compressor *probe = nullptr;
    size_t probeBytes = 0;
    std::vector<uint8_t> band, aboveBand, trial, probed;
    size_t bandRows = 0, held = 0;
    bool bandHasAbove = false;

    Encoder() = default;
    Encoder(const Encoder &) = delete;
    Encoder &operator=(const Encoder &) = delete;
    ~Encoder()
    {
        if (probe != nullptr)
            libdeflate_free_compressor(probe);
    }

    // Rows `from` to `to` of the held rows filtered the way `way` (a filter
    // for every row, or -1: each row's chosen filter), each after its
    // filter's byte, to `into`.
    void filterRows(int way, size_t from, size_t to, uint8_t *into) const
    {
        for (size_t y = from; y < to; y++) {
            const uint8_t *r = band.data() + y * rowBytes;
            const uint8_t *a = y != 0 ? r - rowBytes : bandHasAbove ? aboveBand.data() : nullptr;
            const PngFilter f = way < 0 ? choosePngFilter(r, a, rowBytes, bpp, sampleStep) : (PngFilter)way;
            into[0] = (uint8_t)f;
            applyPngFilter(f, r, a, rowBytes, bpp, into + 1);
            into += rowBytes + 1u;
        }
    }

    // The held rows filtered the way whose sample deflates smallest by the
    // probe (ties to the earlier way), to the deflater. The sample: four
    // runs of rows, a quarter of `probeBytes` each, from the band's
    // quarters.
    bool writeBand()
    {
        if (held == 0)
            return true;
        static const int WAYS[] = {-1, FILTER_SUB, FILTER_UP, FILTER_PAETH};
        const size_t stored = rowBytes + 1u;
        const size_t run = std::max<size_t>(1, probeBytes / 4u / stored);
        int chosen = WAYS[0];
        if (held > 1) {
            size_t smallest = 0;
            for (int way : WAYS) {
                uint8_t *at = trial.data();
                for (size_t q = 0; q < 4; q++) {
                    const size_t from = held * q / 4u, to = std::min(held, from + run);
                    if (q != 0 && from < held * (q - 1) / 4u + run)
                        continue; // the runs would overlap: fewer of them
                    filterRows(way, from, to, at);
                    at += (to - from) * stored;
                }
                const size_t sample = (size_t)(at - trial.data());
                size_t got = libdeflate_deflate_compress(probe, trial.data(), sample, probed.data(), probed.size());
                if (got == 0)
                    got = probed.size();
                if (way == WAYS[0] || got < smallest) {
                    smallest = got;
                    chosen = way;
                }
                // A sample the rows' own filters leave more than half as
                // large (a photograph's) keeps them: one filter for every
                // row pays where deflate finds much to match.
                if (way == WAYS[0] && got > sample / 2u)
                    break;
            }
        }
        filterRows(chosen, 0, held, trial.data());
        std::memcpy(aboveBand.data(), band.data() + (held - 1u) * rowBytes, rowBytes);
        bandHasAbove = true;
        const size_t n = held * stored;
        held = 0;
        return deflater->write(trial.data(), n);
    }

    bool writeChunk(const char *type, const uint8_t *data, size_t length)
    {
        uint8_t head[8];
        putBig32(head, (uint32_t)length);
        std::memcpy(head + 4, type, 4);
        uLong crc = crc32(0L, head + 4, 4);
        if (length != 0)
            crc = crc32(crc, data, (uInt)length);
        uint8_t tail[4];
        putBig32(tail, (uint32_t)crc);
        return out->write(head, 8) && (length == 0 || out->write(data, length)) && out->write(tail, 4);
    }

    // The zlib stream's bytes, in IDAT chunks of `idatBytes`.
    size_t idatBytes = 0;
    bool emit(const uint8_t *bytes, size_t count)
    {
        while (count != 0) {
            const size_t n = std::min(count, idatBytes - chunk.size());
            chunk.insert(chunk.end(), bytes, bytes + n);
            bytes += n;
            count -= n;
            if (chunk.size() == idatBytes) {
                if (!writeChunk("IDAT", chunk.data(), chunk.size()))
                    return false;
                chunk.clear();
            }
        }
        return true;
    }
};

namespace {

// The smallest PNG that holds `colours` exactly: greyscale at the least
// depth whose levels include every grey, else indexed at the least depth
// with room for them, the most frequent colour first. Sets the encoder to
// remap the rows.
void chooseFromColours(const RowFormat &format, PngWriter::Encoder &e, Header &h)
{
    const std::vector<uint32_t> &colours = format.colours;
    std::vector<uint8_t> newIndex(colours.size());
    if (std::all_of(colours.begin(), colours.end(), isGreyColour)) {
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
        h.colourType = COLOUR_GREY;
        e.depth = depth;
    } else {
        const size_t n = colours.size();
        e.depth = n <= 2 ? 1u : n <= 4 ? 2u : n <= 16 ? 4u : 8u;
        h.colourType = COLOUR_INDEXED;
        // The most frequent colour first, then by frequency (ties by
        // colour): deflate codes the small indices of a screen's common
        // colours in fewer bits.
        std::vector<size_t> order(n);
        std::iota(order.begin(), order.end(), (size_t)0);
        if (format.colourCounts.size() == n && e.byFrequency)
            std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
                if (format.colourCounts[a] != format.colourCounts[b])
                    return format.colourCounts[a] > format.colourCounts[b];
                return colours[a] < colours[b];
            });
        for (size_t rank = 0; rank < n; rank++) {
            newIndex[order[rank]] = (uint8_t)rank;
            h.palette.push_back(colours[order[rank]]);
        }
    }
    h.depth = (uint8_t)e.depth;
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
        for (size_t i = 0; i < colours.size(); i++) {
            const uint32_t slot = e.colourIndex.slotOf(colours[i]);
            if (!e.colourIndex.used(slot))
                e.colourIndex.add(slot, colours[i], newIndex[i]);
        }
    }
}

// The window the picture shows, as text: its name under the keyword
// "Title" (tEXt when it is ASCII, or taken as Latin-1 when it is no UTF-8;
// iTXt when it is UTF-8 beyond ASCII), and its geometry under "XWD window"
// ("WIDTHxHEIGHT+X+Y border B", X and Y signed as X11 geometries write them).
bool writeWindowText(PngWriter::Encoder &e, const RowFormat &format)
{
    std::vector<uint8_t> text;
    auto keyword = [&text](const char *k) {
        text.assign(k, k + std::strlen(k) + 1); // with its zero
    };
    if (!format.title.empty()) {
        keyword("Title");
        const char *type = "tEXt";
        if (utf8BeyondAscii(format.title)) {
            type = "iTXt";
            const uint8_t uncompressed[4] = {0, 0, 0, 0}; // no compression, no language, no translation
            text.insert(text.end(), uncompressed, uncompressed + 4);
        }
        text.insert(text.end(), format.title.begin(), format.title.end());
        if (!e.writeChunk(type, text.data(), text.size()))
            return false;
    }
    if (!format.windowGeometry.empty()) {
        keyword("XWD window");
        text.insert(text.end(), format.windowGeometry.begin(), format.windowGeometry.end());
        if (!e.writeChunk("tEXt", text.data(), text.size()))
            return false;
    }
    return true;
}

} // namespace

PngWriter::PngWriter(int level, unsigned threads, const PngTuning &tuning)
    : level_(level), threads_(threads < 1 ? 1 : threads), tuning_(tuning)
{
}
PngWriter::~PngWriter() = default;

bool PngWriter::begin(const RowFormat &format, OutputFile &out)
{
    format_ = format;
    out_ = &out;
    encoder_.reset(new Encoder);
    Encoder &e = *encoder_;
    e.out = &out;
    e.byFrequency = tuning_.byFrequency;
    e.filters = tuning_.filters;
    e.fixedFilter = tuning_.fixedFilter;
    e.sampleStep = tuning_.sampleStep;
    e.idatBytes = std::max<size_t>(tuning_.idatBytes, 1);
    Header h;
    h.width = format.width;
    h.height = format.height;
    // The colours of palette rows are known: the load of an XWD file
    // counts them before the writer begins (palette rows never hold more
    // than 256), and the other inputs list theirs. Without them (32-bit
    // rows of more than 256 colours, or a load that did not finish) the
    // picture is stored as RGB, which holds any picture.
    if (format.coloursKnown && !format.colours.empty() && format.colours.size() <= 256) {
        chooseFromColours(format, e, h);
    } else {
        h.colourType = COLOUR_RGB;
        h.depth = 8;
        e.take = Encoder::Take::Rgb;
    }
    const unsigned channels = h.colourType == COLOUR_RGB ? 3u : 1u;
    const uint64_t rowBytes = ((uint64_t)format.width * h.depth * channels + 7u) / 8u;
    if (format.width == 0 || format.height == 0 || format.width > 0x7FFFFFFFu || format.height > 0x7FFFFFFFu ||
        rowBytes > 0x7FFFFFFFu - 1u) {
        error_ = "the picture cannot be stored as PNG (its size)";
        return false;
    }
    // Filters pay for 8-bit samples; PNG advises none for palette indices
    // and packed samples, and level 0 only stores.
    e.filter = level_ > 0 && h.depth == 8 && (h.colourType != COLOUR_INDEXED || tuning_.filterIndexed);
    e.bpp = h.depth == 8 ? channels : 1u;
    e.rowBytes = (size_t)rowBytes;
    if (!obtained([&] {
            e.row.assign(e.rowBytes, 0);
            e.previous.assign(e.rowBytes, 0);
            e.filtered.assign(e.rowBytes + 1u, 0);
            e.chunk.reserve(e.idatBytes);
        })) {
        error_ = "not enough memory for the PNG encoder";
        return false;
    }

    static const uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t ihdr[13];
    putBig32(ihdr, h.width);
    putBig32(ihdr + 4, h.height);
    ihdr[8] = h.depth;
    ihdr[9] = h.colourType;
    ihdr[10] = ihdr[11] = ihdr[12] = 0; // deflate, adaptive filters, no interlace
    if (!out.write(SIGNATURE, 8) || !e.writeChunk("IHDR", ihdr, 13))
        return false;
    if (h.colourType == COLOUR_INDEXED) {
        std::vector<uint8_t> plte;
        for (uint32_t c : h.palette) {
            plte.push_back((uint8_t)(c >> 16));
            plte.push_back((uint8_t)(c >> 8));
            plte.push_back((uint8_t)c);
        }
        if (!e.writeChunk("PLTE", plte.data(), plte.size()))
            return false;
    }
    if (!writeWindowText(e, format))
        return false;

    DeflateSettings settings;
    settings.level = level_;
    settings.memLevel = tuning_.memLevel;
    settings.strategy = tuning_.strategy >= 0 ? tuning_.strategy : e.filter ? Z_FILTERED : Z_DEFAULT_STRATEGY;
    if (tuning_.engine != 0) {
        // libdeflate at the same level, but 9: its near-optimal parse (12).
        settings.engine = DeflateSettings::Engine::Libdeflate;
        settings.level = level_ == PNG_LEVEL_MAX ? LIBDEFLATE_LEVEL_MAX : level_;
        // Dense strips of filtered rows (residues) by zlib at the default
        // level and 8; libdeflate's near-optimal parse at 9 does better
        // than zlib on them, and on palette indices zlib does worse.
        settings.denseByZlib = e.filter && level_ >= PNG_LEVEL_DEFAULT && level_ < PNG_LEVEL_MAX;
    }
    if (tuning_.deflateLevel >= 0 && level_ != 0)
        settings.level = tuning_.deflateLevel;
    Encoder *encoder = &e;
    e.deflater.reset(new StripDeflater(
        settings, threads_, [encoder](const uint8_t *b, size_t n) { return encoder->emit(b, n); },
        (uint64_t)format.height * (e.rowBytes + 1u), tuning_.stripBytes));
    const int probeLevel = tuning_.probeLevel >= 0 ? tuning_.probeLevel : level_ >= PNG_LEVEL_DEFAULT ? 1 : 0;
    if (e.filter && probeLevel > 0) {
        // A band of about a strip's filtered bytes, a row at least.
        e.bandRows = std::max<size_t>(1, tuning_.stripBytes / (e.rowBytes + 1u));
        e.probeBytes = std::max<size_t>(1, tuning_.probeBytes);
        const size_t bandBytes = e.bandRows * (e.rowBytes + 1u);
        e.probe = libdeflate_alloc_compressor(std::min(probeLevel, 12));
        if (e.probe == nullptr ||
            !obtained([&] {
                e.band.resize(e.bandRows * e.rowBytes);
                e.aboveBand.resize(e.rowBytes);
                e.trial.resize(bandBytes);
                // four runs of at least a row each
                e.probed.resize(libdeflate_deflate_compress_bound(
                    e.probe, std::min(bandBytes, std::max(e.probeBytes, 4u * (e.rowBytes + 1u)))));
            })) {
            error_ = "not enough memory for the PNG encoder";
            return false;
        }
    }
    if (!e.deflater->start()) {
        if (!out.failed())
            error_ = "not enough memory for the PNG encoder";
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
                    const uint32_t slot = e.colourIndex.slotOf(c);
                    lastIndex = e.colourIndex.used(slot) ? (uint32_t)e.colourIndex.value(slot) : 0u;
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
    if (e.probe != nullptr) {
        std::memcpy(e.band.data() + e.held * e.rowBytes, dest, e.rowBytes);
        if (++e.held == e.bandRows && !e.writeBand()) {
            if (!out_->failed())
                error_ = "the PNG encoder failed (not enough memory)";
            return false;
        }
        return true;
    }
    const uint8_t *above = e.first ? nullptr : e.previous.data();
    PngFilter f = FILTER_NONE;
    if (e.filter) {
        switch (e.filters) {
        case PngTuning::Filters::Chosen:
            f = choosePngFilter(dest, above, e.rowBytes, e.bpp, e.sampleStep);
            break;
        case PngTuning::Filters::Every:
            f = choosePngFilter(dest, above, e.rowBytes, e.bpp, 1);
            break;
        case PngTuning::Filters::NoneOrUp:
            f = chooseNoneOrUp(dest, above, e.rowBytes);
            break;
        case PngTuning::Filters::Fixed:
            f = e.fixedFilter;
            break;
        }
    }
    e.filtered[0] = (uint8_t)f;
    applyPngFilter(f, dest, above, e.rowBytes, e.bpp, e.filtered.data() + 1);
    e.first = false;
    e.row.swap(e.previous);
    if (!e.deflater->write(e.filtered.data(), e.filtered.size())) {
        if (!out_->failed())
            error_ = "the PNG encoder failed (not enough memory)";
        return false;
    }
    return true;
}

bool PngWriter::end()
{
    Encoder &e = *encoder_;
    bool ok = (e.probe == nullptr || e.writeBand()) && e.deflater->finish();
    ok = ok && (e.chunk.empty() || e.writeChunk("IDAT", e.chunk.data(), e.chunk.size()));
    ok = ok && e.writeChunk("IEND", nullptr, 0);
    if (!ok && !out_->failed())
        error_ = "the PNG encoder failed (not enough memory)";
    encoder_.reset();
    return ok && !out_->failed();
}

} // namespace xwdtool
