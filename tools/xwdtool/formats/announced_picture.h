// What a PNG, BMP or netpbm file must hold for the picture its header
// announces, known from the header alone, so that a file far shorter than
// its header says is refused before a picture is obtained for it (XWD files
// have theirs in xwd_announced_layout.h). One routine per kind gives the
// least number of bytes a file of that kind needs for the picture; no valid
// file is shorter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace xwdtool {

struct AnnouncedPicture {
    uint32_t width = 0, height = 0;
    uint64_t leastBytes = 0; // the whole file's, from its first byte
    // Run-length coded rows (BMP's RLE4 and RLE8), which start at
    // `dataOffset`: the least is what the longest runs give, and a shorter
    // file is refused in words of its own.
    bool runLength = false;
    uint64_t dataOffset = 0;
    // BMP's BI_BITFIELDS: the red, green and blue masks (at file offset
    // BMP_MASKS_OFFSET, after a header of 40 bytes or in a larger one).
    bool bitfields = false;
    uint32_t masks[3] = {0, 0, 0};
};

const uint32_t BMP_MASKS_OFFSET = 14 + 40;

// Deflate turns one byte of its stream into at most 1032 bytes (a match of
// 258 bytes coded in two bits), so PNG image data of N filtered bytes needs
// at least ceil(N / 1032) compressed ones.
const uint32_t DEFLATE_MOST_EXPANSION = 1032;

// A PNG's, from its first 33 bytes (the signature and the IHDR chunk): the
// signature, the IHDR chunk and the least deflate stream of its filtered
// rows (every pass of an interlaced picture). False when those bytes are
// no IHDR of a picture PNG allows: the decoder judges such a file.
bool announcedPngPicture(const uint8_t *head, size_t headBytes, AnnouncedPicture &picture);

// Bytes a BMP header needs to be read: the file header and the largest
// information header (V5).
const size_t BMP_HEAD_BYTES = 14 + 124;

// A BMP's, from its first bytes, for the kinds the reader decodes: the
// OS/2 core header (12 bytes), the OS/2 2.x one (64) with Windows'
// compressions, BITMAPINFOHEADER (40) and its successors (52, 56, V4 108,
// V5 124); uncompressed at 1, 4, 8, 16, 24 or 32 bits per pixel,
// BI_BITFIELDS at 16 or 32, RLE8 at 8 and RLE4 at 4; rows bottom-up or,
// with a negative height, top-down (not run-length coded).
// Uncompressed: the pixel data's offset (or the end of the headers, if
// later) and every row padded to 32 bits. Run-length coded: a run of two
// bytes gives at most 255 pixels, so W x H pixels need at least
// 2 x ceil(W x H / 255) bytes of codes; a file that leaves the rest to
// end-of-line, delta or end-of-bitmap codes is refused (a few bytes of
// those could announce gigabytes).
// False for anything else, with `why` saying what when it is a BMP ("BM"):
// the reader refuses those rather than let the decoder judge them.
bool announcedBmpPicture(const uint8_t *head, size_t headBytes, AnnouncedPicture &picture, std::string &why);

// A netpbm image's (`type` 1 to 6 for P1 to P6) whose header, up to the
// white-space character after its last number, takes `headerBytes`:
// binary (P4-P6): the exact sample bytes; plain (P1-P3): a character per
// sample, with one of white space between numbers (PBM's digits need none).
AnnouncedPicture announcedPnmPicture(int type, uint32_t width, uint32_t height, uint32_t maxval,
                                     uint64_t headerBytes);

// "file is truncated: 22 bytes cannot hold the 20000 x 20000 picture its
// header announces": the one refusal of a file shorter than its picture;
// of run-length coded rows: "its header announces 20000 x 20000 pixels but
// 22 bytes of RLE data cannot hold them (a run of 2 bytes gives at most
// 255)".
std::string truncatedPictureText(uint64_t fileBytes, const AnnouncedPicture &picture);

// Whether the file at `path` is at least `picture.leastBytes` long; false
// with `error` set to truncatedPictureText when it is not. A file whose
// length cannot be had (not a regular file) is left to its reader.
bool fileHoldsPicture(const std::string &path, const AnnouncedPicture &picture, std::string &error);

// 5243008 as "5,243,008", as the tool writes counts of bytes.
std::string groupedDigits(uint64_t n);

} // namespace xwdtool
