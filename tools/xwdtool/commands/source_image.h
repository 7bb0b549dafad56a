// Reading any input the tool converts (XWD through the module, PNG, BMP,
// PBM/PGM/PPM, JPEG, WebP, TIFF, GIF) into a host bitmap.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "xwd/filter_module.h"
#include "picture/picture.h"
#include "xwd/xwd_decoder.h"
#include "xwd/xwd_source.h"

namespace xwdtool {

// Unread: a kind of picture file the tool does not read (formats/image_kinds.h).
enum class InputKind { Xwd, Png, Bmp, Pnm, Jpeg, Webp, Tiff, Gif, Unread };

// The kind of file, from its first bytes; anything unknown goes to the
// module as XWD, which says whether it is one.
InputKind detectInputKind(const std::string &path);

// An input as a job knows it before it is read: described once.
struct SourceFile {
    std::string path; // what the kernel and the readers open
    std::string name; // how messages name it (the operand, or "standard input")
    InputKind kind = InputKind::Xwd;
    XwdSource xwd;                  // XWD: fltInfo's description and the header's bytes
    uint32_t width = 0, height = 0; // from the header; 0 x 0 when unknown
};

// The kind of `path` and its size from the header; for XWD one opening
// of the file (XwdSource). A decompressed input is a dump whatever its
// first bytes (`decompressed`): the module judges it.
SourceFile describeSource(const FilterModule &module, const std::string &path, const std::string &name,
                          bool decompressed = false);

struct SourceImage {
    Picture bitmap;
    bool bilevel = false; // a black-and-white bitmap (PBM, 1-bit XWD)
    std::string remark;   // a line for standard error (a TIFF's other pages), or empty
};

// Reads `source` into `image` with its rows stored in `order`. `onRows` is
// told of rows as they are read. False with `error` set to "what is wrong
// (STATUS)" when the file cannot be read.
bool loadSourceImage(const FilterModule &module, const SourceFile &source, RowOrder order, SourceImage &image,
                     const std::function<void(uint32_t)> &onRows, std::string &error);

} // namespace xwdtool
