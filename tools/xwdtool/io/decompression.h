// Compressed dumps (a.xwd.gz, .Z, .bz2, .xz, .zst), told by their first
// bytes and not by their names, decompressed as a stream: zlib for gzip,
// libbz2, liblzma and libzstd for the others, and for compress's .Z (LZW,
// which no maintained library decodes on its own) a decoder of the tool's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace xwdtool {

enum class Compression { None, Gzip, Compress, Bzip2, Xz, Zstd };

// The compression whose signature `head` (its first `n` bytes) starts with.
Compression compressionOf(const uint8_t *head, size_t n);
// "gzip", "compress", "bzip2", "xz" or "zstd".
const char *compressionName(Compression compression);
// Whether this build decodes it.
bool compressionBuiltIn(Compression compression);

// Receives decompressed bytes; false stops the stream (enough was seen).
using DecompressedSink = std::function<bool(const uint8_t *bytes, size_t count)>;

// What a spool keeps of a decompressed stream, judged as its bytes come
// (DecompressedLimit holds a dump to what its header announces).
class DecompressionBudget {
public:
    enum class Verdict { Keep, Enough, Refuse };
    virtual ~DecompressionBudget() = default;
    // The next `count` decompressed bytes: all kept (Keep); the first
    // `kept` of them, and no more of the stream wanted (Enough); or the
    // stream passes the budget and is refused (Refuse).
    virtual Verdict take(const uint8_t *bytes, size_t count, size_t &kept) = 0;
    // Why the stream was refused, in words.
    virtual std::string refusal() const = 0;
};

// Decompresses what `read` gives (bytes into a buffer; 0 at the end, -1 on
// error) into `sink`. False with `error` in words ("the gzip data is
// damaged or cut short") unless the sink stopped it.
bool decompressStream(Compression compression, const std::function<int(uint8_t *, size_t)> &read,
                      const DecompressedSink &sink, std::string &error);

// Up to `n` decompressed bytes from the start of the compressed file at
// `path` (to tell what it holds); the count got, or -1 when it cannot be
// read or is not compressed.
int decompressedHead(const std::string &path, uint8_t *out, size_t n);

} // namespace xwdtool
