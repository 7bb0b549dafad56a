// The XWD filter module, loaded at run time: its three entry points.
#pragma once

#include <string>
#include <vector>

#include "module/records/status.h"
#include "module/kernel/abi.h"

namespace xwdtool {

typedef FltStatus(XWDCALL *FilterEntry)(void *request);

struct FilterModule {
    FilterEntry info = nullptr;
    FilterEntry load = nullptr;
    FilterEntry save = nullptr;
    std::string path;
};

// Where the tool looks for its module, in order: beside the executable
// (a build tree; an installation on Windows), in ../lib/xwdflt/ from it (an
// installation on Linux, wherever it was moved), then in each directory of
// the module search path: XWDTOOL_MODULE_PATH when set (directories
// separated by ':', ';' on Windows; empty: none), else the library
// directory of the configured installation prefix on Linux (a tool copied
// alone) and none on Windows.
std::vector<std::string> defaultModulePaths();

// The module file the tool loads: `requested` when not empty, else the
// XWDTOOL_MODULE environment variable, else the first of
// defaultModulePaths() that exists (the first when none does).
std::string chooseModulePath(const std::string &requested);

// Loads the module and finds its entries (by name on Linux, by ordinal on
// Windows). On failure returns false and says why in `error`.
bool loadFilterModule(const std::string &path, FilterModule &module, std::string &error);

} // namespace xwdtool
