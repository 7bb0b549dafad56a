// PNG output, the same bytes in both tools. Palette rows are stored as an
// indexed PNG of the colours they use (grey rows of the grey ramp as a
// greyscale PNG), the most frequent colour first, at the least depth PNG
// has for them (1, 2, 4, 8 bits); deeper rows as 8-bit RGB, or indexed or
// grey when they were counted and are 256 colours or fewer.
//
// Rows are written as they arrive: each is filtered (png_filter.h) and
// compressed by libdeflate in fixed strips on several threads
// (png_deflate.h), and the
// stream goes out in IDAT chunks of 256 KiB. What is held is a few
// rows and, for each thread, one strip and its compressed form, whatever
// the picture's size.
#pragma once

#include "formats/row_writer.h"
#include "formats/png_deflate.h"
#include "formats/png_filter.h"

#include <memory>
#include <vector>

namespace xwdtool {

// Levels: 0 stores, 1 is fastest, 9 smallest; 1 to 8 are libdeflate's
// levels of the same number, 9 its near-optimal parse (its 12).
const int PNG_LEVEL_MIN = 0;
const int PNG_LEVEL_MAX = 9;
// The default, chosen by measurement on screen dumps (bench/png_screens.py,
// docs/performance.md).
const int PNG_LEVEL_DEFAULT = 7;

// The encoder's choices, each fixed by measurement (bench/png_choices.cpp
// varies them; docs/performance.md has its figures). The tool uses the
// defaults.
struct PngTuning {
    enum class Filters {
        Chosen,   // up for a row equal to the one above, else the least sum over a sample (png_filter.h)
        Every,    // the same sum over every byte
        NoneOrUp, // none or up, whichever has the smaller sum
        Fixed,    // `fixedFilter` for every row
    } filters = Filters::Chosen;
    PngFilter fixedFilter = FILTER_NONE;
    size_t sampleStep = PNG_FILTER_SAMPLE_STEP;
    bool filterIndexed = false;  // filters for palette indices too
    bool byFrequency = true;     // palette order: most frequent first, else by colour
    size_t stripBytes = StripDeflater::STRIP_BYTES;
    size_t idatBytes = 256u * 1024u; // compressed bytes in each IDAT chunk but the last
    int memLevel = 9;
    int strategy = -1; // zlib's, or -1: Z_FILTERED for filtered rows, else the default
    // Filter trials for filtered rows: rows held a band at a time (about a
    // strip's bytes), filtered by each way (the chosen filter of each row,
    // sub, up, Paeth for every row), and the way whose first `probeBytes`
    // libdeflate's `probeLevel` deflates smallest is kept. probeLevel 0:
    // no trials (each row's chosen filter); -1: the tool's, libdeflate's 1
    // from the default level on, and none below it. The sample: four runs
    // of rows from the band's quarters, `probeBytes` in all.
    int probeLevel = -1;
    size_t probeBytes = 256u * 1024u;
    // -1: the tool's; else the library and its own level for the strips.
    int engine = -1; // 0 zlib, 1 libdeflate
    int deflateLevel = -1;
};

class PngWriter : public RowWriter {
public:
    // `threads` bounds the threads that compress.
    PngWriter(int level, unsigned threads, const PngTuning &tuning = PngTuning());
    ~PngWriter() override;
    bool begin(const RowFormat &format, OutputFile &out) override;
    bool row(const uint8_t *pixels) override;
    bool end() override;

    struct Encoder;

private:
    int level_;
    unsigned threads_;
    PngTuning tuning_;
    RowFormat format_;
    OutputFile *out_ = nullptr;
    std::unique_ptr<Encoder> encoder_;
};

} // namespace xwdtool
