#include "commands/picture_to_rows.h"

#include <algorithm>
#include <vector>

#include "picture/colour_census.h"

namespace xwdtool {

namespace {

// The rows of a picture in memory in the layout the writers take: a
// bitmap of black and white as 1-bit rows, grey pictures as 8-bit rows of
// the grey ramp, 256 colours or fewer as 8-bit rows of their palette, and
// the rest as 32-bit rows. The colours are counted once, for the layout
// and for the writer.
class BitmapRows {
public:
    explicit BitmapRows(const SourceImage &image) : image_(image)
    {
        layout_.bits = 32;
        coloursKnown_ = countPictureColours(image.bitmap, 256, all_, counts_);
        if (!coloursKnown_)
            return; // more than 256: not grey either
        if (std::all_of(all_.begin(), all_.end(), isGreyColour)) {
            const bool twoLevels = all_.size() <= 2 && std::all_of(all_.begin(), all_.end(), [](uint32_t c) {
                                       return c == 0 || c == 0xFFFFFFu;
                                   });
            layout_.bits = twoLevels ? 1 : 8;
            for (uint32_t i = 0; i < 256; i++) {
                uint8_t v = (uint8_t)(twoLevels ? (i ? 255 : 0) : i);
                layout_.rgb[i * 3] = layout_.rgb[i * 3 + 1] = layout_.rgb[i * 3 + 2] = v;
            }
        } else {
            colours_ = all_;
            layout_.bits = 8;
            for (uint32_t i = 0; i < colours_.size(); i++) {
                layout_.rgb[i * 3 + 0] = (uint8_t)(colours_[i] >> 16);
                layout_.rgb[i * 3 + 1] = (uint8_t)(colours_[i] >> 8);
                layout_.rgb[i * 3 + 2] = (uint8_t)colours_[i];
            }
        }
        row_.assign((size_t)deliveredRowBytes(image.bitmap.width(), layout_.bits) + 4u, 0);
    }
    // The rows' format: with their colours and how often each is used,
    // when 256 or fewer.
    RowFormat format() const
    {
        RowFormat f = rowFormatOf((uint32_t)image_.bitmap.width(), (uint32_t)image_.bitmap.height(), layout_);
        f.coloursKnown = coloursKnown_;
        f.colours = all_;
        if (coloursKnown_)
            f.colourCounts = counts_;
        return f;
    }
    const uint8_t *row(uint32_t y)
    {
        const uint8_t *in = image_.bitmap.pictureRow(y);
        if (layout_.bits == 32)
            return in;
        const uint32_t width = (uint32_t)image_.bitmap.width();
        std::fill(row_.begin(), row_.end(), 0);
        for (uint32_t x = 0; x < width; x++) {
            const uint32_t c = pixelColour(in, x);
            if (layout_.bits == 1) {
                if (c != 0)
                    row_[x >> 3] = (uint8_t)(row_[x >> 3] | (0x80u >> (x & 7u)));
            } else if (colours_.empty()) {
                row_[x] = (uint8_t)c; // grey: any channel
            } else {
                row_[x] = (uint8_t)(std::lower_bound(colours_.begin(), colours_.end(), c) - colours_.begin());
            }
        }
        return row_.data();
    }

private:
    const SourceImage &image_;
    DeliveredRowLayout layout_;
    std::vector<uint32_t> colours_; // the palette of 8-bit rows
    bool coloursKnown_ = false;
    std::vector<uint32_t> all_;   // every colour, when 256 or fewer
    std::vector<uint64_t> counts_; // the pixels of each of all_
    std::vector<uint8_t> row_;
};

} // namespace

bool writeImage(const SourceImage &image, Destination &dest, RowWriter &writer, const GeometryPlan &geometry,
                ProgressBar &progress, std::string &error)
{
    if (!dest.open()) {
        error = dest.cannotWrite();
        return false;
    }
    BitmapRows rows(image);
    const RowFormat format = rows.format();
    RowReshaper reshaper(geometry, format.layout);
    RowFormat shaped = rowFormatOf(geometry.width, geometry.height, reshaper.outputLayout());
    if (!geometry.scaled) {
        shaped.coloursKnown = format.coloursKnown;
        shaped.colours = format.colours;
        shaped.colourCounts = format.colourCounts;
    }
    bool ok = writer.begin(shaped, dest.file());
    for (uint32_t y = 0; ok && y < format.height; y++) {
        ok = reshaper.push(rows.row(y), [&writer](const uint8_t *r) { return writer.row(r); });
        progress.rowsWritten(1);
    }
    ok = ok && writer.end() && dest.finish();
    if (!ok)
        error = dest.file().failed() || writer.error().empty() ? dest.cannotWrite() : dest.name() + ": " + writer.error();
    return ok;
}

} // namespace xwdtool
