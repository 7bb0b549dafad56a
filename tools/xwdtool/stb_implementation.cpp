// The one translation unit that compiles the stb image reader (BMP; PNG too
// where libspng is not used) and, where libspng is not used, stb's PNG
// writer with zlib as its compressor.
#define STBI_ONLY_BMP
#if !defined(XWDTOOL_HAVE_SPNG)
#define STBI_ONLY_PNG
#endif
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#if !defined(XWDTOOL_HAVE_SPNG)
#include <stdlib.h>
#include <zlib.h>

// A zlib stream of `data` at `level`, in a block stb releases with free().
static unsigned char *zlibCompress(unsigned char *data, int length, int *outLength, int level)
{
    uLongf room = compressBound((uLong)length);
    unsigned char *out = (unsigned char *)malloc(room);
    if (out == NULL)
        return NULL;
    if (compress2(out, &room, data, (uLong)length, level) != Z_OK) {
        free(out);
        return NULL;
    }
    *outLength = (int)room;
    return out;
}

#define STBIW_ZLIB_COMPRESS zlibCompress
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#endif
