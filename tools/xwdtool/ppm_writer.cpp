/*
 * Writes a binary PPM file through a large stdio buffer, one row at a time. open() writes the
 * header, acceptRow() appends rows, and close() gives the final verdict, since buffered data may
 * fail only when flushed. writePpm() drives the same three steps from a bitmap in memory.
 */
#include "ppm_writer.h"

#include <vector>

namespace xwdtool {

namespace {
const size_t OUTPUT_BUFFER_BYTES = 1u << 20;
}

PpmRowWriter::~PpmRowWriter()
{
    // Reached with an open file only when close() was not called; errors are not reported here.
    if (file_ != nullptr)
        std::fclose(file_);
}

bool PpmRowWriter::open(const std::string &path, uint32_t width, uint32_t height)
{
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr)
        return false;
    // Must come before the first write to the stream.
    std::setvbuf(file_, nullptr, _IOFBF, OUTPUT_BUFFER_BYTES); // fewer, larger writes
    width_ = width;
    if (std::fprintf(file_, "P6\n%u %u\n255\n", (unsigned)width, (unsigned)height) < 0)
        failed_ = true;
    return !failed_;
}

bool PpmRowWriter::acceptRow(uint32_t, const uint8_t *pixels)
{
    // Counts whole pixels, so `pixels` must hold width_ * 3 bytes.
    if (std::fwrite(pixels, 3, width_, file_) != width_) {
        failed_ = true;
        return false;
    }
    if (onRow)
        onRow();
    return true;
}

bool PpmRowWriter::close()
{
    if (file_ == nullptr)
        return false;
    bool ok = std::fflush(file_) == 0 && !std::ferror(file_) && !failed_;
    // fclose stands first so that the file is closed even after an earlier failure.
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    return ok;
}

bool writePpm(const HostBitmap &bitmap, const std::string &path)
{
    const uint32_t width = (uint32_t)bitmap.width(), height = (uint32_t)bitmap.height();
    PpmRowWriter out;
    if (!out.open(path, width, height))
        return false;
    // The extra byte keeps the buffer non-empty at width 0.
    std::vector<uint8_t> rgb((size_t)width * 3u + 1u);
    for (uint32_t y = 0; y < height; y++) {
        const uint8_t *in = bitmap.pictureRow(y);
        for (uint32_t x = 0; x < width; x++) {
            rgb[x * 3 + 0] = in[x * 4 + 2];
            rgb[x * 3 + 1] = in[x * 4 + 1];
            rgb[x * 3 + 2] = in[x * 4 + 0];
        }
        // The failure is remembered in the writer, so close() below returns false.
        if (!out.acceptRow(y, rgb.data()))
            break;
    }
    return out.close();
}

} // namespace xwdtool
