#ifndef XWD_XWD_FILE_INFO_H
#define XWD_XWD_FILE_INFO_H

#include "../entry/status.h"

/* Describe the file behind an InfoRequest's handle in its FileInfo. */
FltStatus infoX11(void *request);
FltStatus infoX10(void *request);

/* Fills the FileInfo fields; shared by both variants. */
void writeFileInfo(void *info, uint32_t format, uint32_t width, uint32_t height, uint32_t bitsPerPixel);

#endif
