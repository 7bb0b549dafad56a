/*
 * Tells a compression by its first bytes and turns the compressed stream into plain bytes piece by
 * piece. decompressStream turns away what this build lacks and then picks one decoder, which pulls
 * its input through `read` and pushes what it makes to `sink`; a sink that has seen enough returns
 * false to end it early. Input that ends within a gzip, bzip2, xz or zstd stream is an error,
 * while compress's format has no end mark to check. decompressedHead goes the same way for just
 * the first bytes of a file.
 */
#include "io/decompression.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include <zlib.h>
#if defined(XWDTOOL_HAVE_BZIP2)
#include <bzlib.h>
#endif
#if defined(XWDTOOL_HAVE_XZ)
#include <lzma.h>
#endif
#if defined(XWDTOOL_HAVE_ZSTD)
#include <zstd.h>
#endif

namespace xwdtool {

namespace {

// The size of the input buffers, and for LZW also the amount of output gathered before the sink is
// called.
const size_t CHUNK = 1u << 16;

using Reader = std::function<int(uint8_t *, size_t)>;

std::string damaged(Compression c) { return std::string("the ") + compressionName(c) + " data is damaged or cut short"; }

// gzip, members one after another as gzip itself writes them.
bool gunzip(const Reader &read, const DecompressedSink &sink, std::string &error)
{
    std::vector<uint8_t> in(CHUNK), out(CHUNK);
    z_stream z;
    // The zeros choose zlib's own allocator and leave avail_in at 0, so the loop begins with a
    // read.
    std::memset(&z, 0, sizeof z);
    // The added 16 makes zlib expect a gzip header and trailer, and check the trailer's CRC and
    // length.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
        error = "not enough memory to decompress it";
        return false;
    }
    struct End {
        z_stream &z;
        ~End() { inflateEnd(&z); }
    } end{z};
    // True from the start, so that empty input counts as cut short.
    bool member = true; // within a member
    for (;;) {
        if (z.avail_in == 0) {
            int n = read(in.data(), in.size());
            if (n < 0) {
                error = "cannot read it";
                return false;
            }
            if (n == 0) {
                if (member)
                    error = damaged(Compression::Gzip);
                return !member;
            }
            z.next_in = in.data();
            z.avail_in = (uInt)n;
        }
        // Begun only when there is input after the last member; resetting at once would make the
        // ordinary end of a file look like a member cut short. inflateReset leaves next_in and
        // avail_in alone, so the rest of the buffer is decoded next.
        if (!member) { // another member after the last one ended
            inflateReset(&z);
            member = true;
        }
        z.next_out = out.data();
        z.avail_out = (uInt)out.size();
        int r = inflate(&z, Z_NO_FLUSH);
        // Z_BUF_ERROR only says that no progress was possible this time; the next turn brings more
        // input or an empty output buffer.
        if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) {
            error = damaged(Compression::Gzip);
            return false;
        }
        // The last bytes of a member come together with Z_STREAM_END, so they go to the sink
        // before the end is noted.
        const size_t made = out.size() - z.avail_out;
        if (made > 0 && !sink(out.data(), made))
            return true;
        if (r == Z_STREAM_END)
            member = false;
    }
}

#if defined(XWDTOOL_HAVE_BZIP2)
bool bunzip2(const Reader &read, const DecompressedSink &sink, std::string &error)
{
    std::vector<uint8_t> in(CHUNK), out(CHUNK);
    bz_stream b;
    std::memset(&b, 0, sizeof b);
    if (BZ2_bzDecompressInit(&b, 0, 0) != BZ_OK) {
        error = "not enough memory to decompress it";
        return false;
    }
    bool within = true, anyInput = false;
    for (;;) {
        if (b.avail_in == 0) {
            int n = read(in.data(), in.size());
            if (n < 0) {
                // No guard object frees the decoder here: a return after a successful init has to
                // call BZ2_bzDecompressEnd itself.
                BZ2_bzDecompressEnd(&b);
                error = "cannot read it";
                return false;
            }
            if (n == 0) {
                BZ2_bzDecompressEnd(&b);
                if (within)
                    error = damaged(Compression::Bzip2);
                return !within;
            }
            b.next_in = reinterpret_cast<char *>(in.data());
            b.avail_in = (unsigned)n;
            anyInput = true;
        }
        if (!within) { // a stream after the last one (bzip2 of concatenated files)
            BZ2_bzDecompressEnd(&b);
            // bzlib has no reset, so the decoder is ended and set up anew, and the unread input is
            // carried across the memset. If 65536 bytes were read and the first stream took 40000,
            // `left` is 25536 and the next stream starts there.
            char *next = b.next_in;
            unsigned left = b.avail_in;
            std::memset(&b, 0, sizeof b);
            if (BZ2_bzDecompressInit(&b, 0, 0) != BZ_OK) {
                error = "not enough memory to decompress it";
                return false;
            }
            b.next_in = next;
            b.avail_in = left;
            within = true;
        }
        b.next_out = reinterpret_cast<char *>(out.data());
        b.avail_out = (unsigned)out.size();
        int r = BZ2_bzDecompress(&b);
        if (r != BZ_OK && r != BZ_STREAM_END) {
            BZ2_bzDecompressEnd(&b);
            error = damaged(Compression::Bzip2);
            return false;
        }
        const size_t made = out.size() - b.avail_out;
        if (made > 0 && !sink(out.data(), made)) {
            BZ2_bzDecompressEnd(&b);
            return true;
        }
        if (r == BZ_STREAM_END)
            within = false;
        (void)anyInput;
    }
}
#endif

#if defined(XWDTOOL_HAVE_XZ)
bool unxz(const Reader &read, const DecompressedSink &sink, std::string &error)
{
    std::vector<uint8_t> in(CHUNK), out(CHUNK);
    lzma_stream x = LZMA_STREAM_INIT;
    // UINT64_MAX sets no memory limit. With LZMA_CONCATENATED the decoder goes on to the next
    // stream by itself, and reports LZMA_STREAM_END only once it has been told LZMA_FINISH.
    if (lzma_stream_decoder(&x, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) {
        error = "not enough memory to decompress it";
        return false;
    }
    struct End {
        lzma_stream &x;
        ~End() { lzma_end(&x); }
    } end{x};
    lzma_action action = LZMA_RUN;
    for (;;) {
        // Not read again after the end was seen: from then on the decoder is called with
        // LZMA_FINISH and no input until it has given out all it holds.
        if (x.avail_in == 0 && action == LZMA_RUN) {
            int n = read(in.data(), in.size());
            if (n < 0) {
                error = "cannot read it";
                return false;
            }
            if (n == 0)
                action = LZMA_FINISH;
            x.next_in = in.data();
            x.avail_in = (size_t)n;
        }
        x.next_out = out.data();
        x.avail_out = out.size();
        lzma_ret r = lzma_code(&x, action);
        const size_t made = out.size() - x.avail_out;
        if (made > 0 && !sink(out.data(), made))
            return true;
        if (r == LZMA_STREAM_END)
            return true;
        // Input cut short ends here too: with LZMA_FINISH and nothing left to read, the decoder
        // can make no progress and returns an error code.
        if (r != LZMA_OK) {
            error = damaged(Compression::Xz);
            return false;
        }
    }
}
#endif

#if defined(XWDTOOL_HAVE_ZSTD)
bool unzstd(const Reader &read, const DecompressedSink &sink, std::string &error)
{
    std::vector<uint8_t> in(CHUNK), out(ZSTD_DStreamOutSize());
    ZSTD_DCtx *d = ZSTD_createDCtx();
    if (d == nullptr) {
        error = "not enough memory to decompress it";
        return false;
    }
    struct End {
        ZSTD_DCtx *d;
        ~End() { ZSTD_freeDCtx(d); }
    } end{d};
    // Starts at 1 so that empty input is reported as damaged.
    size_t pending = 1; // 0 once a frame ended and nothing of the next was read
    for (;;) {
        int n = read(in.data(), in.size());
        if (n < 0) {
            error = "cannot read it";
            return false;
        }
        if (n == 0) {
            if (pending != 0)
                error = damaged(Compression::Zstd);
            return pending == 0;
        }
        ZSTD_inBuffer input = {in.data(), (size_t)n, 0};
        for (;;) { // until the input is taken and the decoder holds no more output
            ZSTD_outBuffer output = {out.data(), out.size(), 0};
            // Gives 0 when a frame is complete and fully given out, an error code, or else a hint
            // of how much input is wanted next; here only zero or not zero counts.
            pending = ZSTD_decompressStream(d, &output, &input);
            if (ZSTD_isError(pending)) {
                error = damaged(Compression::Zstd);
                return false;
            }
            if (output.pos > 0 && !sink(out.data(), output.pos))
                return true;
            // A full output buffer may mean that the decoder holds more, so it is called again
            // even when the input is used up.
            if (input.pos == input.size && output.pos < output.size)
                break;
        }
    }
}
#endif

// compress's LZW: codes of 9 bits and up, least significant bit first,
// written in groups of eight codes; with block mode, code 256 clears the
// table. At each change of code width, and after a clear, the rest of the
// group is skipped, as compress writes it.
bool uncompressLzw(const Reader &read, const DecompressedSink &sink, std::string &error)
{
    const Compression c = Compression::Compress;
    uint8_t header[3];
    // A read may give fewer bytes than asked for, so the header is gathered in a loop.
    for (size_t got = 0; got < sizeof header;) {
        int n = read(header + got, sizeof header - got);
        if (n <= 0) {
            error = damaged(c);
            return false;
        }
        got += (size_t)n;
    }
    // The third byte holds the greatest code width in its low five bits and block mode in its top
    // bit: 0x90 gives 16 bits with block mode.
    const uint32_t maxBits = header[2] & 0x1Fu;
    const bool blockMode = (header[2] & 0x80u) != 0;
    if (maxBits < 9 || maxBits > 16) {
        error = damaged(c);
        return false;
    }
    // The codes after the header: `in` holds `have` bytes of them; `position`
    // is the next code's first bit and `origin` the start of its group
    // sequence (a byte boundary), both counted from in[0].
    std::vector<uint8_t> in(2 * CHUNK + 4);
    size_t have = 0;
    bool ended = false;
    uint64_t position = 0, origin = 0;
    const uint32_t maxMaxCode = 1u << maxBits;
    std::vector<uint16_t> prefix(maxMaxCode);
    std::vector<uint8_t> suffix(maxMaxCode), stack(maxMaxCode + 1), out;
    // `out` is passed on once it holds CHUNK bytes, and the last code before that can add a long
    // string; the extra room keeps it from growing then.
    out.reserve(CHUNK + maxMaxCode);
    for (uint32_t i = 0; i < 256; i++)
        suffix[i] = (uint8_t)i;
    // In block mode 256 is the clear code, so the first string gets 257.
    uint32_t bits = 9, maxCode = (1u << bits) - 1u, freeEntry = blockMode ? 257u : 256u;
    int32_t oldCode = -1;
    uint8_t finChar = 0;
    // Rounds position up to the end of its group and starts a new group sequence there. With 9
    // bits a group is 72 bits: 27 bits in, (27 + 71) / 72 * 72 moves to 72, and at 72 it stays. It
    // reads `bits` by reference, so it must be called before the width changes.
    auto skipRestOfGroup = [&]() {
        const uint64_t group = (uint64_t)bits * 8u;
        position = origin + (position - origin + group - 1) / group * group;
        origin = position;
    };
    for (;;) {
        // Room for more: drop the bytes before the group the next code is in.
        const uint64_t group = (uint64_t)bits * 8u;
        // Moves by whole groups only, so origin stays on a byte boundary and the later rounding in
        // skipRestOfGroup gives the same place as before.
        origin += (position - origin) / group * group;
        if (origin >= 8u * CHUNK) {
            const size_t drop = (size_t)(origin / 8u);
            std::memmove(in.data(), in.data() + drop, have - drop);
            have -= drop;
            position -= (uint64_t)drop * 8u;
            origin -= (uint64_t)drop * 8u;
        }
        // Keeps at least 64 bits ahead of position while input lasts. The last four bytes of the
        // buffer are left unfilled, so that the three-byte load below stays inside it even for the
        // last code.
        while (!ended && have < in.size() - 4 && position + 64 > (uint64_t)have * 8u) {
            int n = read(in.data() + have, in.size() - 4 - have);
            if (n < 0) {
                error = "cannot read it";
                return false;
            }
            ended = n == 0;
            have += (size_t)n;
        }
        // A code width ends when the next entry no longer fits it: with 9 bits maxCode is 511, and
        // freeEntry at 512 moves to 10 bits and 1023.
        if (freeEntry > maxCode) {
            skipRestOfGroup();
            bits++;
            // At the greatest width the limit is one higher, which stops the growth: with maxBits
            // 12 maxCode becomes 4096, and freeEntry stops at 4096 without passing it.
            maxCode = bits == maxBits ? maxMaxCode : (1u << bits) - 1u;
            // Back to the top, because the group size and the input needed depend on the new
            // width.
            continue;
        }
        if (position + bits > (uint64_t)have * 8u) // the end (or padding too short for a code)
            return out.empty() || sink(out.data(), out.size());
        const size_t at = (size_t)(position >> 3);
        // Three bytes are enough: a code starts at most 7 bits into the first one and has at most
        // 16 bits, 23 in all.
        const uint32_t word = (uint32_t)in[at] | ((uint32_t)in[at + 1] << 8) | ((uint32_t)in[at + 2] << 16);
        uint32_t code = (word >> (position & 7u)) & ((1u << bits) - 1u);
        position += bits;
        // The first code must be a plain byte, as there are no strings yet; it also adds no entry,
        // having no code before it.
        if (oldCode == -1) {
            if (code >= 256) {
                error = damaged(c);
                return false;
            }
            finChar = (uint8_t)code;
            oldCode = (int32_t)code;
            out.push_back(finChar);
            continue;
        }
        if (code == 256 && blockMode) {
            // One below the first usable entry, on purpose: oldCode is kept across the clear, so
            // the next code adds a meaningless entry at 256, which in block mode cannot be asked
            // for. Real strings then start at 257 again.
            freeEntry = 256;
            // Before `bits` goes back to 9, since the group to be skipped is one of the old width.
            skipRestOfGroup();
            bits = 9;
            maxCode = (1u << bits) - 1u;
            continue;
        }
        const uint32_t inCode = code;
        size_t sp = 0;
        // A code equal to freeEntry names the string that is only being made now: the previous
        // string followed by its own first byte. In block mode, the codes 97 and 257 at the start
        // give "a", then "aa". A greater code cannot occur in good data.
        if (code >= freeEntry) {
            if (code > freeEntry) {
                error = damaged(c);
                return false;
            }
            stack[sp++] = finChar;
            code = (uint32_t)oldCode;
        }
        // The chain runs from a string's last byte to its first, so the bytes are stacked and then
        // taken off in reverse.
        while (code >= 256) {
            stack[sp++] = suffix[code];
            code = prefix[code];
        }
        finChar = suffix[code];
        stack[sp++] = finChar;
        while (sp > 0)
            out.push_back(stack[--sp]);
        // The new entry is the previous string plus the first byte of this one. Once the table is
        // full nothing is added, and codes go on being looked up in it as it stands until a clear.
        if (freeEntry < maxMaxCode) {
            prefix[freeEntry] = (uint16_t)oldCode;
            suffix[freeEntry] = finChar;
            freeEntry++;
        }
        // The code as read, not `code`, which the walk above has brought down to a plain byte.
        oldCode = (int32_t)inCode;
        if (out.size() >= CHUNK) {
            if (!sink(out.data(), out.size()))
                return true;
            out.clear();
        }
    }
}

} // namespace

// The length is tested before the bytes in each case, so a short head is not read past its end;
// one too short for a signature gives None.
Compression compressionOf(const uint8_t *head, size_t n)
{
    if (n >= 2 && head[0] == 0x1F && head[1] == 0x8B)
        return Compression::Gzip;
    if (n >= 3 && head[0] == 0x1F && head[1] == 0x9D)
        return Compression::Compress;
    if (n >= 4 && head[0] == 'B' && head[1] == 'Z' && head[2] == 'h' && head[3] >= '1' && head[3] <= '9')
        return Compression::Bzip2;
    static const uint8_t XZ[6] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
    if (n >= 6 && std::memcmp(head, XZ, 6) == 0)
        return Compression::Xz;
    if (n >= 4 && head[0] == 0x28 && head[1] == 0xB5 && head[2] == 0x2F && head[3] == 0xFD)
        return Compression::Zstd;
    return Compression::None;
}

const char *compressionName(Compression compression)
{
    switch (compression) {
    case Compression::Gzip:
        return "gzip";
    case Compression::Compress:
        return "compress";
    case Compression::Bzip2:
        return "bzip2";
    case Compression::Xz:
        return "xz";
    case Compression::Zstd:
        return "zstd";
    case Compression::None:
        break;
    }
    return "no";
}

// The conditions here have to match those around the cases of decompressStream, which relies on
// this answer.
bool compressionBuiltIn(Compression compression)
{
    switch (compression) {
    case Compression::Gzip:
    case Compression::Compress:
        return true;
    case Compression::Bzip2:
#if defined(XWDTOOL_HAVE_BZIP2)
        return true;
#else
        return false;
#endif
    case Compression::Xz:
#if defined(XWDTOOL_HAVE_XZ)
        return true;
#else
        return false;
#endif
    case Compression::Zstd:
#if defined(XWDTOOL_HAVE_ZSTD)
        return true;
#else
        return false;
#endif
    case Compression::None:
        break;
    }
    return false;
}

bool decompressStream(Compression compression, const Reader &read, const DecompressedSink &sink, std::string &error)
{
    if (!compressionBuiltIn(compression)) {
        error = std::string("compressed with ") + compressionName(compression) +
                ", which this build of xwdtool cannot decompress";
        return false;
    }
    switch (compression) {
    case Compression::Gzip:
        return gunzip(read, sink, error);
    case Compression::Compress:
        return uncompressLzw(read, sink, error);
#if defined(XWDTOOL_HAVE_BZIP2)
    case Compression::Bzip2:
        return bunzip2(read, sink, error);
#endif
#if defined(XWDTOOL_HAVE_XZ)
    case Compression::Xz:
        return unxz(read, sink, error);
#endif
#if defined(XWDTOOL_HAVE_ZSTD)
    case Compression::Zstd:
        return unzstd(read, sink, error);
#endif
    default:
        break;
    }
    error = "not compressed";
    return false;
}

// Stops the decoder through the sink as soon as `n` bytes are there. The result of
// decompressStream is not looked at, so a file damaged further on still gives the bytes decoded
// before the damage.
int decompressedHead(const std::string &path, uint8_t *out, size_t n)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return -1;
    uint8_t head[8] = {};
    const size_t got = std::fread(head, 1, sizeof head, f);
    const Compression c = compressionOf(head, got);
    if (c == Compression::None || !compressionBuiltIn(c)) {
        std::fclose(f);
        return -1;
    }
    // The decoder needs the signature bytes again.
    std::rewind(f);
    size_t filled = 0;
    std::string error;
    decompressStream(
        c,
        [f](uint8_t *p, size_t cap) {
            // Small reads, as a short head seldom needs much input. An error after some bytes is
            // reported by the next call, when fread gives 0.
            size_t r = std::fread(p, 1, cap < 4096 ? cap : 4096, f);
            return r == 0 && std::ferror(f) ? -1 : (int)r;
        },
        [&](const uint8_t *bytes, size_t count) {
            // With n at 100 and a first piece of 65536 bytes, 100 are copied and the false below
            // ends the stream.
            const size_t take = count < n - filled ? count : n - filled;
            std::memcpy(out + filled, bytes, take);
            filled += take;
            return filled < n;
        },
        error);
    std::fclose(f);
    return (int)filled;
}

} // namespace xwdtool
