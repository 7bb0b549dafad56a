// What the page calls in its WebAssembly decoder (exported by name): the
// module's entries driven through the same records the other hosts fill,
// over the page's kernel, and the tool's own description of a dump and
// words for what is wrong with one.
//
//   pageDescribe(name)     fltInfo on a handle of the page's file, then the
//                          fields `xwdtool info` gives and, for a dump that
//                          cannot be converted, the tool's error: JSON text
//   pageLoad(name, mode)   fltLoad; each row to the page's pageRow, as
//                          delivered (mode 0) or as red, green, blue, alpha
//                          bytes (mode 1)
//   pageLoadPalette(count) the palette the last load attached; pageLoadEnd
//                          releases it
//   pageFailure(name, st)  the tool's words for a status of fltLoad
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>

#include "host/zelkorn/zelkorn_host.h"
#include "module/entry/filter_api.h"
#include "module/records/requests.h"
#include "module/xwd/checked_math.h"
#include "tools/xwdtool/picture/delivered_row.h"
#include "tools/xwdtool/xwd/info_field.h"
#include "tools/xwdtool/commands/json_text.h"
#include "tools/xwdtool/xwd/status_text.h"
#include "tools/xwdtool/xwd/xwd_announced_layout.h"
#include "tools/xwdtool/xwd/xwd_failure_text.h"
#include "tools/xwdtool/xwd/xwd_header_details.h"
#include "web/kernel/page_files.h"

#define PAGE_EXPORT(name) extern "C" __attribute__((export_name(#name)))

// The page's receiver of rows: 1 to go on, anything else stops the load.
extern "C" __attribute__((import_module("env"), import_name("pageRow"))) int32_t
pageRow(uint32_t rowIndex, uint32_t flags, uint32_t rowCount, const uint8_t *row, uint32_t bytes);

namespace {

using namespace xwdtool;

// The bitmap record of the last load: the palette's owner until pageLoadEnd.
uint8_t gBitmap[HOSTBMP_RECORD_BYTES];

void releaseBitmapPalette()
{
    if (KrnPalette p = recGetPtr(gBitmap, HOSTBMP_PALETTE))
        zkPaletteRelease(p);
    memset(gBitmap, 0, sizeof gBitmap);
}

struct Described {
    FltStatus status = FLT_ERR_OPEN;
    uint32_t format = 0, width = 0, height = 0, bitsPerPixel = 0, imageSize = 0;
    std::string compression;
    std::string head; // the fixed header and the window name
    uint64_t fileBytes = 0;
};

// fltInfo on a handle of the file, then its first bytes and length through
// the same handle, as the tool's XwdSource reads them.
Described describeFile(const char *name)
{
    Described d;
    const int32_t handle = krnOpen(name, KRN_OPEN_READ_FLAGS, KRN_PERM_READ);
    if (handle < 0)
        return d;
    uint8_t request[INFOREQ_RECORD_BYTES] = {}, info[FILEINFO_RECORD_BYTES] = {};
    recSetU32(request, INFOREQ_FILE_HANDLE, (uint32_t)handle);
    recSetU32(request, INFOREQ_INFO, (uint32_t)(uintptr_t)info);
    d.status = fltInfo(request);
    d.format = recGetU32(info, FILEINFO_FORMAT); // as the record holds them, whatever the status
    d.width = recGetU32(info, FILEINFO_WIDTH);
    d.height = recGetU32(info, FILEINFO_HEIGHT);
    d.bitsPerPixel = recGetU32(info, FILEINFO_BITS_PER_PIXEL);
    d.imageSize = recGetU32(info, FILEINFO_IMAGE_SIZE);
    if (d.status == FLT_SUCCESS) {
        const char *text = (const char *)info + FILEINFO_COMPRESSION;
        d.compression.assign(text, strnlen(text, FILEINFO_COMPRESSION_ROOM));
        const int32_t end = krnSeek(handle, 0, 2);
        d.fileBytes = end > 0 ? (uint64_t)end : 0u;
        d.head.resize(XWD_HEADER_READ_BYTES);
        const int32_t got = krnSeek(handle, 0, 0) == 0 ? krnRead(handle, &d.head[0], XWD_HEADER_READ_BYTES) : -1;
        d.head.resize(got > 0 ? (size_t)got : 0u);
    }
    krnClose(handle);
    return d;
}

// The first bytes of the file, as the tool's failure words read them, and
// what it lacks of what its header announces.
std::string failureOf(const char *name, FltStatus status)
{
    uint32_t size = 0;
    const uint8_t *bytes = pageFileBytes(name, &size);
    if (bytes == nullptr)
        return describeStatus(FLT_ERR_OPEN);
    XwdAnnouncedLayout layout;
    const size_t headBytes = size < XWD_HEADER_READ_BYTES ? size : XWD_HEADER_READ_BYTES;
    const XwdShortfall shortfall =
        announcedXwdLayout(bytes, headBytes, size, layout) ? shortfallOf(layout) : XwdShortfall();
    return describeXwdFailureOfBytes(status, bytes, size < 8 ? size : 8u, shortfall);
}

int32_t XWDCALL stopAtFirstRow(uint32_t context, void *, const uint8_t *, uint32_t, uint32_t, uint32_t, uint32_t)
{
    *(bool *)(uintptr_t)context = true;
    return 0;
}

void fillLoadRequest(uint8_t *request, const char *name, void *bitmap, RowCallback callback, void *context)
{
    recSetU32(request, LOADREQ_FILE_NAME, (uint32_t)(uintptr_t)name);
    recSetU32(request, LOADREQ_BITMAP, (uint32_t)(uintptr_t)bitmap);
    recSetU32(request, LOADREQ_ROW_CALLBACK, (uint32_t)(uintptr_t)callback);
    recSetU32(request, LOADREQ_USER_DATA, 0);
    recSetU32(request, LOADREQ_CALLBACK_CONTEXT, (uint32_t)(uintptr_t)context);
}

// Whether the module takes the file's layout, as the tool asks before it
// converts a file that ends early: a load that stops at its first row.
FltStatus checkLoads(const char *name)
{
    uint8_t bitmap[HOSTBMP_RECORD_BYTES] = {}, request[LOADREQ_RECORD_BYTES] = {};
    bool firstRow = false;
    fillLoadRequest(request, name, bitmap, &stopAtFirstRow, &firstRow);
    const FltStatus status = fltLoad(request);
    if (KrnPalette p = recGetPtr(bitmap, HOSTBMP_PALETTE))
        zkPaletteRelease(p);
    return firstRow ? FLT_SUCCESS : status;
}

std::string formatName(uint32_t format)
{
    return format == FORMAT_XWD_X11 ? "X11" : format == FORMAT_XWD_X10 ? "X10" : std::to_string(format);
}

char *heapText(const std::string &text)
{
    char *out = (char *)malloc(text.size() + 1u);
    if (out != nullptr)
        memcpy(out, text.c_str(), text.size() + 1u);
    return out;
}

struct LoadState {
    uint32_t width;
    int32_t bits;
    uint32_t rowBytes; // as delivered
    bool rgba;
    bool started;
    uint8_t *rgbaRow;  // width x 4
    DeliveredRowLayout *layout;
};

int32_t XWDCALL receiveRow(uint32_t context, void *, const uint8_t *row, uint32_t flags, uint32_t index,
                           uint32_t count, uint32_t)
{
    LoadState &s = *(LoadState *)(uintptr_t)context;
    if (!s.rgba)
        return pageRow(index, flags, count, row, s.rowBytes);
    if (!s.started) { // the palette is attached before the first row
        s.started = true;
        KrnPalette p = recGetPtr(gBitmap, HOSTBMP_PALETTE);
        const uint8_t *entries = p != nullptr ? zkPaletteEntries(p) : nullptr;
        const int32_t size = entries != nullptr ? zkPaletteSize(p) : 0;
        *s.layout = deliveredRowLayout(s.bits, entries, size > 0 ? (uint32_t)size : 0u);
    }
    // Red, green, blue, then each widened to four bytes from the last one back.
    expandDeliveredRow(*s.layout, row, s.width, s.rgbaRow, PixelOrder::Rgb);
    for (uint32_t x = s.width; x-- > 0;) {
        uint8_t *out = s.rgbaRow + (size_t)x * 4u;
        const uint8_t *in = s.rgbaRow + (size_t)x * 3u;
        const uint8_t r = in[0], g = in[1], b = in[2];
        out[0] = r;
        out[1] = g;
        out[2] = b;
        out[3] = 255;
    }
    return pageRow(index, flags, count, s.rgbaRow, s.width * 4u);
}

} // namespace

PAGE_EXPORT(pageAlloc) void *pageAlloc(uint32_t size) { return malloc(size ? size : 1u); }
PAGE_EXPORT(pageFree) void pageFree(void *block) { free(block); }
PAGE_EXPORT(pageAddFile) int32_t pageAddFile(const char *name, uint8_t *bytes, uint32_t size)
{
    return pageFileAdd(name, bytes, size);
}
PAGE_EXPORT(pageRemoveFile) int32_t pageRemoveFile(const char *name) { return pageFileRemove(name); }

// A JSON object: "status" (fltInfo's), the fields `xwdtool info` prints in
// its order (none when fltInfo failed), "truncated" as info gives it, and
// "error", the words convert would end with, when the dump cannot be
// converted. The text is the caller's (pageFree).
PAGE_EXPORT(pageDescribe) char *pageDescribe(const char *name)
{
    const Described d = describeFile(name);
    InfoFields fields;
    std::string error;
    XwdShortfall shortfall;
    if (d.status == FLT_SUCCESS) {
        addText(fields, "format", formatName(d.format));
        addNumber(fields, "width", d.width);
        addNumber(fields, "height", d.height);
        addNumber(fields, "bits_per_pixel", d.bitsPerPixel);
        addNumber(fields, "image_size", d.imageSize);
        addText(fields, "compression", d.compression);
        const uint8_t *head = (const uint8_t *)d.head.data();
        appendXwdHeaderDetails(head, d.head.size(), fields);
        XwdAnnouncedLayout layout;
        if (announcedXwdLayout(head, d.head.size(), d.fileBytes, layout) && layout.truncated()) {
            shortfall = shortfallOf(layout);
            const FltStatus loads = checkLoads(name);
            error = failureOf(name, loads == FLT_SUCCESS ? FLT_ERR_READ : loads);
        }
    } else {
        error = failureOf(name, d.status);
    }
    std::string json = "{\"status\": " + std::to_string(d.status);
    for (const InfoField &f : fields)
        json += ", " + jsonQuoted(f.key) + ": " + (f.numeric ? f.value : jsonQuoted(f.value));
    if (shortfall.part != nullptr)
        json += ", \"truncated\": {\"part\": " + jsonQuoted(shortfall.part) + ", \"have\": " +
                std::to_string(shortfall.have) + ", \"need\": " +
                (shortfall.need == XWD_BYTES_BEYOND_RANGE ? std::string("null") : std::to_string(shortfall.need)) +
                "}";
    if (!error.empty())
        json += ", \"error\": " + jsonQuoted(error);
    return heapText(json + "}");
}

// The load of the page's file `name`: fltLoad's status. The rows go to
// pageRow as they come; the bitmap keeps its palette until pageLoadEnd.
// Colours (rgba) are made for a file fltInfo describes, as the page shows
// only those; rows as delivered are asked for whatever fltInfo said, as
// the suites' hosts do (tests/e2e/module_rows.cpp), each of the bytes
// fltInfo's width and bits per pixel give (none for rows of more than
// 2^31 bits).
PAGE_EXPORT(pageLoad) FltStatus pageLoad(const char *name, int32_t rgba)
{
    releaseBitmapPalette();
    const Described d = describeFile(name);
    if (d.status != FLT_SUCCESS && rgba)
        return d.status;
    const uint64_t rowBits = (uint64_t)d.width * d.bitsPerPixel;
    const uint32_t rowBytes =
        d.status == FLT_SUCCESS && rowBits <= (1ull << 31) ? (uint32_t)paddedRowBytes(d.width, d.bitsPerPixel) : 0u;
    // A row of colours is 4 bytes a pixel, within wasm32's 4 GiB.
    if (rgba && (rowBits > (1ull << 31) || d.width > 0x3FFFFFFEu))
        return FLT_ERR_NO_MEMORY;
    LoadState s = {d.width, (int32_t)d.bitsPerPixel, rowBytes, rgba != 0, false, nullptr, nullptr};
    if (s.rgba) {
        s.rgbaRow = (uint8_t *)malloc((size_t)d.width * 4u + 4u);
        s.layout = (DeliveredRowLayout *)malloc(sizeof(DeliveredRowLayout));
        if (s.rgbaRow == nullptr || s.layout == nullptr) {
            free(s.rgbaRow);
            free(s.layout);
            return FLT_ERR_NO_MEMORY;
        }
        new (s.layout) DeliveredRowLayout();
    }
    recSetU32(gBitmap, HOSTBMP_WIDTH, d.width);
    recSetU32(gBitmap, HOSTBMP_HEIGHT, d.height);
    uint8_t request[LOADREQ_RECORD_BYTES] = {};
    fillLoadRequest(request, name, gBitmap, &receiveRow, &s);
    const FltStatus status = fltLoad(request);
    free(s.rgbaRow);
    free(s.layout);
    return status;
}

PAGE_EXPORT(pageLoadPalette) const uint8_t *pageLoadPalette(int32_t *count)
{
    KrnPalette p = recGetPtr(gBitmap, HOSTBMP_PALETTE);
    *count = p != nullptr ? zkPaletteSize(p) : 0;
    return p != nullptr ? zkPaletteEntries(p) : nullptr;
}

PAGE_EXPORT(pageLoadEnd) void pageLoadEnd() { releaseBitmapPalette(); }

// The words convert gives a load of `name` that ended with `status`.
PAGE_EXPORT(pageFailure) char *pageFailure(const char *name, FltStatus status)
{
    return heapText(failureOf(name, status));
}
