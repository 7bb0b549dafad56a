/*
 * Compresses a picture to JPEG row by row, with begin, row and end called in that order. begin
 * sets up libjpeg and writes the headers, row converts pixels where needed and hands over one
 * scanline, and end flushes the rest. Compressed bytes gather in the codec's buffer, which the
 * destination callbacks pass to the output file. Library errors jump back into the method that is
 * running, while write failures show only through the output's failed state, checked as each
 * method returns.
 */
#include "formats/jpeg_writer.h"

#include <vector>

#include "formats/jpeg_codec.h"
#include "formats/window_text.h"
#include "picture/obtained.h"

namespace xwdtool {

namespace {

// libjpeg's largest side.
const uint32_t JPEG_MOST_PIXELS = 65500;
// Compressed bytes gathered before they go to the output.
const size_t JPEG_BUFFER_BYTES = 256u * 1024u;

} // namespace

// The library keeps pointers to errors, destination and the codec itself, so a Codec must not move
// once begin has set it up; it lives on the heap for that reason.
struct JpegWriter::Codec {
    jpeg_compress_struct cinfo = {};
    JpegErrors errors;
    jpeg_destination_mgr destination = {};
    std::vector<JOCTET> buffer;
    std::vector<uint8_t> row;
    OutputFile *out = nullptr;
    bool created = false;
    bool grey = false;
};

namespace {

JpegWriter::Codec &codecOf(j_compress_ptr cinfo) { return *(JpegWriter::Codec *)cinfo->client_data; }

// Offers the whole buffer to the library, at the start and again after each emptying.
void initDestination(j_compress_ptr cinfo)
{
    JpegWriter::Codec &c = codecOf(cinfo);
    c.destination.next_output_byte = c.buffer.data();
    c.destination.free_in_buffer = c.buffer.size();
}

// A full buffer goes out; a failed write is the output's to tell.
boolean emptyBuffer(j_compress_ptr cinfo)
{
    // libjpeg expects the full buffer to be written here, whatever free_in_buffer says. TRUE lets
    // compression go on even after a failed write.
    JpegWriter::Codec &c = codecOf(cinfo);
    c.out->write(c.buffer.data(), c.buffer.size());
    initDestination(cinfo);
    return TRUE;
}

void termDestination(j_compress_ptr cinfo)
{
    JpegWriter::Codec &c = codecOf(cinfo);
    // Only the filled part goes out: with 262000 of 262144 bytes free, 144 are written.
    c.out->write(c.buffer.data(), c.buffer.size() - c.destination.free_in_buffer);
}

} // namespace

JpegWriter::JpegWriter(int quality) : quality_(quality) {}

JpegWriter::~JpegWriter()
{
    if (codec_ && codec_->created)
        jpeg_destroy_compress(&codec_->cinfo);
}

bool JpegWriter::begin(const RowFormat &format, OutputFile &out)
{
    format_ = format;
    if (format.width > JPEG_MOST_PIXELS || format.height > JPEG_MOST_PIXELS) {
        error_ = "the picture is too large for a JPEG file (65500 pixels a side at most)";
        return false;
    }
    if (!obtained([&] {
            codec_.reset(new Codec);
            codec_->buffer.resize(JPEG_BUFFER_BYTES);
            codec_->row.resize((size_t)format.width * 3u);
        })) {
        error_ = "not enough memory";
        return false;
    }
    Codec &c = *codec_;
    c.out = &out;
    c.grey = format.kind == PictureClass::Grey;
    // Built before setjmp, because a longjmp must not skip the destructor of a string made after
    // it.
    const std::string comment = windowComment(format);
    jpeg_compress_struct &cinfo = c.cinfo;
    useJpegErrors((j_common_ptr)&cinfo, c.errors);
    if (setjmp(c.errors.jump)) {
        error_ = std::string("cannot write the JPEG file (") + c.errors.message + ")";
        return false;
    }
    jpeg_create_compress(&cinfo);
    c.created = true;
    cinfo.client_data = &c;
    // jpeg_create_compress clears the structure, so the destination can only be attached after it.
    c.destination.init_destination = initDestination;
    c.destination.empty_output_buffer = emptyBuffer;
    c.destination.term_destination = termDestination;
    cinfo.dest = &c.destination;
    cinfo.image_width = format.width;
    cinfo.image_height = format.height;
    if (c.grey) {
        cinfo.input_components = 1;
        cinfo.in_color_space = JCS_GRAYSCALE;
    } else if (format.layout.bits == 32) {
        cinfo.input_components = 4; // the rows as they come: blue, green, red, unused
        cinfo.in_color_space = JCS_EXT_BGRX;
    } else {
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
    }
    // The defaults depend on in_color_space, so that is set first. They also choose a quality and
    // halve the chroma, so both are overridden afterwards.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality_, TRUE);
    for (int i = 0; i < cinfo.num_components; i++)
        cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    // A marker must come after jpeg_start_compress and before the first scanline. Its 16-bit
    // length counts its own two bytes, which leaves 65533 for text.
    if (!comment.empty())
        jpeg_write_marker(&cinfo, JPEG_COM, (const JOCTET *)comment.data(),
                          (unsigned)(comment.size() < 65533 ? comment.size() : 65533));
    return !out.failed();
}

bool JpegWriter::row(const uint8_t *pixels)
{
    Codec &c = *codec_;
    JSAMPROW rows[1];
    if (c.cinfo.in_color_space == JCS_EXT_BGRX) {
        rows[0] = (JSAMPROW)pixels;
    } else {
        expandDeliveredRow(format_.layout, pixels, format_.width, c.row.data(), PixelOrder::Rgb);
        // Packs the grey row in place: 10 10 10 200 200 200 becomes 10 200. Reading at 3x while
        // writing at x never overwrites a sample still to be read.
        if (c.grey)
            for (uint32_t x = 0; x < format_.width; x++)
                c.row[x] = c.row[x * 3u];
        rows[0] = c.row.data();
    }
    // A jump buffer is valid only while the function that set it is running, so row and end each
    // set their own.
    if (setjmp(c.errors.jump)) {
        error_ = std::string("cannot write the JPEG file (") + c.errors.message + ")";
        return false;
    }
    jpeg_write_scanlines(&c.cinfo, rows, 1);
    return !c.out->failed();
}

bool JpegWriter::end()
{
    Codec &c = *codec_;
    if (setjmp(c.errors.jump)) {
        error_ = std::string("cannot write the JPEG file (") + c.errors.message + ")";
        return false;
    }
    // Writes what is still buffered and calls termDestination. libjpeg raises a fatal error if
    // fewer than image_height rows were given.
    jpeg_finish_compress(&c.cinfo);
    return !c.out->failed();
}

} // namespace xwdtool
