// Readers of JPEG (libjpeg-turbo), WebP (libwebp), TIFF (libtiff) and GIF
// (giflib) pictures into a host bitmap, each as the PNG, BMP and netpbm
// readers are: before a picture is obtained, the file's length is compared
// with the least a file of its kind needs for the picture its header
// announces (truncatedPictureText when it is shorter), and a file the
// library refuses is one line in the tool's words, the same from both
// tools. An alpha channel is dropped, the colours kept as stored.
//
// The least for each (every bound is what the format's coding can give at
// most from a byte, so no valid file is shorter):
// - JPEG: its headers and a bit for each 8 x 8 block of its smallest
//   component (each block of the first scan has a code of a bit at least);
//   arithmetic coding, whose codes have no such bound, is refused;
// - WebP: lossy, a bit for each 16 x 16 macroblock (its modes alone cost
//   more); lossless coding can give a picture from no bits at all, so a
//   lossless picture of more than 65,536 pixels a byte of the file is
//   refused as one the tool will not decode;
// - TIFF: the picture's raw bytes as its compression can give them at
//   most: none 1, PackBits 128 from 2 bytes, LZW 4,096 from 9 bits,
//   deflate 1,032 from 1, CCITT a row from a bit;
// - GIF: its first frame's pixels, 4,096 from each code of 3 bits or more.
#pragma once

#include <cstdint>
#include <string>

#include "formats/image_kinds.h"
#include "picture/picture.h"

namespace xwdtool {

// Fills `bitmap` (allocated here in `order`) from the file at `path` of
// `format`. `remark` gets a line for standard error when there is one to
// say (a TIFF file of several pages: the first is read). False with
// `error` set.
bool readFormatPicture(ImageFormat format, const std::string &path, RowOrder order, Picture &bitmap,
                       std::string &remark, std::string &error);

// The picture's width and height from the file's header (0 x 0 when they
// cannot be had), for the progress of a run.
void readFormatSize(ImageFormat format, const std::string &path, uint32_t &width, uint32_t &height);

// Each reader, as readFormatPicture calls it.
bool readJpegPicture(const std::string &path, RowOrder order, Picture &bitmap, std::string &error);
bool readWebpPicture(const std::string &path, RowOrder order, Picture &bitmap, std::string &error);
bool readTiffPicture(const std::string &path, RowOrder order, Picture &bitmap, std::string &remark,
                     std::string &error);
bool readGifPicture(const std::string &path, RowOrder order, Picture &bitmap, std::string &error);

// "cannot decode the picture: WHY", how each reader words a refusal.
std::string cannotDecode(const std::string &why);

// True when the file at `path` holds `leastBytes` for the `width` x
// `height` picture its header announces; false with `error` set to the
// tool's one line for a file that is short (truncatedPictureText).
bool holdsPicture(const std::string &path, uint32_t width, uint32_t height, uint64_t leastBytes, std::string &error);

} // namespace xwdtool
