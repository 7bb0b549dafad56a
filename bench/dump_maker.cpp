#include "dump_maker.h"

#include <cstring>

namespace bench {

namespace {

void put32(std::vector<uint8_t> &out, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.push_back((uint8_t)(v >> s));
}

uint32_t pixelAt(const DumpShape &s, uint32_t x, uint32_t y)
{
    uint32_t v = (x * 7u + y * 3u) ^ ((x / 37u) * 0x9E3779B9u) ^ (y << 9);
    if (s.depth > 8)
        v &= s.red | s.green | s.blue;
    return s.depth >= 32 ? v : v & ((1u << s.depth) - 1u);
}

uint8_t reverseBits(uint8_t b)
{
    uint8_t r = 0;
    for (int i = 0; i < 8; i++)
        r = (uint8_t)((r << 1) | ((b >> i) & 1u));
    return r;
}

}  // namespace

std::vector<uint8_t> makeDump(const DumpShape &s)
{
    const char name[] = "bench";
    uint32_t headerSize = 100 + sizeof name;
    uint32_t bitsPerPixel = s.xyPixmap ? 1 : s.bitsPerPixel;
    uint32_t bytesPerLine = ((s.width * bitsPerPixel + 31) / 32) * 4;
    std::vector<uint8_t> out;
    uint32_t fields[25] = {headerSize, 7, s.xyPixmap ? 1u : 2u, s.depth, s.width, s.height, 0, s.byteOrder, 32,
                           s.bitOrder, 32, s.xyPixmap ? s.depth : s.bitsPerPixel, bytesPerLine,
                           s.depth > 8 ? (s.directColor ? 5u : 4u) : 3u, s.depth > 8 ? s.red : 0, s.depth > 8 ? s.green : 0,
                           s.depth > 8 ? s.blue : 0, 8, s.ncolors, s.ncolors, s.width, s.height, 0, 0, 0};
    for (uint32_t f : fields)
        put32(out, f);
    out.insert(out.end(), name, name + sizeof name);
    for (uint32_t i = 0; i < s.ncolors; i++) {
        put32(out, i);
        uint32_t k = i % 256;
        uint16_t c[3] = {(uint16_t)(k * 257), (uint16_t)((255 - k) * 257), (uint16_t)((i * 77 % 256) * 257)};
        for (uint16_t v : c) {
            out.push_back((uint8_t)(v >> 8));
            out.push_back((uint8_t)v);
        }
        out.push_back(7);
        out.push_back(0);
    }
    size_t data = out.size();
    if (!s.xyPixmap) {
        out.resize(data + (size_t)bytesPerLine * s.height, 0);
        uint32_t bytes = s.bitsPerPixel / 8;
        for (uint32_t y = 0; y < s.height; y++) {
            uint8_t *row = &out[data + (size_t)y * bytesPerLine];
            for (uint32_t x = 0; x < s.width; x++) {
                uint32_t v = pixelAt(s, x, y);
                if (s.bitsPerPixel < 8) {
                    uint32_t shift = 8 - s.bitsPerPixel - (x * s.bitsPerPixel) % 8;
                    row[x * s.bitsPerPixel / 8] |= (uint8_t)(v << shift);
                    continue;
                }
                for (uint32_t b = 0; b < bytes; b++) {
                    uint32_t at = s.byteOrder ? bytes - 1 - b : b;
                    row[x * bytes + at] = (uint8_t)(v >> (8 * b));
                }
            }
        }
    } else {
        // Plane rows, the most significant plane first; LSBFirst bit order
        // stores the leftmost pixel in bit 0.
        out.resize(data + (size_t)bytesPerLine * s.height * s.depth, 0);
        for (uint32_t k = 0; k < s.depth; k++) {
            uint32_t bit = s.depth - 1 - k;
            for (uint32_t y = 0; y < s.height; y++) {
                uint8_t *row = &out[data + ((size_t)k * s.height + y) * bytesPerLine];
                for (uint32_t x = 0; x < s.width; x++)
                    if ((pixelAt(s, x, y) >> bit) & 1u)
                        row[x / 8] |= (uint8_t)(0x80u >> (x % 8));
                if (s.bitOrder == 0)
                    for (uint32_t i = 0; i < bytesPerLine; i++)
                        row[i] = reverseBits(row[i]);
            }
        }
    }
    return out;
}

}  // namespace bench
