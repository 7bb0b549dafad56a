#include "filter_module.h"

#include <cstdlib>

#include "platform.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#ifndef XWDTOOL_DEFAULT_MODULE
#if defined(_WIN32)
#define XWDTOOL_DEFAULT_MODULE "xwdflt.dll"
#else
#define XWDTOOL_DEFAULT_MODULE "libxwdflt.so"
#endif
#endif

namespace xwdtool {

std::string chooseModulePath(const std::string &requested)
{
    if (!requested.empty())
        return requested;
    const char *env = std::getenv("XWDTOOL_MODULE");
    if (env != nullptr && *env != '\0')
        return env;
    return executableDirectory() + pathSeparator() + XWDTOOL_DEFAULT_MODULE;
}

#if defined(_WIN32)

// Export ordinals of the module's entries.
static const WORD ORDINAL_FLT_INFO = 100;
static const WORD ORDINAL_FLT_LOAD = 101;
static const WORD ORDINAL_FLT_SAVE = 102;

bool loadFilterModule(const std::string &path, FilterModule &module, std::string &error)
{
    HMODULE h = LoadLibraryA(path.c_str());
    if (h == NULL) {
        error = "cannot load the filter module " + path;
        return false;
    }
    module.info = (FilterEntry)(void *)GetProcAddress(h, MAKEINTRESOURCEA(ORDINAL_FLT_INFO));
    module.load = (FilterEntry)(void *)GetProcAddress(h, MAKEINTRESOURCEA(ORDINAL_FLT_LOAD));
    module.save = (FilterEntry)(void *)GetProcAddress(h, MAKEINTRESOURCEA(ORDINAL_FLT_SAVE));
    if (module.info == nullptr || module.load == nullptr || module.save == nullptr) {
        error = "the filter module " + path + " lacks an entry point (ordinals 100, 101, 102)";
        return false;
    }
    module.path = path;
    return true;
}

#else

bool loadFilterModule(const std::string &path, FilterModule &module, std::string &error)
{
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        const char *why = dlerror();
        error = "cannot load the filter module " + path + (why ? std::string(": ") + why : std::string());
        return false;
    }
    module.info = (FilterEntry)dlsym(h, "fltInfo");
    module.load = (FilterEntry)dlsym(h, "fltLoad");
    module.save = (FilterEntry)dlsym(h, "fltSave");
    if (module.info == nullptr || module.load == nullptr || module.save == nullptr) {
        error = "the filter module " + path + " lacks fltInfo, fltLoad or fltSave";
        return false;
    }
    module.path = path;
    return true;
}

#endif

} // namespace xwdtool
