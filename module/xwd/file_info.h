#ifndef XWD_XWD_FILE_INFO_H
#define XWD_XWD_FILE_INFO_H

#include "../records/requests.h"

// Describe the file behind an InfoRequest's handle in its FileInfo.
FltStatus infoX11(InfoRequest request);
FltStatus infoX10(InfoRequest request);

// Fills the FileInfo fields; shared by both variants.
void writeFileInfo(FileInfo info, uint32_t format, uint32_t width, uint32_t height, uint32_t bitsPerPixel);

#endif
