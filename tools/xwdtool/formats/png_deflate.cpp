#include "formats/png_deflate.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include <zlib.h>

#include "io/background_blocks.h"
#include "picture/obtained.h"

namespace xwdtool {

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
    BackgroundBlocks worker;

    Strip() { std::memset(&zs, 0, sizeof zs); }
    ~Strip()
    {
        worker.stop();
        if (zsReady)
            deflateEnd(&zs);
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
        if (settings_.level != 0) {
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
