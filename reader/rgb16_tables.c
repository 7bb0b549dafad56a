#include "rgb16_tables.h"

/* 5-6-5: blue is bits 0..4 of the low byte; green is bits 5..7 of the low
 * byte (g0) and 0..2 of the high byte (g1); red is bits 3..7 of the high
 * byte. Widened: b8 = b << 3 | b >> 2, g8 = g << 2 | g >> 4, r8 likewise. */
#define L565(n) ((((n) & 0x1Fu) << 3 | ((n) & 0x1Fu) >> 2) | ((((n) >> 5) << 2) << 8))
#define H565(n) (((((n) & 7u) << 5 | ((n) & 7u) >> 1) << 8) | ((((n) >> 3) << 3 | ((n) >> 3) >> 2) << 16))

/* 5-5-5: green is bits 5..7 of the low byte (g0) and 0..1 of the high
 * byte (g1); red is bits 2..6 of the high byte; bit 7 is unused. */
#define L555(n) ((((n) & 0x1Fu) << 3 | ((n) & 0x1Fu) >> 2) | ((((n) >> 5) << 3 | ((n) >> 5) >> 2) << 8))
#define H555(n) (((((n) & 3u) << 6 | ((n) & 3u) << 1) << 8) | (((((n) >> 2) & 0x1Fu) << 3 | (((n) >> 2) & 0x1Fu) >> 2) << 16))

#define ROW16(f, n)                                                                                            \
    f((n) + 0u), f((n) + 1u), f((n) + 2u), f((n) + 3u), f((n) + 4u), f((n) + 5u), f((n) + 6u), f((n) + 7u),     \
        f((n) + 8u), f((n) + 9u), f((n) + 10u), f((n) + 11u), f((n) + 12u), f((n) + 13u), f((n) + 14u),         \
        f((n) + 15u)
#define TABLE256(f)                                                                                            \
    ROW16(f, 0u), ROW16(f, 16u), ROW16(f, 32u), ROW16(f, 48u), ROW16(f, 64u), ROW16(f, 80u), ROW16(f, 96u),     \
        ROW16(f, 112u), ROW16(f, 128u), ROW16(f, 144u), ROW16(f, 160u), ROW16(f, 176u), ROW16(f, 192u),         \
        ROW16(f, 208u), ROW16(f, 224u), ROW16(f, 240u)

const uint32_t RGB565_LOW[256] = {TABLE256(L565)};
const uint32_t RGB565_HIGH[256] = {TABLE256(H565)};
const uint32_t RGB555_LOW[256] = {TABLE256(L555)};
const uint32_t RGB555_HIGH[256] = {TABLE256(H555)};
