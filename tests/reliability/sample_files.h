// The reliability suites' small XWD files (built by tests/support's
// builder), for tests that set one header field to a value of their choice.
// Each is a complete valid 5 x 3 file with a few colours, the window name
// "rel", its header stored most significant byte first; header_size and
// ncolors are set once here and kept (autoSizes off), so that a test's
// value stays as it sets it.
#pragma once

#include "tests/support/xwd_file_builder.h"

namespace rel {

using xt::Bytes;

xt::X11File x11ZPixmap8();   // depth 8, 8 bits per pixel, 4 colour entries
xt::X11File x11ZPixmap32();  // depth 24, 32 bits per pixel, TrueColor, no colour map
xt::X11File x11XYPixmap4();  // depth 4 in 4 planes, 16 colour entries
xt::X11File x11XYBitmap();   // depth 1, 2 colour entries
xt::X11File x11ZPixmap12();  // depth 12, 16 bits per pixel, PseudoColor, 40 colour entries (and values past them)
xt::X10File x10ZFormat8();   // 8 planes, Z format, 4 colour entries
xt::X10File x10XYFormat4();  // 4 planes, XY format, 16 colour entries

}  // namespace rel
