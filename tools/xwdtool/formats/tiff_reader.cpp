// TIFF input through libtiff: the first directory (page), in strips or
// tiles, through libtiff's RGBA reading (every photometric interpretation,
// depth and planar layout it converts), a strip or a tile at a time into
// the bitmap.
#include "formats/format_readers.h"

#include <algorithm>
#include <vector>

#include "formats/tiff_codec.h"

namespace xwdtool {

namespace {

// The least compressed bytes of `raw` bytes of samples under each
// compression the tool reads; 0 for one it does not.
uint64_t leastCompressedBytes(uint16_t compression, uint64_t raw, uint32_t rows)
{
    switch (compression) {
    case COMPRESSION_NONE:
        return raw;
    case COMPRESSION_PACKBITS: // a code byte and one to repeat give 128 at most
        return (raw + 127u) / 128u * 2u;
    case COMPRESSION_LZW: // a code of 9 bits or more gives a string of 4,096 at most
        return ((raw + 4095u) / 4096u * 9u + 7u) / 8u;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return (raw + 1031u) / 1032u;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4: // a row of a code of a bit at least
        return (rows + 7u) / 8u;
    default:
        return 0;
    }
}

std::string compressionName(uint16_t compression)
{
    switch (compression) {
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG:
        return " (JPEG)";
    case COMPRESSION_LZMA:
        return " (LZMA)";
    case COMPRESSION_ZSTD:
        return " (Zstandard)";
    case COMPRESSION_WEBP:
        return " (WebP)";
    case COMPRESSION_JBIG:
        return " (JBIG)";
    case COMPRESSION_LERC:
        return " (LERC)";
    default:
        return "";
    }
}

struct TiffFile {
    std::FILE *file = nullptr;
    TIFF *tif = nullptr;
    ~TiffFile()
    {
        if (tif != nullptr)
            TIFFClose(tif);
        if (file != nullptr)
            std::fclose(file);
    }
};

// One pixel of libtiff's RGBA raster to blue, green, red, 0.
inline void putPixel(uint8_t *out, uint32_t abgr)
{
    out[0] = (uint8_t)TIFFGetB(abgr);
    out[1] = (uint8_t)TIFFGetG(abgr);
    out[2] = (uint8_t)TIFFGetR(abgr);
    out[3] = 0;
}

} // namespace

bool readTiffPicture(const std::string &path, RowOrder order, Picture &bitmap, std::string &remark,
                     std::string &error)
{
    TiffFile t;
    TiffMessages messages;
    t.file = std::fopen(path.c_str(), "rb");
    if (t.file == nullptr) {
        error = "cannot open the file";
        return false;
    }
    t.tif = openTiffForReading(t.file, path.c_str(), messages);
    auto damaged = [&messages](const char *what) {
        return cannotDecode(std::string(what) + (messages.error.empty() ? "" : " (" + messages.error + ")"));
    };
    if (t.tif == nullptr) {
        error = damaged("the TIFF file is damaged");
        return false;
    }
    TIFF *tif = t.tif;
    uint32_t width = 0, height = 0;
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) {
        error = cannotDecode("the TIFF directory gives an empty or impossible size (" + std::to_string(width) + " x " +
                             std::to_string(height) + ")");
        return false;
    }
    const bool tiled = TIFFIsTiled(tif) != 0;
    uint16_t planar = PLANARCONFIG_CONTIG, channels = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &channels);
    const uint64_t raw = tiled ? (uint64_t)TIFFTileSize64(tif) * TIFFNumberOfTiles(tif)
                               : (uint64_t)TIFFScanlineSize64(tif) * height *
                                     (planar == PLANARCONFIG_SEPARATE ? channels : 1u);
    const uint64_t least = leastCompressedBytes(compression, raw, height);
    if (least == 0) {
        error = cannotDecode("a TIFF of compression " + std::to_string(compression) + compressionName(compression) +
                             ", which this tool does not read");
        return false;
    }
    if (!holdsPicture(path, width, height, least, error))
        return false;
    char refusal[1024] = {};
    if (!TIFFRGBAImageOK(tif, refusal)) {
        error = cannotDecode(std::string("a TIFF this tool does not read (") + refusal + ")");
        return false;
    }
    if (!bitmap.allocate((int32_t)width, (int32_t)height, order)) {
        error = "image too large to hold in memory";
        return false;
    }
    // libtiff's rasters have their origin at the bottom left: the last row
    // of a strip or tile comes first.
    if (tiled) {
        uint32_t tileWidth = 0, tileHeight = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
        std::vector<uint32_t> raster((size_t)tileWidth * tileHeight);
        for (uint32_t ty = 0; ty < height; ty += tileHeight)
            for (uint32_t tx = 0; tx < width; tx += tileWidth) {
                if (!TIFFReadRGBATileExt(tif, tx, ty, raster.data(), 1)) {
                    error = damaged("the TIFF data is damaged");
                    return false;
                }
                const uint32_t columns = std::min(tileWidth, width - tx), rows = std::min(tileHeight, height - ty);
                for (uint32_t r = 0; r < rows; r++) {
                    const uint32_t *in = raster.data() + (size_t)(tileHeight - 1u - r) * tileWidth;
                    uint8_t *out = bitmap.pictureRow(ty + r) + (size_t)tx * 4u;
                    for (uint32_t x = 0; x < columns; x++)
                        putPixel(out + (size_t)x * 4u, in[x]);
                }
            }
    } else {
        uint32_t rowsPerStrip = height;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        rowsPerStrip = std::max(1u, std::min(rowsPerStrip, height));
        std::vector<uint32_t> raster((size_t)width * rowsPerStrip);
        for (uint32_t y = 0; y < height; y += rowsPerStrip) {
            if (!TIFFReadRGBAStripExt(tif, y, raster.data(), 1)) {
                error = damaged("the TIFF data is damaged");
                return false;
            }
            const uint32_t rows = std::min(rowsPerStrip, height - y);
            for (uint32_t r = 0; r < rows; r++) {
                const uint32_t *in = raster.data() + (size_t)(rows - 1u - r) * width;
                uint8_t *out = bitmap.pictureRow(y + r);
                for (uint32_t x = 0; x < width; x++)
                    putPixel(out + (size_t)x * 4u, in[x]);
            }
        }
    }
    // A file of several pages: the first is the picture.
    const tdir_t pages = TIFFNumberOfDirectories(tif);
    if (pages > 1)
        remark = "a TIFF file of " + std::to_string(pages) + " pages: the first is converted";
    return true;
}

} // namespace xwdtool
