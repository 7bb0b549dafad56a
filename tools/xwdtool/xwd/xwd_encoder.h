// Writing a host bitmap as an XWD file through the module's fltSave, with
// the host's prepare, fetch and release callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "xwd/filter_module.h"
#include "picture/picture.h"

namespace xwdtool {

enum class SaveVariant { X11, X10 };

struct XwdSaveOptions {
    SaveVariant variant = SaveVariant::X11;
    int32_t bitsPerPixel = 24; // asked of fltSave: 1, 4, 8, 16, 24 or 32
    unsigned threads = 1;      // that quantise the colours
};

// What a save tells of its progress: every row handed over, and how far
// a quantisation (which comes first, when the colours do not fit) is.
struct XwdSaveProgress {
    std::function<void()> onRow;
    std::function<void(unsigned)> onQuantising; // percent
};

// The depths fltSave writes (the module's rule, isWritableDepth), and
// their list in words ("1, 4, 8, 16, 24 or 32").
bool isSavedDepth(int32_t bits);
std::string savedDepthsInWords();

// Saves `bitmap` to `path`. False with `error` set to "what is wrong
// (STATUS)" on failure.
bool saveXwd(const FilterModule &module, Picture &bitmap, const std::string &path, const XwdSaveOptions &options,
             const XwdSaveProgress &progress, std::string &error);

} // namespace xwdtool
