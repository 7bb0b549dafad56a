/*
 * Reads a netpbm image, P1 to P6, into a Picture of four-byte pixels: blue, green, red, zero.
 * PnmInput takes bytes from the file and counts them, so that the header's length can go into the
 * check of the announced picture before the bitmap is allocated. Samples follow row by row, binary
 * ones through one reused buffer, plain ones parsed from text. A failure returns false with
 * `error` set, and one among the samples leaves the bitmap partly filled.
 */
#include "formats/pnm_reader.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "formats/announced_picture.h"

namespace xwdtool {

namespace {

// Borrows the FILE, which the caller closes. There is no push-back: number() swallows the
// character that ends its number.
class PnmInput {
public:
    explicit PnmInput(std::FILE *f) : f_(f) {}

    int get()
    {
        int c = std::fgetc(f_);
        if (c != EOF)
            consumed_++;
        return c;
    }

    // Bytes read so far (the header's, once its numbers are read).
    uint64_t consumed() const { return consumed_; }

    // Next header number, skipping white space and # comments; false at a
    // character that starts no number.
    bool number(uint32_t &value)
    {
        int c = get();
        // White space and comments may alternate. A comment's loop stops on the line end, which
        // the next pass skips as white space.
        for (;;) {
            while (c != EOF && std::isspace(c))
                c = get();
            if (c != '#')
                break;
            while (c != EOF && c != '\n' && c != '\r')
                c = get();
        }
        if (c == EOF || !std::isdigit(c))
            return false;
        uint64_t v = 0;
        while (c != EOF && std::isdigit(c)) {
            v = v * 10u + (uint64_t)(c - '0');
            // Checked at each digit, so v * 10 + 9 always fits in 64 bits: 4294967296 is refused
            // at its last digit.
            if (v > 0xFFFFFFFFu)
                return false;
            c = get();
        }
        // The one white-space character after the number is consumed
        // with it (the start of binary data follows the maxval's).
        value = (uint32_t)v;
        // End of file is accepted because the last plain sample may lack a newline; "12x" fails.
        return c == EOF || std::isspace(c);
    }

    // Next plain PBM digit (0 or 1, white space between them optional).
    bool bit(uint32_t &value)
    {
        // Stops right after the digit, so "0110" yields four pixels in four calls.
        int c = get();
        while (c != EOF && (std::isspace(c) || c == '#')) {
            if (c == '#')
                while (c != EOF && c != '\n' && c != '\r')
                    c = get();
            c = get();
        }
        if (c != '0' && c != '1')
            return false;
        value = (uint32_t)(c - '0');
        return true;
    }

    bool bytes(uint8_t *out, size_t n)
    {
        size_t got = std::fread(out, 1, n, f_);
        consumed_ += got;
        return got == n;
    }

private:
    std::FILE *f_;
    uint64_t consumed_ = 0;
};

// Adding half of maxval rounds to nearest: 512 of 1023 gives 131071 / 1023 = 128, where plain
// division would give 127. The clamp keeps the result within a byte, and maxval must not be 0.
uint8_t scaleSample(uint32_t v, uint32_t maxval)
{
    if (v > maxval)
        v = maxval;
    return (uint8_t)(((uint64_t)v * 255u + maxval / 2u) / maxval);
}

void putGrey(uint8_t *row, uint32_t x, uint8_t v)
{
    row[x * 4 + 0] = v;
    row[x * 4 + 1] = v;
    row[x * 4 + 2] = v;
    row[x * 4 + 3] = 0;
}

} // namespace

bool readPnmImage(const std::string &path, RowOrder order, Picture &bitmap, PnmImageKind &kind,
                  std::string &error)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        error = "cannot open the file";
        return false;
    }
    // Closes the file on every return below; it is set up only once f is known not to be null.
    struct Closer {
        std::FILE *f;
        ~Closer() { std::fclose(f); }
    } closer{f};

    PnmInput in(f);
    int p = in.get(), digit = in.get();
    if (p != 'P' || digit < '1' || digit > '6') {
        error = "not a netpbm image";
        return false;
    }
    const int type = digit - '0';
    const bool plain = type <= 3;
    const bool bilevel = type == 1 || type == 4;
    const bool colour = type == 3 || type == 6;
    uint32_t width = 0, height = 0, maxval = 1;
    // P1 and P4 have no maxval, and reading one would eat into their pixels; theirs stays 1, which
    // passes the range check below.
    if (!in.number(width) || !in.number(height) || (!bilevel && !in.number(maxval))) {
        error = "damaged netpbm header";
        return false;
    }
    // The width limit keeps x * 4 + 3 within 32 bits (at most 0x7FFFFFFB), and both sizes fit the
    // int32_t casts below. A maxval up to 65535 fits two-byte samples.
    if (width == 0 || height == 0 || maxval == 0 || maxval > 65535 || width > 0x1FFFFFFFu || height > 0x7FFFFFFFu) {
        error = "netpbm header gives an impossible size or maxval";
        return false;
    }
    // consumed() equals the header's length only until the first sample is read, so this has to
    // come before the row loop.
    if (!fileHoldsPicture(path, announcedPnmPicture(type, width, height, maxval, in.consumed()), error))
        return false;
    if (!bitmap.allocate((int32_t)width, (int32_t)height, order)) {
        error = "image too large to hold in memory";
        return false;
    }
    // Colour images leave both flags false.
    kind.bilevel = bilevel;
    kind.grey = !bilevel && !colour;

    const uint32_t samples = colour ? 3u : 1u;
    const uint32_t sampleBytes = maxval > 255 ? 2u : 1u;
    std::vector<uint8_t> raw;
    // P4 rows are padded to whole bytes, so 10 pixels take 2; a P6 pixel takes 6 bytes when maxval
    // is above 255.
    if (!plain)
        raw.resize(bilevel ? (width + 7u) / 8u : (size_t)width * samples * sampleBytes);

    for (uint32_t y = 0; y < height; y++) {
        uint8_t *row = bitmap.pictureRow(y);
        if (!plain && !in.bytes(raw.data(), raw.size())) {
            error = "file is truncated";
            return false;
        }
        for (uint32_t x = 0; x < width; x++) {
            uint32_t s[3] = {0, 0, 0};
            if (bilevel) {
                if (plain) {
                    if (!in.bit(s[0])) {
                        error = "file is truncated or holds a bad sample";
                        return false;
                    }
                } else {
                    // The leftmost pixel is the high bit: x = 10 reads byte 1, shifted right by 5.
                    s[0] = (raw[x >> 3] >> (7u - (x & 7u))) & 1u;
                }
                putGrey(row, x, s[0] ? 0 : 255); // 1 is black
                continue;
            }
            for (uint32_t c = 0; c < samples; c++) {
                if (plain) {
                    if (!in.number(s[c])) {
                        error = "file is truncated or holds a bad sample";
                        return false;
                    }
                } else {
                    size_t i = ((size_t)x * samples + c) * sampleBytes;
                    // Two-byte samples have their high byte first.
                    s[c] = sampleBytes == 2 ? ((uint32_t)raw[i] << 8 | raw[i + 1]) : raw[i];
                }
            }
            if (colour) {
                // The file gives red, green, blue; the row stores blue first.
                row[x * 4 + 0] = scaleSample(s[2], maxval);
                row[x * 4 + 1] = scaleSample(s[1], maxval);
                row[x * 4 + 2] = scaleSample(s[0], maxval);
                row[x * 4 + 3] = 0;
            } else {
                putGrey(row, x, scaleSample(s[0], maxval));
            }
        }
    }
    // Data after the last row, such as a further image, is left unread.
    return true;
}

} // namespace xwdtool
