// PNG's five row filters and the choice among them: a row equal to the
// one above is filtered by up (all zeros); otherwise the filter whose
// residues, read as signed bytes, have the least sum of magnitudes, over a
// sample of the row (every SAMPLE_STEP-th byte), which costs a fraction of
// filtering the row five times and chooses the same filter almost always
// (docs/performance.md has the figures).
#pragma once

#include <cstddef>
#include <cstdint>

namespace xwdtool {

enum PngFilter : uint8_t { FILTER_NONE = 0, FILTER_SUB = 1, FILTER_UP = 2, FILTER_AVERAGE = 3, FILTER_PAETH = 4 };

const size_t PNG_FILTER_SAMPLE_STEP = 4;

// The filter for `row` of `bytes` bytes below `above` (null for the first
// row, which has zeros above it); `bpp` bytes make a pixel (1 for samples
// of less than 8 bits).
PngFilter choosePngFilter(const uint8_t *row, const uint8_t *above, size_t bytes, unsigned bpp,
                          size_t step = PNG_FILTER_SAMPLE_STEP);

// None or up, whichever leaves the smaller sum over every fourth byte (the
// tool's choice before the five filters, kept for measurements).
PngFilter chooseNoneOrUp(const uint8_t *row, const uint8_t *above, size_t bytes);

// Writes `row` filtered by `filter` to `out` (`bytes` bytes, not the
// filter's byte).
void applyPngFilter(PngFilter filter, const uint8_t *row, const uint8_t *above, size_t bytes, unsigned bpp,
                    uint8_t *out);

} // namespace xwdtool
