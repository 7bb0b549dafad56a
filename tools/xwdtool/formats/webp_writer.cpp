/*
 * Encodes a picture handed over row by row into a WebP file. begin checks the size and obtains
 * libwebp's ARGB picture, row fills it one line at a time, and end encodes it into memory and
 * writes the result out in one piece. The three share the picture through picture_, and rows_ says
 * which line comes next, so begin has to succeed first and no row may follow end, which frees the
 * pixels. When the window has a name or geometry, the encoded image is wrapped together with an
 * EXIF chunk before it is written.
 */
#include "formats/webp_writer.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include "formats/window_text.h"
#include "picture/obtained.h"

namespace xwdtool {

namespace {

// What libwebp says of a picture it could not encode, in words.
const char *encodeFailure(WebPEncodingError e)
{
    switch (e) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY:
        return "not enough memory to encode the WebP picture";
    case VP8_ENC_ERROR_BAD_DIMENSION:
        return "the picture is too large for a WebP file (16383 pixels a side at most)";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
    case VP8_ENC_ERROR_PARTITION_OVERFLOW:
    case VP8_ENC_ERROR_FILE_TOO_BIG:
        return "the picture is too large for a WebP file (4 GiB at most)";
    default:
        return "the WebP encoder failed";
    }
}

} // namespace

// `allocated` is set only once WebPPictureAlloc has succeeded: before WebPPictureInit the
// picture's fields are indeterminate and must not be freed.
struct WebpWriter::EncoderPicture {
    WebPPicture picture;
    bool allocated = false;
    ~EncoderPicture()
    {
        if (allocated)
            WebPPictureFree(&picture);
    }
};

WebpWriter::WebpWriter(int quality) : quality_(quality) {}
// Defined here, where EncoderPicture is complete, because unique_ptr needs the whole type to
// delete it.
WebpWriter::~WebpWriter() = default;

bool WebpWriter::begin(const RowFormat &format, OutputFile &out)
{
    format_ = format;
    out_ = &out;
    if (format.width > WEBP_MAX_DIMENSION || format.height > WEBP_MAX_DIMENSION) {
        error_ = encodeFailure(VP8_ENC_ERROR_BAD_DIMENSION);
        return false;
    }
    if (!obtained([&] { picture_.reset(new EncoderPicture); })) {
        error_ = encodeFailure(VP8_ENC_ERROR_OUT_OF_MEMORY);
        return false;
    }
    WebPPicture &p = picture_->picture;
    if (!WebPPictureInit(&p)) {
        error_ = "the WebP library is not the version this tool was built with";
        return false;
    }
    // Has to be set before WebPPictureAlloc, which goes by it in obtaining either the ARGB plane
    // that row writes or YUV planes.
    p.use_argb = 1;
    p.width = (int)format.width;
    p.height = (int)format.height;
    if (!WebPPictureAlloc(&p)) {
        error_ = encodeFailure(VP8_ENC_ERROR_OUT_OF_MEMORY);
        return false;
    }
    picture_->allocated = true;
    if (format.layout.bits != 32 && !obtained([&] { rgb_.resize((size_t)format.width * 3u); })) {
        error_ = encodeFailure(VP8_ENC_ERROR_OUT_OF_MEMORY);
        return false;
    }
    return true;
}

bool WebpWriter::row(const uint8_t *pixels)
{
    WebPPicture &p = picture_->picture;
    // argb_stride counts pixels, not bytes.
    uint32_t *argb = p.argb + (size_t)rows_++ * (size_t)p.argb_stride;
    if (format_.layout.bits == 32) {
        for (uint32_t x = 0; x < format_.width; x++) {
            const uint8_t *q = pixels + (size_t)x * 4u;
            // Blue, green and red bytes become one opaque 32-bit value: 10 20 30 (hex) give
            // FF302010. The fourth byte is ignored.
            argb[x] = 0xFF000000u | (uint32_t)q[2] << 16 | (uint32_t)q[1] << 8 | q[0];
        }
        return true;
    }
    expandDeliveredRow(format_.layout, pixels, format_.width, rgb_.data(), PixelOrder::Rgb);
    for (uint32_t x = 0; x < format_.width; x++) {
        const uint8_t *q = rgb_.data() + (size_t)x * 3u;
        argb[x] = 0xFF000000u | (uint32_t)q[0] << 16 | (uint32_t)q[1] << 8 | q[2];
    }
    return true;
}

bool WebpWriter::end()
{
    WebPConfig config;
    if (!WebPConfigInit(&config)) {
        error_ = "the WebP library is not the version this tool was built with";
        return false;
    }
    // cwebp's defaults (quality 75, method 4, one thread: a second one
    // made lossless encoding slower), which for lossless set the effort; a
    // lossy picture at the quality asked for.
    if (quality_ == 0)
        config.lossless = 1;
    else
        config.quality = (float)quality_;
    WebPPicture &p = picture_->picture;
    WebPMemoryWriter encoded;
    WebPMemoryWriterInit(&encoded);
    // Declared before the mux's own guard, so the encoded bytes outlive the mux that refers to
    // them.
    struct Freed {
        WebPMemoryWriter &w;
        ~Freed() { WebPMemoryWriterClear(&w); }
    } freed{encoded};
    p.writer = WebPMemoryWrite;
    p.custom_ptr = &encoded;
    if (!WebPEncode(&config, &p)) {
        error_ = encodeFailure(p.error_code);
        return false;
    }
    WebPPictureFree(&p); // the pixels are not needed any more
    picture_->allocated = false;
    const std::string exif = windowExif(format_);
    if (exif.empty())
        return out_->write(encoded.mem, encoded.size);
    // The window goes into an EXIF chunk (libwebpmux adds the VP8X header
    // that announces it).
    WebPMux *mux = WebPMuxNew();
    if (mux == nullptr) {
        error_ = encodeFailure(VP8_ENC_ERROR_OUT_OF_MEMORY);
        return false;
    }
    struct Deleted {
        WebPMux *m;
        WebPData *assembled;
        ~Deleted()
        {
            WebPMuxDelete(m);
            WebPDataClear(assembled);
        }
    };
    WebPData assembled;
    // Emptied first, so that the guard can clear it even when assembly was never reached.
    WebPDataInit(&assembled);
    Deleted deleted{mux, &assembled};
    // The 0 passed as the last argument below makes the mux refer to these bytes rather than copy
    // them, so `encoded` and `exif` have to stay unchanged until the file is assembled.
    const WebPData image = {encoded.mem, encoded.size};
    const WebPData metadata = {(const uint8_t *)exif.data(), exif.size()};
    if (WebPMuxSetImage(mux, &image, 0) != WEBP_MUX_OK || WebPMuxSetChunk(mux, "EXIF", &metadata, 0) != WEBP_MUX_OK ||
        WebPMuxAssemble(mux, &assembled) != WEBP_MUX_OK) {
        error_ = "cannot add the window's name to the WebP file";
        return false;
    }
    return out_->write(assembled.bytes, assembled.size);
}

} // namespace xwdtool
