// The zlib stream of a PNG's filtered rows, compressed in fixed strips on
// several threads, as pigz does: the rows are cut into strips of
// STRIP_BYTES, each strip is deflated on its own and ended by a sync flush
// (the last one by the final block), and the strips' Adler-32 sums are
// joined with adler32_combine. zlib deflates a strip with the 32 KiB
// before it as its dictionary; libdeflate (the tool's) deflates it whole,
// with none, and the final flag of its last block is cleared. A strip
// that deflate does not shrink is stored as it is. The strips are cut by
// byte count alone, so the stream is the same whatever the number of
// threads, and it is one valid zlib stream: any inflater reads it.
//
// At most `threads` strips are held at a time (one filling, the others
// being compressed or waiting to be written, in order).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace xwdtool {

struct DeflateSettings {
    // Which library deflates the strips. libdeflate parses each strip
    // whole, with no dictionary, and its last block is made a non-final
    // one ended by a sync flush, as zlib ends one (png_deflate.cpp).
    enum class Engine { Zlib, Libdeflate } engine = Engine::Zlib;
    int level = 6;    // zlib's 0 (store) to 9; libdeflate's 0 to 12
    int memLevel = 9; // zlib's 1 to 9
    int strategy = 0; // zlib's Z_DEFAULT_STRATEGY, Z_FILTERED ...
    // libdeflate: whether a dense strip is coded by zlib. Its bytes' order-0
    // entropy tells its kind: from DENSE_BITS to PHOTO_BITS bits a byte
    // (a photograph's residues beside text and windows) it is deflated by
    // zlib at DENSE_ZLIB_LEVEL with Z_FILTERED, which keeps no match of
    // fewer than 6 bytes, and with its dictionary: libdeflate's short
    // matches cost more than they save there. From PHOTO_BITS to
    // NOISE_BITS (a photograph alone) it is also coded as zlib's Huffman
    // codes alone, the smaller kept: matches gain little there. (Beyond
    // NOISE_BITS, noise, neither gains.) Bits in 256ths.
    bool denseByZlib = false;
    static constexpr uint32_t DENSE_BITS = 3 * 256, PHOTO_BITS = 4 * 256 + 128, NOISE_BITS = 7 * 256;
    static constexpr int DENSE_ZLIB_LEVEL = 7;
};

class StripDeflater {
public:
    // Bytes of filtered rows in each strip (the last may be shorter).
    static constexpr size_t STRIP_BYTES = 1u << 20;
    // The window deflate refers back into: each strip's dictionary.
    static constexpr size_t WINDOW_BYTES = 32768;

    // `emit` takes the stream's bytes in order; false from it stops the
    // stream (write and finish then return false).
    typedef std::function<bool(const uint8_t *bytes, size_t count)> Emit;

    // `stripBytes` (at least WINDOW_BYTES) other than STRIP_BYTES serve
    // measurements; `expectedBytes` (0 when not known) spares threads
    // that would have no strip to compress.
    StripDeflater(const DeflateSettings &settings, unsigned threads, Emit emit, uint64_t expectedBytes = 0,
                  size_t stripBytes = STRIP_BYTES);
    ~StripDeflater();
    StripDeflater(const StripDeflater &) = delete;
    StripDeflater &operator=(const StripDeflater &) = delete;

    // Prepares the strips; false when memory or zlib refused.
    bool start();
    // Appends `count` bytes of filtered rows.
    bool write(const uint8_t *bytes, size_t count);
    // Compresses the last strip and emits the rest of the stream, its
    // Adler-32 sum last.
    bool finish();

    struct Strip;

private:
    bool handFilled();
    bool collect(Strip &strip);

    DeflateSettings settings_;
    unsigned threads_;
    size_t stripBytes_;
    Emit emit_;
    std::vector<std::unique_ptr<Strip>> strips_;
    size_t filling_ = 0;   // the strip being filled
    uint64_t handed_ = 0;  // strips handed to be compressed
    uint32_t adler_ = 1;   // of every byte emitted so far
    bool failed_ = false;
};

} // namespace xwdtool
