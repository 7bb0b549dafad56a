/*
 * Tabulates each nibble with its four bits spread over the low bits of four bytes, top bit in the
 * lowest byte: 10 gives 0x00010001.
 */
#include "plane_transpose.h"

#define SPREAD(n) \
    ((((n) >> 3) & 1u) | ((((n) >> 2) & 1u) << 8) | ((((n) >> 1) & 1u) << 16) | (((n) & 1u) << 24))

const uint32_t NIBBLE_SPREAD[16] = {
    SPREAD(0u),  SPREAD(1u),  SPREAD(2u),  SPREAD(3u),  SPREAD(4u),  SPREAD(5u),  SPREAD(6u),  SPREAD(7u),
    SPREAD(8u),  SPREAD(9u),  SPREAD(10u), SPREAD(11u), SPREAD(12u), SPREAD(13u), SPREAD(14u), SPREAD(15u),
};
