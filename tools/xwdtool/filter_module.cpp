/*
 * Finds the filter module's file and binds its three entry points. chooseModulePath settles on one
 * path, from the explicit request, the environment or the default places, and loadFilterModule
 * then opens that path and fills a FilterModule. The platform decides how entries are looked up:
 * by ordinal on Windows, by name elsewhere. Only the default places are tested for existence; a
 * path given by request or by XWDTOOL_MODULE goes to the loader as it is.
 */
#include "filter_module.h"

#include <cstdlib>
#include <vector>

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

std::vector<std::string> defaultModulePaths()
{
    // The executable's directory with symbolic links resolved: a tool run
    // through a link or from a copied installation finds its own module.
    const std::string bin = executableDirectory();
    const char sep = pathSeparator();
    std::vector<std::string> paths;
    paths.push_back(bin + sep + XWDTOOL_DEFAULT_MODULE);
    // Cuts the last component off the directory: /opt/x/bin gives the prefix /opt/x, hence
    // /opt/x/lib/xwdflt/. A directory without a separator falls back to "..".
    const size_t cut = bin.find_last_of(sep == '/' ? "/" : "\\/");
    const std::string prefix = cut == std::string::npos ? std::string("..") : bin.substr(0, cut);
    paths.push_back(prefix + sep + "lib" + sep + "xwdflt" + sep + XWDTOOL_DEFAULT_MODULE);
    const char *searchPath = std::getenv("XWDTOOL_MODULE_PATH");
    // The built-in install directory is a candidate only while XWDTOOL_MODULE_PATH is unset;
    // setting the variable, even to nothing, replaces it.
    if (searchPath == nullptr) {
#ifdef XWDTOOL_INSTALLED_MODULE_DIR
        paths.push_back(std::string(XWDTOOL_INSTALLED_MODULE_DIR) + sep + XWDTOOL_DEFAULT_MODULE);
#endif
        return paths;
    }
    const char listSep = sep == '/' ? ':' : ';';
    // Splits the list at the separator and skips empty items, so "a::b" adds two candidates.
    for (const char *p = searchPath; *p != '\0';) {
        const char *end = p;
        while (*end != '\0' && *end != listSep)
            end++;
        if (end != p)
            paths.push_back(std::string(p, end) + sep + XWDTOOL_DEFAULT_MODULE);
        p = *end == listSep ? end + 1 : end;
    }
    return paths;
}

std::string chooseModulePath(const std::string &requested)
{
    if (!requested.empty())
        return requested;
    const char *env = std::getenv("XWDTOOL_MODULE");
    // An empty variable counts as unset.
    if (env != nullptr && *env != '\0')
        return env;
    const std::vector<std::string> paths = defaultModulePaths();
    // The first existing file wins, so the order in which defaultModulePaths adds its candidates
    // is the precedence.
    for (const std::string &path : paths)
        if (fileExists(path))
            return path;
    // The list is never empty, since two candidates are added unconditionally.
    return paths.front(); // the load names it in its error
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
    // MAKEINTRESOURCEA passes the ordinal in place of a name pointer, so these numbers must match
    // the module's export table.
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
    // RTLD_NOW makes unresolved symbols fail here, where they can be reported, not at the first
    // call into the module. RTLD_LOCAL keeps the module's symbols from resolving references in
    // libraries loaded later.
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        // dlerror clears its message once read, so it is called a single time and the result kept.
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
    // The path is set only on success, whereas a failed lookup may leave some entries filled in.
    module.path = path;
    return true;
}

#endif

} // namespace xwdtool
