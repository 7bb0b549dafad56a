/*
 * Writes a TIFF by way of a temporary file, since libtiff seeks while writing and the output is
 * written in sequence. begin() chooses the sample layout and sets the tags, row() packs pixels
 * into strip buffers, and writeStrips() compresses a batch of strips in parallel and appends them
 * in order. end() writes the directory and copies the finished file to the output. filling_ is the
 * buffer receiving rows, y_ counts the rows taken and nextStrip_ numbers the strips in the file.
 */
#include "formats/tiff_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <cstdio>

#include <zlib.h>

#include "formats/tiff_codec.h"
#include "io/parallel_for.h"
#include "formats/window_text.h"
#include "picture/obtained.h"

namespace xwdtool {

namespace {

// Uncompressed bytes of a strip: rows are gathered into strips of about
// this size (deflate's window finds more in a larger strip, at the cost of
// holding it).
const uint64_t TIFF_STRIP_BYTES = 256u * 1024u;
// Bytes copied at a time from the temporary file to the output.
const size_t TIFF_COPY_BYTES = 1u << 20;

} // namespace

// libtiff keeps a pointer to messages and uses the spool's descriptor until it is closed. The
// destructor body runs before the members are destroyed, so TIFFClose still finds both alive.
struct TiffWriter::File {
    TemporaryFile spool;
    TiffMessages messages;
    TIFF *tif = nullptr;
    ~File()
    {
        if (tif != nullptr)
            TIFFClose(tif);
    }
};

// At least one thread, because begin() sizes strips_ by this number and row() needs a buffer to
// fill.
TiffWriter::TiffWriter(unsigned threads) : threads_(threads < 1 ? 1 : threads) {}
TiffWriter::~TiffWriter() = default;

// Builds the error text, adding libtiff's own first message if there is one, and returns false so
// that callers can return its result directly. file_ is tested because begin() also calls this
// when File could not be allocated.
bool TiffWriter::failed(const char *what)
{
    error_ = std::string("cannot write the TIFF file (") + what;
    if (file_ && !file_->messages.error.empty())
        error_ += ": " + file_->messages.error;
    error_ += ")";
    return false;
}

bool TiffWriter::begin(const RowFormat &format, OutputFile &out)
{
    format_ = format;
    out_ = &out;
    if (!obtained([&] { file_.reset(new File); }))
        return failed("not enough memory");
    if (!file_->spool.createInTemporaryDirectory("tiff"))
        return failed(std::strerror(errno));
    file_->tif = openTiffForWriting(file_->spool.descriptor(), file_->messages);
    TIFF *tif = file_->tif;
    if (tif == nullptr)
        return failed("libtiff cannot start it");

    uint16_t bits = 8, channels = 1, photometric = PHOTOMETRIC_MINISBLACK;
    std::vector<uint16_t> map[3];
    const bool palette = format.layout.bits <= 8;
    // From the most compact layout to the largest: one bit, grey bytes, palette indices, then RGB.
    // A 32-bit picture still gets a palette when its colours are known and number at most 256.
    if (palette && format.blackAndWhite()) {
        samples_ = Samples::Bits;
        bits = 1;
    } else if (palette && format.kind == PictureClass::Grey) {
        samples_ = Samples::Grey;
    } else if (palette || (format.coloursKnown && format.colours.size() <= 256)) {
        samples_ = Samples::Palette;
        photometric = PHOTOMETRIC_PALETTE;
        // A TIFF colour map for 8-bit samples has 256 entries per channel, so unused ones stay 0.
        for (std::vector<uint16_t> &m : map)
            m.assign(256, 0);
        if (palette) {
            for (uint32_t i = 0; i < 256; i++)
                for (int c = 0; c < 3; c++)
                    map[c][i] = (uint16_t)(format.layout.rgb[i * 3 + c] * 257u);
        } else {
            // paletteIndex_ runs parallel to the slots of colours_: row() looks up a pixel's slot
            // and reads its palette index there.
            paletteIndex_.assign(ColourTable::SLOTS, 0);
            for (uint32_t i = 0; i < format.colours.size(); i++) {
                const uint32_t c = format.colours[i];
                const uint32_t slot = colours_.slotOf(c);
                colours_.add(slot, c, i);
                paletteIndex_[slot] = (uint8_t)i;
                map[0][i] = (uint16_t)(((c >> 16) & 0xFFu) * 257u);
                map[1][i] = (uint16_t)(((c >> 8) & 0xFFu) * 257u);
                map[2][i] = (uint16_t)((c & 0xFFu) * 257u);
            }
        }
    } else {
        samples_ = Samples::Rgb;
        channels = 3;
        photometric = PHOTOMETRIC_RGB;
    }
    const uint64_t rowBytes = ((uint64_t)format.width * bits * channels + 7u) / 8u;
    // An RGB row of 1000 pixels takes 3000 bytes, so a strip gets 262144 / 3000 = 87 rows, or the
    // whole height if that is less. A row longer than the target divides to 0 and is raised to a
    // strip of one row.
    const uint32_t rowsPerStrip = (uint32_t)std::max<uint64_t>(1u, std::min<uint64_t>(format.height, TIFF_STRIP_BYTES / std::max<uint64_t>(rowBytes, 1u)));
    const std::string comment = windowComment(format);
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, format.width) && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, format.height) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    // The tag only announces the differencing. writeStrips() hands libtiff finished raw strips, so
    // it must do the subtraction itself, and predictorStride_ has to agree with this tag.
    if (ok && (samples_ == Samples::Grey || samples_ == Samples::Rgb)) {
        ok = TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        predictorStride_ = channels;
    }
    if (ok && samples_ == Samples::Palette)
        ok = TIFFSetField(tif, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
    if (ok && !comment.empty())
        ok = TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, comment.c_str());
    if (!ok)
        return failed("libtiff refused its fields");
    rowsPerStrip_ = rowsPerStrip;
    rowBytes_ = (size_t)rowBytes;
    const uint32_t stripCount = (format.height + rowsPerStrip - 1u) / rowsPerStrip;
    if (!obtained([&] {
            // One buffer per thread, but no more than the picture has strips.
            strips_.resize(std::min<size_t>(threads_, stripCount));
            for (Strip &strip : strips_)
                strip.rows.assign(rowBytes_ * rowsPerStrip, 0);
        }))
        return failed("not enough memory");
    return true;
}

// Compresses the strips held so far and writes them to the temporary file, leaving the buffers
// empty for the next batch. The parallel part touches only each strip's own data; libtiff is
// called from the loop afterwards, which keeps the strips in picture order.
bool TiffWriter::writeStrips()
{
    const size_t count = strips_[filling_].rowsHeld != 0 ? filling_ + 1 : filling_;
    const uint32_t stride = predictorStride_;
    const size_t rowBytes = rowBytes_;
    parallelFor((unsigned)count, threads_, [this, stride, rowBytes](unsigned i) {
        Strip &strip = strips_[i];
        const size_t bytes = strip.rowsHeld * rowBytes;
        // libtiff's horizontal predictor for 8-bit samples: each sample
        // less the one a pixel before it in its row
        if (stride != 0)
            for (size_t r = 0; r < strip.rowsHeld; r++) {
                uint8_t *row = strip.rows.data() + r * rowBytes;
                // Goes from right to left so that the sample subtracted is still the original one.
                // Grey 10, 12, 15 becomes 10, 2, 3; from left to right the last would come out as
                // 15 - 2 = 13.
                for (size_t k = rowBytes - 1; k >= stride; k--)
                    row[k] = (uint8_t)(row[k] - row[k - stride]);
            }
        // libtiff's deflate codec: zlib's default level and settings, one
        // stream for the strip
        z_stream z = {};
        // Stays false on the early returns below, so the loop after the parallel part can report
        // the failure.
        strip.ok = false;
        if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK)
            return;
        // With room for deflateBound() bytes a single deflate call can finish the stream, so any
        // result but Z_STREAM_END counts as failure.
        if (!obtained([&] { strip.packed.resize(deflateBound(&z, (uLong)bytes)); })) {
            deflateEnd(&z);
            return;
        }
        z.next_in = strip.rows.data();
        z.avail_in = (uInt)bytes;
        z.next_out = strip.packed.data();
        z.avail_out = (uInt)strip.packed.size();
        strip.ok = deflate(&z, Z_FINISH) == Z_STREAM_END;
        strip.packedBytes = z.total_out;
        deflateEnd(&z);
    });
    for (size_t i = 0; i < count; i++) {
        Strip &strip = strips_[i];
        if (!strip.ok)
            return failed("zlib could not compress a strip");
        if (TIFFWriteRawStrip(file_->tif, nextStrip_++, strip.packed.data(), (tmsize_t)strip.packedBytes) < 0)
            return failed("libtiff could not write a strip");
        strip.rowsHeld = 0;
    }
    filling_ = 0;
    return true;
}

// Packs one row into the current strip. Most calls only fill a buffer; compression and writing
// happen when the last buffer is full or the picture's last row has arrived, so an error may
// belong to earlier rows.
bool TiffWriter::row(const uint8_t *pixels)
{
    const uint32_t width = format_.width;
    Strip &strip = strips_[filling_];
    uint8_t *out = strip.rows.data() + strip.rowsHeld * rowBytes_;
    switch (samples_) {
    case Samples::Bits:
        // Buffers are reused between batches and the loop below only sets bits, so old ones must
        // be cleared first. Pixel 10, if white, sets 0x80 >> 2 = 0x20 in byte 1.
        std::fill(out, out + rowBytes_, 0);
        for (uint32_t x = 0; x < width; x++)
            if (format_.layout.rgb[deliveredIndex(pixels, x, (uint32_t)format_.layout.bits) * 3u] != 0)
                out[x >> 3] = (uint8_t)(out[x >> 3] | (0x80u >> (x & 7u)));
        break;
    case Samples::Grey:
        for (uint32_t x = 0; x < width; x++)
            out[x] = format_.layout.rgb[deliveredIndex(pixels, x, (uint32_t)format_.layout.bits) * 3u];
        break;
    case Samples::Palette:
        if (format_.layout.bits <= 8)
            for (uint32_t x = 0; x < width; x++)
                out[x] = (uint8_t)deliveredIndex(pixels, x, (uint32_t)format_.layout.bits);
        else
            for (uint32_t x = 0; x < width; x++)
                out[x] = paletteIndex_[colours_.slotOf(pixelColour(pixels, x))];
        break;
    case Samples::Rgb:
        expandDeliveredRow(format_.layout, pixels, width, out, PixelOrder::Rgb);
        break;
    }
    strip.rowsHeld++;
    y_++;
    if (strip.rowsHeld < rowsPerStrip_ && y_ < format_.height)
        return true;
    // Moves on to the next buffer while one is free and rows are still to come.
    if (++filling_ < strips_.size() && y_ < format_.height)
        return true;
    // With 2 buffers, 87 rows per strip and a height of 200, the first batch is written after row
    // 174. The remaining 26 rows go into buffer 0, and the last of them steps filling_ back from 1
    // to 0, so that writeStrips() counts one strip.
    filling_--; // the last strip filled
    return writeStrips();
}

bool TiffWriter::end()
{
    TIFF *tif = file_->tif;
    // Cleared before closing so that File's destructor does not close the handle a second time.
    file_->tif = nullptr;
    const bool written = TIFFWriteDirectory(tif) != 0;
    // Closing comes before the copy, so that whatever libtiff still has to write is in the
    // temporary file when it is read.
    TIFFClose(tif);
    if (!written)
        return failed("libtiff could not finish it");
    // The finished file, copied out (read through a name of its own: the
    // descriptor is open for writing only).
    std::FILE *in = std::fopen(file_->spool.pathOfDescriptor().c_str(), "rb");
    if (in == nullptr)
        return failed(std::strerror(errno));
    std::vector<uint8_t> buffer(TIFF_COPY_BYTES);
    size_t got;
    bool ok = true;
    while (ok && (got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
        ok = out_->write(buffer.data(), got);
    const bool unread = std::ferror(in) != 0;
    std::fclose(in);
    if (unread)
        return failed("cannot read its temporary file");
    // No text is set here: the output itself failed, and error() is meant for the other failures.
    if (!ok)
        return false;
    file_->spool.remove();
    return true;
}

} // namespace xwdtool
