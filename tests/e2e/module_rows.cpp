// Prints what a module delivers for each file, one line per file: the
// status of fltLoad, the bits per pixel fltInfo announced, a hash of the
// attached palette and a hash of every delivered row (all its bytes, the
// row length worked out from fltInfo), for compare_builds.py --rows to
// tell two builds, or the two code paths of one, apart byte for byte.
//
//   module_rows [--module LIB.so] FILE...
//
// Without --module the module is the one linked into this program, on the
// path XWD_TEST_VECTOR_UNIT names (none, sse2; the processor's otherwise:
// tests/unit/vector_unit_switch.h); with it, that shared module, loaded by
// its path (a build of another commit).
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "module/entry/filter_api.h"
#include "module/records/host_record.h"
#include "module/records/requests.h"
#include "host/zelkorn/zelkorn_host.h"

namespace {

typedef FltStatus (*Entry)(void *);

uint64_t fnv(uint64_t h, const uint8_t *p, size_t n)
{
    for (size_t i = 0; i < n; i++)
        h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

struct Sink {
    uint32_t rowBytes = 0;
    uint32_t rows = 0;
    uint64_t hash = 0xCBF29CE484222325ull;
};

int32_t XWDCALL takeRow(uint32_t, void *, const uint8_t *rowData, uint32_t flags, uint32_t index, uint32_t count,
                        uint32_t userData)
{
    Sink *s = reinterpret_cast<Sink *>(static_cast<uintptr_t>(userData));
    uint32_t meta[3] = {flags, index, count};
    s->hash = fnv(s->hash, reinterpret_cast<const uint8_t *>(meta), sizeof meta);
    s->hash = fnv(s->hash, rowData, s->rowBytes);
    s->rows++;
    return 1;
}

void describe(Entry info, Entry load, const char *path)
{
    int32_t handle = krnOpen(path, KRN_OPEN_READ_FLAGS, KRN_PERM_READ);
    uint8_t infoRequest[INFOREQ_RECORD_BYTES] = {}, fileInfo[FILEINFO_RECORD_BYTES] = {};
    recSetU32(infoRequest, INFOREQ_FILE_HANDLE, (uint32_t)handle);
    recSetU32(infoRequest, INFOREQ_INFO, (uint32_t)(uintptr_t)fileInfo);
    FltStatus infoStatus = handle >= 0 ? info(infoRequest) : FLT_ERR_OPEN;
    if (handle >= 0)
        krnClose(handle);
    uint32_t width = recGetU32(fileInfo, FILEINFO_WIDTH), bits = recGetU32(fileInfo, FILEINFO_BITS_PER_PIXEL);
    Sink sink;
    uint64_t rowBits = (uint64_t)width * bits;
    // Rows the host could not hold are not read whole: the status tells.
    sink.rowBytes = infoStatus == FLT_SUCCESS && rowBits <= (1ull << 31) ? (uint32_t)(((rowBits + 31) >> 5) * 4) : 0u;
    uint8_t bitmap[HOSTBMP_RECORD_BYTES] = {}, request[LOADREQ_RECORD_BYTES] = {};
    recSetU32(request, LOADREQ_FILE_NAME, (uint32_t)(uintptr_t)path);
    recSetU32(request, LOADREQ_BITMAP, (uint32_t)(uintptr_t)bitmap);
    recSetU32(request, LOADREQ_ROW_CALLBACK, (uint32_t)(uintptr_t)&takeRow);
    recSetU32(request, LOADREQ_USER_DATA, (uint32_t)(uintptr_t)&sink);
    FltStatus status = load(request);
    KrnPalette palette = recGetPtr(bitmap, HOSTBMP_PALETTE);
    uint64_t paletteHash = 0;
    int32_t entries = 0;
    if (palette != nullptr) {
        entries = zkPaletteSize(palette);
        paletteHash = fnv(0xCBF29CE484222325ull, zkPaletteEntries(palette), 4u * (uint32_t)entries);
        zkPaletteRelease(palette);
    }
    const char *name = std::strrchr(path, '/');
    std::printf("%s info %d bits %u load %d rows %u rowhash %016llx palette %d %016llx\n", name ? name + 1 : path,
                infoStatus, bits, status, sink.rows, (unsigned long long)sink.hash, entries,
                (unsigned long long)paletteHash);
}

}  // namespace

int main(int argc, char **argv)
{
    Entry info = fltInfo, load = fltLoad;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--module") == 0) {
        void *h = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr) {
            std::fprintf(stderr, "module_rows: %s\n", dlerror());
            return 2;
        }
        info = (Entry)dlsym(h, "fltInfo");
        load = (Entry)dlsym(h, "fltLoad");
        if (info == nullptr || load == nullptr) {
            std::fprintf(stderr, "module_rows: %s lacks fltInfo or fltLoad\n", argv[2]);
            return 2;
        }
        first = 3;
    }
    for (int i = first; i < argc; i++)
        describe(info, load, argv[i]);
    return 0;
}
