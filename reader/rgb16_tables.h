/* 16-bit pixels (5-6-5 and 5-5-5) to blue, green, red, 0 by table: each
 * colour field, widened by replicating its top bits, takes its bits from
 * one byte of the pixel or from both in disjoint parts, so the host word
 * is LOW[low byte] | HIGH[high byte]. Each entry is that byte's share of
 * the little-endian host word (blue in bits 0..7, green 8..15, red
 * 16..23). */
#ifndef XWD_READER_RGB16_TABLES_H
#define XWD_READER_RGB16_TABLES_H

#include <stdint.h>

extern const uint32_t RGB565_LOW[256];
extern const uint32_t RGB565_HIGH[256];
extern const uint32_t RGB555_LOW[256];
extern const uint32_t RGB555_HIGH[256];

#endif
