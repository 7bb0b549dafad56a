// A lean host for the side-by-side figures: converts one XWD file to PPM
// through the module (libxwdflt.so) and the kernel stand-in, with nothing
// else in the way: each delivered row is turned into RGB by a word-wide
// loop and written with one write(2). It shows what the module and the
// kernel stand-in allow a host to reach; xwdtool is the tool people use.
// Usage: ppm_stream IN.xwd OUT.ppm
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "module/entry/filter_api.h"
#include "module/records/host_record.h"
#include "module/records/requests.h"
#include "host/zelkorn/zelkorn_host.h"
#include "module/kernel/zelkorn.h"

namespace {

struct Sink {
    int fd = -1;
    uint32_t width = 0, bits = 0;
    uint8_t *bitmap = nullptr;
    std::vector<uint8_t> rgb;
    const uint8_t *palette = nullptr;
    bool failed = false;
};

inline uint32_t loadU32(const uint8_t *p)
{
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// Blue, green, red, x in a little-endian word to red, green, blue in its
// low three bytes.
inline uint32_t rgbOf(uint32_t w)
{
    return ((w & 0xFFu) << 16) | (w & 0xFF00u) | ((w >> 16) & 0xFFu);
}

// Four blue-green-red-x pixels (four words) to twelve RGB bytes (three words).
void bgrxToRgb(const uint8_t *in, uint8_t *out, uint32_t width)
{
    uint32_t x = 0;
    for (; x + 4 <= width; x += 4, in += 16, out += 12) {
        uint32_t p0 = rgbOf(loadU32(in)), p1 = rgbOf(loadU32(in + 4));
        uint32_t p2 = rgbOf(loadU32(in + 8)), p3 = rgbOf(loadU32(in + 12));
        uint32_t w0 = p0 | (p1 << 24), w1 = (p1 >> 8) | (p2 << 16), w2 = (p2 >> 16) | (p3 << 8);
        std::memcpy(out, &w0, 4);
        std::memcpy(out + 4, &w1, 4);
        std::memcpy(out + 8, &w2, 4);
    }
    for (; x < width; x++, in += 4, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
    }
}

int32_t XWDCALL takeRow(uint32_t, void *, const uint8_t *row, uint32_t, uint32_t, uint32_t, uint32_t userData)
{
    Sink *s = reinterpret_cast<Sink *>(static_cast<uintptr_t>(userData));
    if (s->bits == 32) {
        bgrxToRgb(row, s->rgb.data(), s->width);
    } else if (s->bits == 8) {
        if (s->palette == nullptr) {
            KrnPalette p = recGetPtr(s->bitmap, HOSTBMP_PALETTE);
            s->palette = p ? zkPaletteEntries(p) : nullptr;
        }
        for (uint32_t x = 0; x < s->width; x++) {
            const uint8_t *e = s->palette ? s->palette + 4u * row[x] : nullptr;
            s->rgb[3 * x] = e ? e[2] : row[x];
            s->rgb[3 * x + 1] = e ? e[1] : row[x];
            s->rgb[3 * x + 2] = e ? e[0] : row[x];
        }
    } else {
        s->failed = true;
        return 0;
    }
    if (write(s->fd, s->rgb.data(), s->rgb.size()) != (ssize_t)s->rgb.size()) {
        s->failed = true;
        return 0;
    }
    return 1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: ppm_stream IN.xwd OUT.ppm\n");
        return 2;
    }
    uint8_t info[0x80] = {}, infoRequest[INFOREQ_RECORD_BYTES] = {};
    int32_t h = krnOpen(argv[1], KRN_OPEN_READ_FLAGS, KRN_PERM_READ);
    if (h < 0) {
        std::fprintf(stderr, "ppm_stream: cannot open %s\n", argv[1]);
        return 1;
    }
    recSetU32(infoRequest, INFOREQ_FILE_HANDLE, (uint32_t)h);
    recSetU32(infoRequest, INFOREQ_INFO, (uint32_t)(uintptr_t)info);
    FltStatus status = fltInfo(infoRequest);
    krnClose(h);
    if (status != FLT_SUCCESS) {
        std::fprintf(stderr, "ppm_stream: %s: fltInfo %d\n", argv[1], status);
        return 1;
    }
    Sink s;
    s.width = recGetU32(info, FILEINFO_WIDTH);
    s.bits = recGetU32(info, FILEINFO_BITS_PER_PIXEL);
    s.rgb.resize((size_t)s.width * 3);
    s.fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (s.fd < 0) {
        std::fprintf(stderr, "ppm_stream: cannot create %s\n", argv[2]);
        return 1;
    }
    char header[64];
    int n = std::snprintf(header, sizeof header, "P6\n%u %u\n255\n", s.width, recGetU32(info, FILEINFO_HEIGHT));
    bool ok = write(s.fd, header, (size_t)n) == n;

    uint8_t bitmap[HOSTBMP_RECORD_BYTES] = {}, request[LOADREQ_RECORD_BYTES] = {};
    s.bitmap = bitmap;
    recSetU32(request, LOADREQ_FILE_NAME, (uint32_t)(uintptr_t)argv[1]);
    recSetU32(request, LOADREQ_BITMAP, (uint32_t)(uintptr_t)bitmap);
    recSetU32(request, LOADREQ_ROW_CALLBACK, (uint32_t)(uintptr_t)&takeRow);
    recSetU32(request, LOADREQ_USER_DATA, (uint32_t)(uintptr_t)&s);
    status = fltLoad(request);
    if (KrnPalette p = recGetPtr(bitmap, HOSTBMP_PALETTE))
        zkPaletteRelease(p);
    ok = close(s.fd) == 0 && ok && !s.failed;
    if (status != FLT_SUCCESS || !ok) {
        std::fprintf(stderr, "ppm_stream: %s: fltLoad %d\n", argv[1], status);
        return 1;
    }
    return 0;
}
