// JPEG input through libjpeg-turbo, decoded row by row into the bitmap.
#include "formats/format_readers.h"

#include <algorithm>

#include "formats/jpeg_codec.h"
#include "io/platform.h"

namespace xwdtool {

namespace {

// Declared before setjmp in readJpegPicture, so that every return, including the one after a
// longjmp, releases the decoder and then the file it reads from.
struct JpegDecoder {
    jpeg_decompress_struct cinfo = {};
    JpegErrors errors;
    std::FILE *file = nullptr;
    bool created = false;
    ~JpegDecoder()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
        if (file != nullptr)
            std::fclose(file);
    }
};

// The least bytes of the file: what the decoder has read of it for the
// headers, then a bit for each block of the smallest component.
uint64_t leastJpegBytes(const jpeg_decompress_struct &cinfo, std::FILE *file)
{
    // Block counts are known once the header is read. At 1600 x 1200 with chroma halved both ways,
    // a chroma component has 100 x 75 = 7500 blocks, which makes at least 938 bytes.
    uint64_t blocks = UINT64_MAX;
    for (int i = 0; i < cinfo.num_components; i++)
        blocks = std::min<uint64_t>(blocks, (uint64_t)cinfo.comp_info[i].width_in_blocks *
                                                (uint64_t)cinfo.comp_info[i].height_in_blocks);
    const long at = std::ftell(file);
    // The file position includes bytes buffered but not yet decoded: at 4096 with 3500 left in the
    // buffer, the headers took 596. A failed ftell counts as 0.
    const uint64_t headers = at > 0 ? (uint64_t)at - cinfo.src->bytes_in_buffer : 0;
    return headers + (blocks + 7u) / 8u;
}

// CMYK samples (Adobe's files store them inverted, as most do) to blue,
// green, red, 0, in place.
void cmykToBgr0(uint8_t *row, uint32_t width, bool inverted)
{
    for (uint32_t x = 0; x < width; x++) {
        uint8_t *p = row + (size_t)x * 4u;
        uint32_t c = p[0], m = p[1], y = p[2], k = p[3];
        // From here on each value is the light left, not the ink. Inverted bytes 255, 0, 0, 255
        // and plain bytes 0, 255, 255, 0 both come out as pure red.
        if (!inverted) {
            c = 255u - c;
            m = 255u - m;
            y = 255u - y;
            k = 255u - k;
        }
        // The results overwrite the samples, so all four were read first. Adding 127 rounds the
        // division to nearest.
        p[0] = (uint8_t)((y * k + 127u) / 255u);
        p[1] = (uint8_t)((m * k + 127u) / 255u);
        p[2] = (uint8_t)((c * k + 127u) / 255u);
        p[3] = 0;
    }
}

} // namespace

bool readJpegPicture(const std::string &path, RowOrder order, Picture &bitmap, std::string &error)
{
    JpegDecoder d;
    d.file = std::fopen(path.c_str(), "rb");
    if (d.file == nullptr) {
        error = "cannot open the file";
        return false;
    }
    jpeg_decompress_struct &cinfo = d.cinfo;
    // The error manager and the jump target must be in place before jpeg_create_decompress, which
    // can already fail.
    useJpegErrors((j_common_ptr)&cinfo, d.errors);
    d.errors.warningsFatal = true;
    if (setjmp(d.errors.jump)) {
        if (d.errors.endedEarly)
            error = cannotDecode("the JPEG file ends before its picture does");
        else
            error = cannotDecode(std::string("the JPEG data is damaged (") + d.errors.message + ")");
        return false;
    }
    jpeg_create_decompress(&cinfo);
    d.created = true;
    jpeg_stdio_src(&cinfo, d.file);
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.arith_code) {
        error = cannotDecode("an arithmetic-coded JPEG, which this tool does not read");
        return false;
    }
    // Checked before allocate, so a header that is turned down costs no bitmap memory.
    if (!holdsPicture(path, cinfo.image_width, cinfo.image_height, leastJpegBytes(cinfo, d.file), error))
        return false;
    // libjpeg turns YCCK into CMYK but neither into RGB, so cmykToBgr0 does that step afterwards.
    // Both output formats take 4 bytes a pixel, which lets rows decode straight into the bitmap.
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    if (!bitmap.allocate((int32_t)cinfo.image_width, (int32_t)cinfo.image_height, order)) {
        error = "image too large to hold in memory";
        return false;
    }
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = bitmap.pictureRow(cinfo.output_scanline);
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    // libjpeg-turbo leaves the fourth BGRX byte undefined, so it is cleared here. For CMYK, an
    // Adobe marker is taken to mean inverted samples.
    for (uint32_t y = 0; y < cinfo.output_height; y++) {
        uint8_t *row = bitmap.pictureRow(y);
        if (cmyk)
            cmykToBgr0(row, cinfo.output_width, cinfo.saw_Adobe_marker);
        else
            for (uint32_t x = 0; x < cinfo.output_width; x++)
                row[(size_t)x * 4u + 3u] = 0;
    }
    return true;
}

} // namespace xwdtool
