// The copy of a bitmap in the depth a save writes, as the save callbacks
// hand it to the module: a bitmap record, rows padded to 32-bit words in
// the source's storage order, and a palette block (8 bytes of the host's,
// then 256 entries of blue, green, red, 0).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "picture/picture.h"
#include "xwd/host_bitmap.h"

namespace xwdtool {

struct PreparedBitmap {
    alignas(8) uint8_t record[HOSTBMP_RECORD_BYTES] = {};
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> paletteBlock;
    uint32_t bytesPerLine = 0;
    bool quantised = false; // the colours were chosen by the quantiser
};

// Bytes before the first palette entry, and the entries a block holds.
const uint32_t PALETTE_BLOCK_HEADER_BYTES = 8;
const uint32_t PALETTE_BLOCK_ENTRIES = 256;

// Converts `source` to `targetBits` (1, 4 or 8: palette indices with an
// exact palette when the colours fit; else at 1 bit black and white, and
// for a grey picture evenly spaced greys, by error diffusion, and colours
// quantised, on up to `threads` threads; 32: blue, green, red, 0).
// `onQuantising` follows a quantisation in percent. False with `error`
// when it cannot.
bool prepareBitmap(const Picture &source, int32_t targetBits, PreparedBitmap &out, unsigned threads,
                   const std::function<void(unsigned)> &onQuantising, std::string &error);

} // namespace xwdtool
