/*
 * Declares a constant table with one entry per byte value.
 */
#ifndef XWD_READER_BIT_REVERSE_H
#define XWD_READER_BIT_REVERSE_H

#include <stdint.h>

extern const uint8_t BIT_REVERSE[256];

#endif
