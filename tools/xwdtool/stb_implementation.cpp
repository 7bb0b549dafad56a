// The one translation unit that compiles the stb image reader: BMP, and
// PNG where libspng is not used (the Windows tool). Both tools write PNG
// with their own encoder (png_writer.h).
#define STBI_ONLY_BMP
#if !defined(XWDTOOL_HAVE_SPNG)
#define STBI_ONLY_PNG
#endif
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
