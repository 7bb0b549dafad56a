#include "formats/png_deflate.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include <libdeflate.h>
#include <zlib.h>

#include "io/background_blocks.h"
#include "picture/obtained.h"

namespace xwdtool {

namespace {

// log2(x) for x >= 1 in 256ths of a bit, in integers (the same in every
// build): the whole part from the highest bit, the fraction by squaring.
uint32_t log2In256ths(uint32_t x)
{
    uint32_t whole = 0;
    while ((x >> whole) > 1u)
        whole++;
    uint64_t m = (uint64_t)x << (31u - whole); // in [2^31, 2^32): 1.0 to 2.0
    uint32_t fraction = 0;
    for (int bit = 7; bit >= 0; bit--) {
        m = (m * m) >> 31;
        if (m >= (1ull << 32)) {
            m >>= 1;
            fraction |= 1u << bit;
        }
    }
    return (whole << 8) | fraction;
}

// The bits `n` bytes carry by the frequencies of their values alone (their
// order-0 entropy, times n), in 256ths of a bit.
uint64_t entropyIn256ths(const uint8_t *bytes, size_t n)
{
    if (n == 0)
        return 0;
    uint32_t counts[256] = {};
    for (size_t i = 0; i < n; i++)
        counts[bytes[i]]++;
    uint64_t sum = 0; // of count * log2(count)
    for (uint32_t c : counts)
        if (c != 0)
            sum += (uint64_t)c * log2In256ths(c);
    return (uint64_t)n * log2In256ths((uint32_t)n) - sum;
}

} // namespace

// One strip: its dictionary (the 32 KiB before it), its bytes, what they
// became, and the thread that compresses it (none with one thread).
struct StripDeflater::Strip {
    std::vector<uint8_t> dictionary;
    size_t dictionaryBytes = 0;
    std::vector<uint8_t> input;
    size_t inputBytes = 0;
    // Not zeroed: only the pages deflate writes become resident.
    std::unique_ptr<uint8_t[]> output;
    size_t outputRoom = 0, outputBytes = 0;
    uint32_t adler = 1;
    bool last = false;
    bool pending = false; // handed over and not yet emitted
    z_stream zs;
    bool zsReady = false;
    int level = 6;
    DeflateSettings::Engine engine = DeflateSettings::Engine::Zlib;
    // libdeflate: its compressor, and an inflater that walks the blocks
    // it wrote (into `scratch`) to find the last one.
    libdeflate_compressor *packer = nullptr;
    // libdeflate: whether dense strips are coded by zlib (in `zs` and
    // `huffman`); zlib's Huffman codes alone for a photograph's strips,
    // and what they became.
    bool denseByZlib = false;
    z_stream huffman;
    bool huffmanReady = false;
    std::unique_ptr<uint8_t[]> huffmanOutput;
    size_t huffmanRoom = 0;
    z_stream walker;
    bool walkerReady = false;
    std::unique_ptr<uint8_t[]> scratch;
    static constexpr size_t SCRATCH_BYTES = 65536;
    BackgroundBlocks worker;

    Strip()
    {
        std::memset(&zs, 0, sizeof zs);
        std::memset(&walker, 0, sizeof walker);
        std::memset(&huffman, 0, sizeof huffman);
    }
    ~Strip()
    {
        worker.stop();
        if (zsReady)
            deflateEnd(&zs);
        if (walkerReady)
            inflateEnd(&walker);
        if (packer != nullptr)
            libdeflate_free_compressor(packer);
        if (huffmanReady)
            deflateEnd(&huffman);
    }

    // Makes the complete deflate stream libdeflate wrote (`bytes` of
    // `output`) continuable: clears the final flag of its last block and
    // ends it as zlib's sync flush does, with an empty stored block, so
    // that the next strip starts on a byte boundary. zlib's inflater,
    // stopping at each block's end (Z_BLOCK), tells where the last block
    // begins and where it ends, to the bit. False when the stream does not
    // read back.
    bool continuable(size_t bytes)
    {
        if (inflateReset(&walker) != Z_OK)
            return false;
        walker.next_in = output.get();
        walker.avail_in = (uInt)bytes;
        uint64_t lastHeader = 0, end = 0;
        for (;;) {
            walker.next_out = scratch.get();
            walker.avail_out = (uInt)SCRATCH_BYTES;
            const int r = inflate(&walker, Z_BLOCK);
            if (r != Z_OK && !(r == Z_BUF_ERROR && walker.avail_out == 0))
                return false; // a stream that ends early, or no stream
            if ((walker.data_type & 128) != 0) {
                // At a block's end: the bit after it, where the next
                // block's header begins.
                const uint64_t at = (uint64_t)(walker.next_in - output.get()) * 8u - (unsigned)(walker.data_type & 7);
                if ((walker.data_type & 64) != 0) {
                    end = at;
                    break;
                }
                lastHeader = at;
            }
        }
        output[lastHeader >> 3] = (uint8_t)(output[lastHeader >> 3] & ~(1u << (lastHeader & 7u)));
        size_t n = (size_t)(end >> 3);
        const unsigned used = (unsigned)(end & 7u);
        if (used != 0) {
            output[n] = (uint8_t)(output[n] & ((1u << used) - 1u)); // the padding after the block, zero
            n++;
        }
        // The stored block's three header bits (zero: not final, stored)
        // fit after the last bits of the byte or spill into a byte of
        // their own; then its empty length and that length's complement.
        if (used == 0 || used > 5)
            output[n++] = 0;
        const uint8_t marker[4] = {0x00, 0x00, 0xFF, 0xFF};
        std::memcpy(output.get() + n, marker, 4);
        outputBytes = n + 4;
        return true;
    }

    // 0, or 1 when libdeflate or zlib failed.
    int compressWhole()
    {
        const uint64_t bits = denseByZlib ? entropyIn256ths(input.data(), inputBytes) : 0;
        auto atLeast = [this, bits](uint32_t each256ths) { return bits >= (uint64_t)inputBytes * each256ths; };
        if (denseByZlib && atLeast(DeflateSettings::DENSE_BITS) && !atLeast(DeflateSettings::PHOTO_BITS))
            return deflateWithZlib();
        const size_t bound = libdeflate_deflate_compress_bound(packer, inputBytes) + 16u;
        makeRoom(bound);
        const size_t n = libdeflate_deflate_compress(packer, input.data(), inputBytes, output.get(), bound);
        if (n == 0)
            return 1;
        if (last)
            outputBytes = n;
        else if (!continuable(n))
            return 1;
        if (denseByZlib && atLeast(DeflateSettings::PHOTO_BITS) && !atLeast(DeflateSettings::NOISE_BITS)) {
            if (deflateReset(&huffman) != Z_OK)
                return 1;
            const size_t room = deflateBound(&huffman, (uLong)inputBytes) + 64u;
            if (huffmanRoom < room) {
                huffmanOutput.reset(new uint8_t[room]);
                huffmanRoom = room;
            }
            huffman.next_in = input.data();
            huffman.avail_in = (uInt)inputBytes;
            huffman.next_out = huffmanOutput.get();
            huffman.avail_out = (uInt)huffmanRoom;
            const int r = deflate(&huffman, last ? Z_FINISH : Z_SYNC_FLUSH);
            if (r == Z_STREAM_ERROR || huffman.avail_in != 0 || (last && r != Z_STREAM_END))
                return 1;
            const size_t m = huffmanRoom - huffman.avail_out;
            if (m < outputBytes) {
                std::swap(output, huffmanOutput);
                std::swap(outputRoom, huffmanRoom);
                outputBytes = m;
            }
        }
        if (outputBytes >= storedBytes(inputBytes))
            store();
        return 0;
    }

    // Bytes of `n` input bytes as stored blocks of at most 65535 bytes
    // (an empty last strip is one empty block).
    static size_t storedBytes(size_t n) { return n + 5u * std::max<size_t>(1, (n + 65534u) / 65535u); }

    void makeRoom(size_t need)
    {
        if (outputRoom < need) {
            output.reset(new uint8_t[need]);
            outputRoom = need;
        }
    }

    void store()
    {
        makeRoom(storedBytes(inputBytes));
        uint8_t *o = output.get();
        size_t at = 0;
        do {
            const size_t n = std::min<size_t>(65535u, inputBytes - at);
            const bool final = last && at + n == inputBytes;
            // Each strip begins on a byte boundary: the block header's
            // three bits and the padding up to the byte are one byte.
            *o++ = final ? 1 : 0;
            *o++ = (uint8_t)n;
            *o++ = (uint8_t)(n >> 8);
            *o++ = (uint8_t)~n;
            *o++ = (uint8_t)(~n >> 8);
            std::memcpy(o, input.data() + at, n);
            o += n;
            at += n;
        } while (at < inputBytes);
        outputBytes = (size_t)(o - output.get());
    }

    // 0, or 1 when zlib failed.
    int compress()
    {
        adler = (uint32_t)adler32(1L, input.data(), (uInt)inputBytes);
        if (level == 0) {
            store();
            return 0;
        }
        if (engine == DeflateSettings::Engine::Libdeflate)
            return compressWhole();
        return deflateWithZlib();
    }

    // zlib's deflate of the strip with its dictionary: 0, or 1 when zlib
    // failed.
    int deflateWithZlib()
    {
        if (deflateReset(&zs) != Z_OK)
            return 1;
        if (dictionaryBytes != 0 && deflateSetDictionary(&zs, dictionary.data(), (uInt)dictionaryBytes) != Z_OK)
            return 1;
        makeRoom(deflateBound(&zs, (uLong)inputBytes) + 64u);
        zs.next_in = input.data();
        zs.avail_in = (uInt)inputBytes;
        zs.next_out = output.get();
        zs.avail_out = (uInt)outputRoom;
        const int r = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
        if (r == Z_STREAM_ERROR || zs.avail_in != 0 || (last && r != Z_STREAM_END))
            return 1;
        outputBytes = outputRoom - zs.avail_out;
        if (outputBytes >= storedBytes(inputBytes))
            store(); // deflate did not shrink it (noise)
        return 0;
    }

    static int work(void *context, const uint8_t *, size_t)
    {
        try {
            return ((Strip *)context)->compress();
        } catch (...) {
            return 1; // no memory for the output
        }
    }
};

StripDeflater::StripDeflater(const DeflateSettings &settings, unsigned threads, Emit emit, uint64_t expectedBytes,
                             size_t stripBytes)
    : settings_(settings), threads_(threads < 1 ? 1 : threads), stripBytes_(std::max(stripBytes, WINDOW_BYTES)),
      emit_(std::move(emit))
{
    if (expectedBytes != 0) {
        const uint64_t strips = (expectedBytes + stripBytes_ - 1u) / stripBytes_;
        if (strips < threads_)
            threads_ = (unsigned)strips;
    }
}

StripDeflater::~StripDeflater() = default;

bool StripDeflater::start()
{
    for (unsigned i = 0; i < threads_; i++) {
        std::unique_ptr<Strip> s;
        if (!obtained([&] {
                s.reset(new Strip);
                s->input.resize(stripBytes_);
                s->dictionary.resize(WINDOW_BYTES);
            }))
            return false;
        s->level = settings_.level;
        s->engine = settings_.engine;
        if (settings_.level != 0 && settings_.engine == DeflateSettings::Engine::Libdeflate) {
            s->packer = libdeflate_alloc_compressor(std::min(settings_.level, 12));
            if (s->packer == nullptr || inflateInit2(&s->walker, -15) != Z_OK)
                return false;
            s->walkerReady = true;
            if (settings_.denseByZlib) {
                if (deflateInit2(&s->huffman, 1, Z_DEFLATED, -15, 9, Z_HUFFMAN_ONLY) != Z_OK)
                    return false;
                s->huffmanReady = true;
                if (deflateInit2(&s->zs, DeflateSettings::DENSE_ZLIB_LEVEL, Z_DEFLATED, -15, 9, Z_FILTERED) != Z_OK)
                    return false;
                s->zsReady = true;
                s->denseByZlib = true;
            }
            if (!obtained([&] { s->scratch.reset(new uint8_t[Strip::SCRATCH_BYTES]); }))
                return false;
        } else if (settings_.level != 0) {
            // Raw deflate: the zlib header and sum are written here.
            if (deflateInit2(&s->zs, settings_.level, Z_DEFLATED, -15, settings_.memLevel, settings_.strategy) != Z_OK)
                return false;
            s->zsReady = true;
        }
        if (threads_ > 1 && !s->worker.start(&Strip::work, s.get()))
            break; // fewer threads
        if (!obtained([&] { strips_.push_back(std::move(s)); }))
            return false;
    }
    if (strips_.empty())
        return false;
    if (strips_.size() == 1 && strips_[0]->worker.running())
        strips_[0]->worker.stop();
    // The zlib header: 32 KiB window, deflate; the level's class as zlib
    // gives it, and the check bits.
    const int level = settings_.level;
    const unsigned flags = level < 2 ? 0u : level < 6 ? 1u : level == 6 ? 2u : 3u;
    unsigned header = (0x78u << 8) | (flags << 6);
    header += 31u - header % 31u;
    const uint8_t head[2] = {(uint8_t)(header >> 8), (uint8_t)header};
    if (!emit_(head, 2))
        return failed_ = true, false;
    return true;
}

bool StripDeflater::collect(Strip &s)
{
    if (!s.pending)
        return !failed_;
    s.pending = false;
    if (s.worker.running() && s.worker.finish() != 0)
        failed_ = true;
    if (failed_)
        return false;
    adler_ = (uint32_t)adler32_combine(adler_, s.adler, (z_off_t)s.inputBytes);
    if (s.outputBytes != 0 && !emit_(s.output.get(), s.outputBytes))
        failed_ = true;
    return !failed_;
}

bool StripDeflater::handFilled()
{
    Strip &s = *strips_[filling_];
    s.pending = true;
    if (s.worker.running()) {
        s.worker.hand(s.input.data(), s.inputBytes);
    } else if (s.compress() != 0) {
        failed_ = true;
        return false;
    }
    handed_++;
    const size_t next = (filling_ + 1) % strips_.size();
    Strip &n = *strips_[next];
    // The oldest strip is written before its room is filled again.
    if (&n != &s && !collect(n))
        return false;
    // The next strip's dictionary: the window that ends this strip (a
    // strip is longer than the window, except a last one).
    const size_t keep = std::min(WINDOW_BYTES, s.inputBytes);
    std::memcpy(n.dictionary.data(), s.input.data() + s.inputBytes - keep, keep);
    n.dictionaryBytes = keep;
    if (&n == &s && !collect(s))
        return false;
    n.inputBytes = 0;
    filling_ = next;
    return true;
}

bool StripDeflater::write(const uint8_t *bytes, size_t count)
{
    while (count != 0 && !failed_) {
        Strip &s = *strips_[filling_];
        const size_t n = std::min(count, stripBytes_ - s.inputBytes);
        std::memcpy(s.input.data() + s.inputBytes, bytes, n);
        s.inputBytes += n;
        bytes += n;
        count -= n;
        if (s.inputBytes == stripBytes_ && !handFilled())
            return false;
    }
    return !failed_;
}

bool StripDeflater::finish()
{
    if (failed_)
        return false;
    Strip &s = *strips_[filling_];
    s.last = true;
    s.pending = true;
    if (s.worker.running())
        s.worker.hand(s.input.data(), s.inputBytes);
    else if (s.compress() != 0)
        return failed_ = true, false;
    // Every strip in the order it was filled: the oldest follows this one.
    for (size_t i = 1; i <= strips_.size(); i++)
        if (!collect(*strips_[(filling_ + i) % strips_.size()]))
            return false;
    const uint8_t sum[4] = {(uint8_t)(adler_ >> 24), (uint8_t)(adler_ >> 16), (uint8_t)(adler_ >> 8), (uint8_t)adler_};
    if (!emit_(sum, 4))
        failed_ = true;
    return !failed_;
}

} // namespace xwdtool
