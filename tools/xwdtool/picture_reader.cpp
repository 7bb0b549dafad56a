#include "picture_reader.h"

#include <stb_image.h>

namespace xwdtool {

bool readPicture(const std::string &path, RowOrder order, HostBitmap &bitmap, std::string &error)
{
    int width = 0, height = 0, channels = 0;
    unsigned char *rgb = stbi_load(path.c_str(), &width, &height, &channels, 3);
    if (rgb == nullptr) {
        const char *why = stbi_failure_reason();
        error = std::string("cannot decode the picture") + (why ? std::string(" (") + why + ")" : std::string());
        return false;
    }
    bool ok = bitmap.allocate(width, height, order);
    if (!ok) {
        error = "image too large to hold in memory";
    } else {
        for (int y = 0; y < height; y++) {
            const unsigned char *in = rgb + (size_t)y * (size_t)width * 3u;
            uint8_t *out = bitmap.pictureRow((uint32_t)y);
            for (int x = 0; x < width; x++) {
                out[x * 4 + 0] = in[x * 3 + 2];
                out[x * 4 + 1] = in[x * 3 + 1];
                out[x * 4 + 2] = in[x * 3 + 0];
                out[x * 4 + 3] = 0;
            }
        }
    }
    stbi_image_free(rgb);
    return ok;
}

bool readPictureSize(const std::string &path, int &width, int &height)
{
    int channels = 0;
    return stbi_info(path.c_str(), &width, &height, &channels) != 0;
}

} // namespace xwdtool
