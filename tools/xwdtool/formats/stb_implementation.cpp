// The one translation unit that compiles the stb image reader: PNG in the
// Windows tool, which has no libspng (the Linux tool reads PNG through
// libspng and leaves this empty). BMP is read through SDL2 in both
// (picture_reader.cpp); both tools write PNG with their own encoder
// (png_writer.h).
#if !defined(XWDTOOL_HAVE_SPNG)
#define STBI_ONLY_PNG
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#endif
