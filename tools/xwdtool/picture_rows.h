// Rows of a picture on their way to a writer, in the layout the module
// delivers them: 1 to 8 bits per pixel, indices packed from the most
// significant bit into the colours of a palette, or 32-bit pixels of blue,
// green, red, 0 (other depths, from X10 dumps of more than 8 planes, are
// grey levels). Writers take them one row at a time, top row first, so that
// no picture needs to be held whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "delivered_row.h"
#include "output_file.h"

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
    // The colours the rows hold, as 0xRRGGBB, when a first pass over them
    // found at most 256: palette rows list them in the order of their
    // first index, 32-bit rows in increasing order. Writers that can store
    // fewer colours in fewer bits use them.
    bool coloursKnown = false;
    std::vector<uint32_t> colours;
    // Bytes of one row as handed over (whole 32-bit words).
    uint32_t rowBytes() const { return (uint32_t)deliveredRowBytes((int32_t)width, layout.bits); }
    // Palette rows of black and white only (a bitmap).
    bool blackAndWhite() const;
    // Every colour of the palette is a grey (red, green and blue equal).
    bool allGrey() const;
};

// The format of `width` x `height` rows of `layout`: its class from the palette.
RowFormat rowFormatOf(uint32_t width, uint32_t height, const DeliveredRowLayout &layout);

// Gathers the distinct colours of delivered rows, up to 256.
class RowColours {
public:
    explicit RowColours(const DeliveredRowLayout &layout) : layout_(layout) {}
    // Adds the colours of one row of `width` pixels; false once there are
    // more than 256.
    bool add(const uint8_t *row, uint32_t width);
    // The colours found (palette rows: in the order of their indices;
    // 32-bit rows: increasing).
    std::vector<uint32_t> colours() const;

private:
    DeliveredRowLayout layout_;
    bool usedIndex_[256] = {};
    std::vector<uint32_t> seen_; // 32-bit rows, kept sorted
    uint32_t last_ = 0xFFFFFFFFu;
};

// A writer of one kind of picture file into an OutputFile.
class RowWriter {
public:
    virtual ~RowWriter() = default;
    // Before the first row: writes what comes before the pixels. False when
    // the picture cannot be stored (with error()).
    virtual bool begin(const RowFormat &format, OutputFile &out) = 0;
    // One row, top row first, as RowFormat describes it.
    virtual bool row(const uint8_t *pixels) = 0;
    // After the last row: what comes after the pixels.
    virtual bool end() = 0;
    // True when a row costs about what copying it would (one pass through
    // it): rows then go to the writer on the thread that decodes them.
    virtual bool rowsAreCheap() const { return false; }
    // Why begin, row or end failed when the output did not.
    const std::string &error() const { return error_; }

protected:
    std::string error_;
};

} // namespace xwdtool
