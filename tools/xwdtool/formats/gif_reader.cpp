// GIF input through giflib: the first frame, its own rectangle, each pixel
// the colour its index has in the frame's colour table (or the file's).
// A transparent index keeps the colour it has, as a PNG's colours are kept
// whatever their alpha.
#include "formats/format_readers.h"

#include <cstdio>
#include <vector>

#include <gif_lib.h>

namespace xwdtool {

namespace {

struct GifSource {
    std::FILE *file = nullptr;
    uint64_t offset = 0; // bytes handed to giflib
};

int readBytes(GifFileType *gif, GifByteType *into, int count)
{
    GifSource *source = (GifSource *)gif->UserData;
    const size_t got = std::fread(into, 1, (size_t)count, source->file);
    source->offset += got;
    return (int)got;
}

struct GifFile {
    GifSource source;
    GifFileType *gif = nullptr;
    ~GifFile()
    {
        if (gif != nullptr) {
            int error = 0;
            DGifCloseFile(gif, &error);
        }
        if (source.file != nullptr)
            std::fclose(source.file);
    }
};

std::string gifRefusal(int code)
{
    if (code == D_GIF_ERR_READ_FAILED || code == D_GIF_ERR_EOF_TOO_SOON)
        return cannotDecode("the GIF file ends before its picture does");
    const char *said = GifErrorString(code);
    return cannotDecode(std::string("the GIF data is damaged") + (said != nullptr ? std::string(" (") + said + ")" : ""));
}

// The least bytes of a frame's data after its image descriptor: its LZW
// code size, then codes of 3 bits or more that give 4,096 pixels at most.
uint64_t leastFrameBytes(uint64_t pixels) { return 1u + ((pixels + 4095u) / 4096u * 3u + 7u) / 8u; }

} // namespace

bool readGifPicture(const std::string &path, RowOrder order, Picture &bitmap, std::string &error)
{
    GifFile g;
    g.source.file = std::fopen(path.c_str(), "rb");
    if (g.source.file == nullptr) {
        error = "cannot open the file";
        return false;
    }
    int code = 0;
    g.gif = DGifOpen(&g.source, readBytes, &code);
    if (g.gif == nullptr) {
        error = gifRefusal(code);
        return false;
    }
    GifFileType *gif = g.gif;
    // Extensions are skipped up to the first image descriptor.
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif, &record) != GIF_OK) {
            error = gifRefusal(gif->Error);
            return false;
        }
        if (record == IMAGE_DESC_RECORD_TYPE)
            break;
        if (record == TERMINATE_RECORD_TYPE) {
            error = cannotDecode("the GIF file has no picture");
            return false;
        }
        if (record == EXTENSION_RECORD_TYPE) {
            int kind = 0;
            GifByteType *block = nullptr;
            if (DGifGetExtension(gif, &kind, &block) != GIF_OK) {
                error = gifRefusal(gif->Error);
                return false;
            }
            while (block != nullptr)
                if (DGifGetExtensionNext(gif, &block) != GIF_OK) {
                    error = gifRefusal(gif->Error);
                    return false;
                }
        }
    }
    if (DGifGetImageDesc(gif) != GIF_OK) {
        error = gifRefusal(gif->Error);
        return false;
    }
    const GifImageDesc &frame = gif->Image;
    if (frame.Width <= 0 || frame.Height <= 0) {
        error = cannotDecode("the GIF's first frame is empty");
        return false;
    }
    const uint32_t width = (uint32_t)frame.Width, height = (uint32_t)frame.Height;
    // giflib has read the descriptor and the first byte of the data (the
    // code size) when it returns.
    if (!holdsPicture(path, width, height, g.source.offset - 1u + leastFrameBytes((uint64_t)width * height), error))
        return false;
    const ColorMapObject *map = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
    if (map == nullptr) {
        error = cannotDecode("the GIF has no colour table");
        return false;
    }
    if (!bitmap.allocate((int32_t)width, (int32_t)height, order)) {
        error = "image too large to hold in memory";
        return false;
    }
    std::vector<GifPixelType> line(width);
    // An interlaced frame's rows come in four passes.
    static const uint32_t PASS_START[4] = {0, 4, 2, 1}, PASS_STEP[4] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; pass++) {
        const uint32_t start = frame.Interlace ? PASS_START[pass] : 0, step = frame.Interlace ? PASS_STEP[pass] : 1;
        for (uint32_t y = start; y < height; y += step) {
            if (DGifGetLine(gif, line.data(), (int)width) != GIF_OK) {
                error = gifRefusal(gif->Error);
                return false;
            }
            uint8_t *out = bitmap.pictureRow(y);
            for (uint32_t x = 0; x < width; x++) {
                uint8_t *p = out + (size_t)x * 4u;
                if (line[x] < map->ColorCount) {
                    const GifColorType &c = map->Colors[line[x]];
                    p[0] = c.Blue;
                    p[1] = c.Green;
                    p[2] = c.Red;
                } else {
                    p[0] = p[1] = p[2] = 0; // beyond the table: black
                }
                p[3] = 0;
            }
        }
    }
    return true;
}

} // namespace xwdtool
