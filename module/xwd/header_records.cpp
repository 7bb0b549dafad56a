// The two fixed headers between file order (big-endian) and host order.
#include "header_fields.h"
#include "swap_header.h"

namespace {

// 25 fields of 32 bits.
void reverseX11Fields(uint8_t *header, const uint8_t *copy)
{
    reverseFieldBytes<4, 25>(header, copy);
}

// Seven 32-bit fields, then six 16-bit fields.
void reverseX10Fields(uint8_t *header, const uint8_t *copy)
{
    reverseFieldBytes<4, 7>(header, copy);
    reverseFieldBytes<2, 6>(header + 28, copy + 28);
}

static_assert(25 * 4 == X11_HEADER_BYTES && 7 * 4 + 6 * 2 == X10_HEADER_BYTES, "the fields fill the headers");

} // namespace

FltStatus swapX11Header(uint8_t *buffer, uint32_t length)
{
    return reverseRecordFromCopy<reverseX11Fields, X11_HEADER_BYTES>(buffer, length);
}

FltStatus swapX10Header(uint8_t *buffer, uint32_t length)
{
    return reverseRecordFromCopy<reverseX10Fields, X10_HEADER_BYTES>(buffer, length);
}
