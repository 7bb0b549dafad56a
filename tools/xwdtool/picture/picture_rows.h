// Rows of a picture on their way to a writer, in the layout the module
// delivers them: 1 to 8 bits per pixel, indices packed from the most
// significant bit into the colours of a palette, or 32-bit pixels of blue,
// green, red, 0 (other depths, from X10 dumps of more than 8 planes, are
// grey levels). Writers take them one row at a time, top row first, so that
// no picture needs to be held whole (formats/row_writer.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture/delivered_row.h"

namespace xwdtool {

// What the rows hold, and so how a writer that can choose stores them.
enum class PictureClass {
    Grey,    // palette rows whose palette is the grey ramp of their depth (0 black ... all ones white)
    Indexed, // palette rows with another palette
    Colour,  // 32-bit (or deeper) rows
};

struct RowFormat {
    uint32_t width = 0;
    uint32_t height = 0;
    DeliveredRowLayout layout; // bits per pixel and, up to 8 bits, the colour of every index
    PictureClass kind = PictureClass::Colour;
    // The colours the rows hold, as 0xRRGGBB, when they were counted
    // before the first row (RowColours) and are at most 256: palette rows list them in the order of their
    // first index, 32-bit rows in increasing order. Writers that can store
    // fewer colours in fewer bits use them.
    bool coloursKnown = false;
    std::vector<uint32_t> colours;
    // How many pixels have each of `colours`, when counted (else empty):
    // a PNG palette puts the most frequent first.
    std::vector<uint64_t> colourCounts;
    // The window the picture shows, for outputs that keep it (PNG text):
    // its name's bytes as stored and its geometry. Empty when unknown.
    std::string title;
    std::string windowGeometry; // "WIDTHxHEIGHT+X+Y border B"
    // Bytes of one row as handed over (whole 32-bit words).
    uint32_t rowBytes() const { return (uint32_t)deliveredRowBytes((int32_t)width, layout.bits); }
    // Palette rows of black and white only (a bitmap).
    bool blackAndWhite() const;
    // Every colour of the palette is a grey (isGreyColour).
    bool allGrey() const;
};

// A colour 0xRRGGBB whose red, green and blue are equal: the one test of
// a grey, wherever the tool decides whether a picture or palette is grey.
inline bool isGreyColour(uint32_t c)
{
    return ((c >> 16) & 0xFFu) == (c & 0xFFu) && ((c >> 8) & 0xFFu) == (c & 0xFFu);
}

// The format of `width` x `height` rows of `layout`: its class from the palette.
RowFormat rowFormatOf(uint32_t width, uint32_t height, const DeliveredRowLayout &layout);

// At most 256 colours (0xRRGGBB) and a number for each, in an
// open-addressed table of 1024 slots: a look-up is a multiply and, mostly,
// one compare.
class ColourTable {
public:
    static const uint32_t SLOTS = 1024;
    ColourTable()
    {
        for (uint32_t &c : colour_)
            c = EMPTY;
    }
    // The slot of `c`: its own, or the empty one it would take.
    uint32_t slotOf(uint32_t c) const
    {
        uint32_t s = (c * 2654435761u) >> 22;
        while (colour_[s] != EMPTY && colour_[s] != c)
            s = (s + 1u) & (SLOTS - 1u);
        return s;
    }
    bool used(uint32_t slot) const { return colour_[slot] != EMPTY; }
    uint32_t colour(uint32_t slot) const { return colour_[slot]; }
    uint64_t &value(uint32_t slot) { return value_[slot]; }
    uint64_t value(uint32_t slot) const { return value_[slot]; }
    // Takes `c` into its empty slot; false when 256 colours are held.
    bool add(uint32_t slot, uint32_t c, uint64_t v)
    {
        if (count_ == 256)
            return false;
        colour_[slot] = c;
        value_[slot] = v;
        count_++;
        return true;
    }
    uint32_t count() const { return count_; }

private:
    static const uint32_t EMPTY = 0xFFFFFFFFu; // no colour of 24 bits
    uint32_t colour_[SLOTS];
    uint64_t value_[SLOTS] = {};
    uint32_t count_ = 0;
};

// Gathers the distinct colours of delivered rows and the pixels of each,
// up to 256: the one count of colours of the tool, for rows streamed from
// the module and for pictures in memory (colour_census.h).
class RowColours {
public:
    // Palette rows hold at most 256 indices; 32-bit rows are counted up to
    // `limit` colours (1 to 256).
    explicit RowColours(const DeliveredRowLayout &layout, uint32_t limit = 256) : layout_(layout), limit_(limit) {}
    // Adds the colours of one row of `width` pixels; false once there are
    // more than the limit. With `indices` (32-bit rows only) each pixel's
    // index among the colours in the order they were found is written
    // there too, a byte a pixel (foundColour gives the colour back).
    bool add(const uint8_t *row, uint32_t width, uint8_t *indices = nullptr);
    // 0xRRGGBB of the colour found `index`-th in 32-bit rows.
    uint32_t foundColour(uint8_t index) const { return found_[index]; }
    // The colours found (palette rows: in the order of their indices;
    // 32-bit rows: increasing).
    std::vector<uint32_t> colours() const;
    // The pixels of each of colours(), in its order.
    std::vector<uint64_t> counts() const;

private:
    DeliveredRowLayout layout_;
    uint32_t limit_;
    uint64_t indexCount_[256] = {};
    ColourTable seen_; // 32-bit rows: each colour's pixels
    uint8_t foundIndex_[ColourTable::SLOTS] = {}; // 32-bit rows: each slot's colour's place in found_
    uint32_t found_[256] = {};                    // 32-bit rows: the colours in the order found
};

} // namespace xwdtool
