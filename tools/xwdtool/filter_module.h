// The XWD filter module, loaded at run time: its three entry points.
#pragma once

#include <string>

#include "entry/status.h"
#include "kernel/abi.h"

namespace xwdtool {

typedef FltStatus(XWDCALL *FilterEntry)(void *request);

struct FilterModule {
    FilterEntry info = nullptr;
    FilterEntry load = nullptr;
    FilterEntry save = nullptr;
    std::string path;
};

// The module file the tool loads: `requested` when not empty, else the
// XWDTOOL_MODULE environment variable, else the module beside the tool.
std::string chooseModulePath(const std::string &requested);

// Loads the module and finds its entries (by name on Linux, by ordinal on
// Windows). On failure returns false and says why in `error`.
bool loadFilterModule(const std::string &path, FilterModule &module, std::string &error);

} // namespace xwdtool
