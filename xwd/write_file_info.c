#include "file_info.h"

#include "../entry/requests.h"
#include "checked_math.h"

/* The only text of the module. */
static const char COMPRESSION_NONE[5] = "None";

void writeFileInfo(void *info, uint32_t format, uint32_t width, uint32_t height, uint32_t bitsPerPixel)
{
    /* The size of the image as the host receives it: rows of bitsPerPixel
     * bits padded to 32-bit words, exact in 64 bits. A size beyond 32 bits
     * is reported as 0xFFFFFFFF: a host that sizes a buffer by it fails to
     * get one rather than getting one too small. (The load itself streams
     * rows and stays possible.) */
    uint64_t imageBytes = paddedRowBytes(width, bitsPerPixel) * height; /* below 2^62 */
    uint32_t imageSize = imageBytes > UINT32_MAX ? UINT32_MAX : (uint32_t)imageBytes;

    uint8_t *p = (uint8_t *)info;
    recSetU32(p, FILEINFO_FORMAT, format);
    recSetU32(p, FILEINFO_WIDTH, width);
    recSetU32(p, FILEINFO_HEIGHT, height);
    recSetU32(p, FILEINFO_BITS_PER_PIXEL, bitsPerPixel);
    recSetU32(p, FILEINFO_IMAGE_SIZE, imageSize);
    for (uint32_t i = 0; i < sizeof COMPRESSION_NONE; i++)
        p[FILEINFO_COMPRESSION + i] = (uint8_t)COMPRESSION_NONE[i];
    recSetU32(p, FILEINFO_FIXED_FIELD_A, 1u);
    recSetU32(p, FILEINFO_FIXED_FIELD_B, 1u);
}
