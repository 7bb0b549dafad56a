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
};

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

// A BMP's, from its first bytes: the pixel data's offset (or the end of
// the headers, if later) and every row padded to 32 bits, for the kinds the
// reader decodes (no compression or BI_BITFIELDS; 1, 4, 8, 16, 24 or 32 bits
// per pixel). False for any other kind: the decoder refuses those.
bool announcedBmpPicture(const uint8_t *head, size_t headBytes, AnnouncedPicture &picture);

// A netpbm image's (`type` 1 to 6 for P1 to P6) whose header, up to the
// white-space character after its last number, takes `headerBytes`:
// binary (P4-P6): the exact sample bytes; plain (P1-P3): a character per
// sample, with one of white space between numbers (PBM's digits need none).
AnnouncedPicture announcedPnmPicture(int type, uint32_t width, uint32_t height, uint32_t maxval,
                                     uint64_t headerBytes);

// "file is truncated: 22 bytes cannot hold the 20000 x 20000 picture its
// header announces": the one refusal of a file shorter than its picture.
std::string truncatedPictureText(uint64_t fileBytes, const AnnouncedPicture &picture);

// Whether the file at `path` is at least `picture.leastBytes` long; false
// with `error` set to truncatedPictureText when it is not. A file whose
// length cannot be had (not a regular file) is left to its reader.
bool fileHoldsPicture(const std::string &path, const AnnouncedPicture &picture, std::string &error);

// 5243008 as "5,243,008", as the tool writes counts of bytes.
std::string groupedDigits(uint64_t n);

} // namespace xwdtool
