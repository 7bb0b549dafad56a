// StripDeflater, the PNG writer's parallel deflate, with each library: the
// strips joined into one zlib stream inflate to the bytes written, whatever
// the data makes of each strip's last bits (libdeflate's strips end at any
// bit of a byte, and each is made continuable after it is written), and
// the stream is the same on one thread and on several.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "formats/png_deflate.h"

namespace {

using xwdtool::DeflateSettings;
using xwdtool::StripDeflater;

const size_t STRIP = StripDeflater::WINDOW_BYTES; // the smallest strip

// Bytes of several kinds, a third of a strip each in turn: runs, text, a
// photograph-like walk, noise (stored), and zeros; `seed` varies them so
// that the strips' compressed forms end at different bits.
std::vector<uint8_t> mixedBytes(size_t n, uint32_t seed)
{
    std::vector<uint8_t> b(n);
    uint32_t r = seed * 2654435761u + 1u;
    auto next = [&r] { return r = r * 1103515245u + 12345u; };
    int walk = 128;
    for (size_t i = 0; i < n; i++) {
        switch ((i / (STRIP / 3u) + seed) % 5u) {
        case 0:
            b[i] = (uint8_t)((i / (1u + seed % 7u)) % 3u);
            break;
        case 1:
            b[i] = (uint8_t)"the quick brown fox jumps over the lazy dog "[(i * (seed % 3u + 1u)) % 44u];
            break;
        case 2:
            walk += (int)(next() >> 29) - 3;
            b[i] = (uint8_t)walk;
            break;
        case 3:
            b[i] = (uint8_t)(next() >> 24);
            break;
        default:
            b[i] = 0;
            break;
        }
    }
    return b;
}

// A photograph's residues (small, and no two runs alike) of `spread`
// values, with a strip of text every fourth strip: the strips of residues
// are dense (16 values: about 4 bits a byte, a photograph beside text; 64:
// about 6, a photograph alone).
std::vector<uint8_t> residueBytes(size_t n, uint32_t seed, uint32_t spread)
{
    std::vector<uint8_t> b(n);
    uint32_t r = seed * 2654435761u + 7u;
    auto next = [&r] { return r = r * 1103515245u + 12345u; };
    for (size_t i = 0; i < n; i++) {
        if ((i / STRIP) % 4u == 3u)
            b[i] = (uint8_t)"a row of text in a terminal window "[i % 35u];
        else
            b[i] = (uint8_t)((next() >> 16) % spread + ((next() >> 16) & 3u) - spread / 2u);
    }
    return b;
}

std::vector<uint8_t> deflateStrips(const DeflateSettings &settings, unsigned threads, const std::vector<uint8_t> &in,
                                   size_t pieces)
{
    std::vector<uint8_t> out;
    StripDeflater d(
        settings, threads,
        [&out](const uint8_t *b, size_t n) {
            out.insert(out.end(), b, b + n);
            return true;
        },
        in.size(), STRIP);
    EXPECT_TRUE(d.start());
    // Written in uneven pieces, as rows arrive.
    size_t at = 0;
    for (size_t k = 0; at < in.size(); k++) {
        const size_t n = std::min(in.size() - at, pieces + k % 977u);
        EXPECT_TRUE(d.write(in.data() + at, n));
        at += n;
    }
    EXPECT_TRUE(d.finish());
    return out;
}

std::vector<uint8_t> inflated(const std::vector<uint8_t> &stream, size_t expected, bool &ok)
{
    std::vector<uint8_t> out(expected + 1u);
    uLongf n = (uLongf)out.size();
    ok = uncompress(out.data(), &n, stream.data(), (uLong)stream.size()) == Z_OK;
    out.resize(ok ? n : 0);
    return out;
}

TEST(StripDeflater, StripsJoinIntoOneStreamOfTheBytesOnAnyThreads)
{
    struct Case {
        const char *name;
        DeflateSettings::Engine engine;
        int level;
        bool denseByZlib;
        uint32_t spread; // of residues, else mixed bytes
        size_t bytes; // a whole number of strips, a part of one, none
    };
    const DeflateSettings::Engine Z = DeflateSettings::Engine::Zlib, L = DeflateSettings::Engine::Libdeflate;
    const Case cases[] = {
        {"zlib 7, strips and a part", Z, 7, false, 0, 9 * STRIP + 1234},
        {"libdeflate 1", L, 1, false, 0, 24 * STRIP + 77},
        {"libdeflate 7, a photograph's residues beside text by zlib", L, 7, true, 16, 20 * STRIP + 5},
        {"libdeflate 7, a photograph's residues also as Huffman codes alone", L, 7, true, 64, 20 * STRIP + 5},
        {"libdeflate 7, strips of mixed bytes", L, 7, false, 0, 40 * STRIP + 5},
        {"libdeflate 12", L, 12, false, 0, 12 * STRIP},
        {"libdeflate 7, one strip", L, 7, false, 0, STRIP},
        {"libdeflate 7, less than a strip", L, 7, false, 0, 1000},
        {"libdeflate 7, no bytes", L, 7, false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DeflateSettings s;
        s.engine = c.engine;
        s.level = c.level;
        s.denseByZlib = c.denseByZlib;
        const std::vector<uint8_t> in =
            c.spread != 0 ? residueBytes(c.bytes, (uint32_t)c.bytes, c.spread) : mixedBytes(c.bytes, (uint32_t)c.bytes);
        const std::vector<uint8_t> one = deflateStrips(s, 1, in, 4093);
        bool ok = false;
        const std::vector<uint8_t> back = inflated(one, in.size(), ok);
        ASSERT_TRUE(ok) << "the stream does not inflate";
        EXPECT_TRUE(back == in) << "the stream inflates to other bytes";
        EXPECT_TRUE(deflateStrips(s, 3, in, 1500) == one) << "three threads wrote other bytes";
        if (c.denseByZlib) {
            DeflateSettings plain = s;
            plain.denseByZlib = false;
            EXPECT_LT(one.size(), deflateStrips(plain, 1, in, 4093).size()) << "no dense strip was coded smaller";
        }
    }
}

} // namespace
