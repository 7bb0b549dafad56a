// Kinds of picture file told by their first bytes beyond XWD, PNG, BMP and
// netpbm: the four this tool also reads (JPEG, WebP, TIFF, GIF), and a
// table of kinds it does not read, so that such a file is named for what it
// is instead of being taken for a damaged XWD file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xwdtool {

enum class ImageFormat { None, Jpeg, Webp, Tiff, Gif };

// Bytes read from the start of a file to tell its kind.
const size_t IMAGE_KIND_HEAD_BYTES = 32;

// The format of a file starting with `head` (as many bytes as it has up to
// IMAGE_KIND_HEAD_BYTES); None when it is none of the four.
ImageFormat detectImageFormat(const uint8_t *head, size_t headBytes);

// "an HEIF file", "a PDF file", ...: a kind of file this tool does not
// read, told by its first bytes; null when the bytes are none of them.
const char *unreadKindName(const uint8_t *head, size_t headBytes);

// "JPEG", "WebP", "TIFF", "GIF": how messages name the format.
const char *imageFormatName(ImageFormat format);

} // namespace xwdtool
