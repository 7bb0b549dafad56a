/*
 * Repacks a bitmap's four-byte blue, green, red pixels into one buffer of three-byte red, green,
 * blue pixels and has stb_image_write store it as PNG or BMP.
 */
#include "picture_writer.h"

#include <new>
#include <vector>

#include <stb_image_write.h>

namespace xwdtool {

bool writePicture(const HostBitmap &bitmap, PictureFormat format, const std::string &path)
{
    const uint32_t width = (uint32_t)bitmap.width(), height = (uint32_t)bitmap.height();
    // The whole buffer's size must fit a signed int: 30000 x 30000 pixels need 2,700,000,000 bytes
    // and are refused before anything is allocated.
    if (width == 0 || height == 0 || (uint64_t)width * height * 3u > 0x7FFFFFFFu)
        return false;
    std::vector<unsigned char> rgb;
    try {
        rgb.resize((size_t)width * height * 3u);
    } catch (const std::bad_alloc &) {
        return false;
    }
    for (uint32_t y = 0; y < height; y++) {
        const uint8_t *in = bitmap.pictureRow(y);
        unsigned char *out = rgb.data() + (size_t)y * width * 3u;
        for (uint32_t x = 0; x < width; x++) {
            out[x * 3 + 0] = in[x * 4 + 2];
            out[x * 3 + 1] = in[x * 4 + 1];
            out[x * 3 + 2] = in[x * 4 + 0];
        }
    }
    if (format == PictureFormat::Png)
        return stbi_write_png(path.c_str(), (int)width, (int)height, 3, rgb.data(), (int)(width * 3u)) != 0;
    return stbi_write_bmp(path.c_str(), (int)width, (int)height, 3, rgb.data()) != 0;
}

} // namespace xwdtool
