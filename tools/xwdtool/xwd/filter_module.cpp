/*
 * Finds the filter module on disk, binds its three entry points and fills one process-wide table
 * of kernel functions that the rest of the tool calls through. A path is chosen first, from the
 * caller, the environment or a list of default places, and then handed to the loader. One of three
 * loaders is compiled in: Windows imports, a linked host table, or dlopen. The kernel table is
 * filled by the loader, so the kernel calls are usable only after a load has succeeded.
 */
#include "xwd/filter_module.h"

#include <cstdlib>
#include <vector>

#include "io/platform.h"

#if defined(_WIN32)
#include <windows.h>
#elif defined(XWDTOOL_LIBRARY_HOST)
#include "library/module_host.h"
#else
#include <dlfcn.h>
#endif

#include "xwd/kernel_palette.h"

#ifndef XWDTOOL_DEFAULT_MODULE
#if defined(_WIN32)
#define XWDTOOL_DEFAULT_MODULE "xwdflt.dll"
#else
#define XWDTOOL_DEFAULT_MODULE "libxwdflt.so"
#endif
#endif
#ifndef XWDTOOL_DEFAULT_KERNEL
#define XWDTOOL_DEFAULT_KERNEL "libzelkorn.so"
#endif

namespace xwdtool {

namespace {

// Shared by the whole process and written only by the loader. In the dlopen build a non-null open
// also marks the kernel as already loaded.
KernelCalls gKernel;

} // namespace

// Returns a reference to the shared table, so a caller that keeps it also sees what a later load
// fills in.
const KernelCalls &kernelCalls()
{
    return gKernel;
}

int takeKernelWriteError()
{
    // The dlopen loader accepts a kernel without this function, so the pointer can be null even
    // after a successful load; 0 then stands for no error reported.
    if (gKernel.takeWriteError == nullptr)
        return 0;
    const uint32_t code = gKernel.takeWriteError(); // the system's own code
    return code == 0 ? 0 : systemErrorNumber(code);
}

std::vector<std::string> defaultModulePaths()
{
    // The executable's directory with symbolic links resolved: a tool run
    // through a link or from a copied installation finds its own module.
    const std::string bin = executableDirectory();
    const char sep = pathSeparator();
    std::vector<std::string> paths;
    paths.push_back(bin + sep + XWDTOOL_DEFAULT_MODULE);
    // Drops the last component of the executable's directory: /opt/x/bin gives /opt/x, and so
    // /opt/x/lib/xwdflt/ as the second place. Without a separator there is nothing to cut, and
    // ".." stands for the parent.
    const size_t cut = bin.find_last_of(sep == '/' ? "/" : "\\/");
    const std::string prefix = cut == std::string::npos ? std::string("..") : bin.substr(0, cut);
    paths.push_back(prefix + sep + "lib" + sep + "xwdflt" + sep + XWDTOOL_DEFAULT_MODULE);
    const char *searchPath = std::getenv("XWDTOOL_MODULE_PATH");
    // Only an unset variable brings in the configured directory. One that is set but empty skips
    // it and adds nothing, leaving the two places relative to the executable.
    if (searchPath == nullptr) {
#ifdef XWDTOOL_INSTALLED_MODULE_DIR
        paths.push_back(std::string(XWDTOOL_INSTALLED_MODULE_DIR) + sep + XWDTOOL_DEFAULT_MODULE);
#endif
        return paths;
    }
    const char listSep = sep == '/' ? ':' : ';';
    for (const char *p = searchPath; *p != '\0';) {
        const char *end = p;
        while (*end != '\0' && *end != listSep)
            end++;
        // Empty items are skipped, since they would otherwise name a module in the root directory:
        // "/a::/b" adds just the entries for /a and /b.
        if (end != p)
            paths.push_back(std::string(p, end) + sep + XWDTOOL_DEFAULT_MODULE);
        // Steps over a separator but stays on the terminating zero, which ends the loop.
        p = *end == listSep ? end + 1 : end;
    }
    return paths;
}

// A path given by the caller or the environment is returned without checking that it exists, so a
// mistyped one fails in the load instead of silently giving way to a default module.
std::string chooseModulePath(const std::string &requested)
{
    if (!requested.empty())
        return requested;
    const char *env = std::getenv("XWDTOOL_MODULE");
    if (env != nullptr && *env != '\0')
        return env;
    const std::vector<std::string> paths = defaultModulePaths();
    for (const std::string &path : paths)
        if (fileExists(path))
            return path;
    // front() is valid because the list holds at least the two places relative to the executable.
    return paths.front(); // the load names it in its error
}

#if defined(_WIN32)

// The Windows kernel exports its palette helpers under their undecorated
// names.
extern "C" int32_t XWDCALL zkPaletteSizeExport(KrnPalette palette) __asm__("_zkPaletteSize");
extern "C" const uint8_t *XWDCALL zkPaletteEntriesExport(KrnPalette palette) __asm__("_zkPaletteEntries");
extern "C" void XWDCALL zkPaletteReleaseExport(KrnPalette palette) __asm__("_zkPaletteRelease");
extern "C" uint32_t XWDCALL zkBlockBytesFromExport(const void *address) __asm__("_zkBlockBytesFrom");
extern "C" uint32_t XWDCALL zkTakeWriteErrorExport() __asm__("_zkTakeWriteError");

// Export ordinals of the module's entries.
static const WORD ORDINAL_FLT_INFO = 100;
// These numbers must match the module's export table, as the lookup uses no names.
static const WORD ORDINAL_FLT_LOAD = 101;
static const WORD ORDINAL_FLT_SAVE = 102;

// The kernel functions are imports of the tool itself, so the table is filled before the module
// loads and stays filled if that load fails. The module's path is set only on success.
bool loadFilterModule(const std::string &path, FilterModule &module, std::string &error)
{
    gKernel.open = krnOpen;
    gKernel.close = krnClose;
    gKernel.read = krnRead;
    gKernel.seek = krnSeek;
    gKernel.paletteSize = zkPaletteSizeExport;
    gKernel.paletteEntries = zkPaletteEntriesExport;
    gKernel.paletteRelease = zkPaletteReleaseExport;
    gKernel.blockBytesFrom = zkBlockBytesFromExport;
    gKernel.takeWriteError = zkTakeWriteErrorExport;
    HMODULE h = LoadLibraryA(path.c_str());
    if (h == NULL) {
        error = "cannot load the filter module " + path;
        return false;
    }
    // MAKEINTRESOURCEA passes the ordinal in place of a name pointer, which GetProcAddress
    // recognises by its high bits being zero.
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

#elif defined(XWDTOOL_LIBRARY_HOST)

// The 64-bit build hosts the module libxwdflt.so.1 holds (linked: found as
// any library is), with the library's kernel; there is no module to load.
bool loadFilterModule(const std::string &, FilterModule &module, std::string &)
{
    const XwdfltModuleHost *host = xwdflt_module_host();
    gKernel.open = host->open;
    gKernel.close = host->close;
    gKernel.read = host->read;
    gKernel.seek = host->seek;
    gKernel.paletteSize = host->paletteSize;
    gKernel.paletteEntries = host->paletteEntries;
    gKernel.paletteRelease = host->paletteRelease;
    gKernel.blockBytesFrom = host->blockBytesFrom;
    gKernel.takeWriteError = host->takeWriteError;
    module.info = host->info;
    module.load = host->load;
    module.save = host->save;
    // A bare file name, not a location: no file is opened here, and the requested path is ignored.
    module.path = XWDTOOL_DEFAULT_MODULE;
    return true;
}

#else

namespace {

// Keeps the slash when it is the first character, so "/m.so" gives "/" and not an empty string;
// "/a/m.so" gives "/a", and "m.so" gives ".".
std::string directoryOf(const std::string &path)
{
    const size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? std::string(".") : path.substr(0, cut == 0 ? 1 : cut);
}

// The kernel the module was built with lies beside it in the build tree and
// in the installation: loaded by its path from there, and only when the
// module came from elsewhere (--module) from the places the module is
// looked for. Loaded first, it is also the kernel the module's own need of
// it (by name) finds.
bool loadKernel(const std::string &modulePath, std::string &error)
{
    // The first kernel loaded serves the whole process; a later call with another module path does
    // not replace it.
    if (gKernel.open != nullptr)
        return true;
    std::vector<std::string> places = {directoryOf(modulePath)};
    for (const std::string &p : defaultModulePaths())
        places.push_back(directoryOf(p));
    std::string path;
    for (const std::string &dir : places) {
        if (fileExists(dir + "/" XWDTOOL_DEFAULT_KERNEL)) {
            path = dir + "/" XWDTOOL_DEFAULT_KERNEL;
            break;
        }
    }
    if (path.empty()) {
        error = "cannot find the kernel " XWDTOOL_DEFAULT_KERNEL " beside the filter module " + modulePath;
        return false;
    }
    // RTLD_NOW makes an unresolved function fail here, with a reason, and not at its first call.
    // The handle stays open because the table keeps pointers into the library.
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
        // Read once into a variable, because dlerror clears its message when called.
        const char *why = dlerror();
        error = "cannot load the kernel " + path + (why ? std::string(": ") + why : std::string());
        return false;
    }
    // Filled as a local copy and published only when complete, so a kernel that lacks a function
    // leaves the shared table untouched and a later call can try again.
    KernelCalls k;
    k.open = (decltype(k.open))dlsym(h, "krnOpen");
    k.close = (decltype(k.close))dlsym(h, "krnClose");
    k.read = (decltype(k.read))dlsym(h, "krnRead");
    k.seek = (decltype(k.seek))dlsym(h, "krnSeek");
    k.paletteSize = (decltype(k.paletteSize))dlsym(h, "zkPaletteSize");
    k.paletteEntries = (decltype(k.paletteEntries))dlsym(h, "zkPaletteEntries");
    k.paletteRelease = (decltype(k.paletteRelease))dlsym(h, "zkPaletteRelease");
    k.takeWriteError = (decltype(k.takeWriteError))dlsym(h, "zkTakeWriteError");
    k.blockBytesFrom = (decltype(k.blockBytesFrom))dlsym(h, "zkBlockBytesFrom");
    if (!k.open || !k.close || !k.read || !k.seek || !k.paletteSize || !k.paletteEntries || !k.paletteRelease ||
        !k.blockBytesFrom) {
        error = "the kernel " + path + " lacks an operation the tool calls";
        return false;
    }
    gKernel = k;
    return true;
}

} // namespace

// The kernel goes first, and a failure there stops the load before the module is opened. On a
// false return some entries may already be set, so the module is usable only after true.
bool loadFilterModule(const std::string &path, FilterModule &module, std::string &error)
{
    if (!loadKernel(path, error))
        return false;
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
