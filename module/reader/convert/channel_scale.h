// Turning the colour fields of a pixel, as its masks describe them, into
// 8-bit components. Narrow fields are widened by bit replication (5-bit
// 0x1F and 6-bit 0x3F both become 0xFF); fields of 8 bits or more keep
// their upper 8 bits.
#ifndef XWD_READER_CHANNEL_SCALE_H
#define XWD_READER_CHANNEL_SCALE_H

#include <stdint.h>

struct ChannelScale {
    uint32_t mask;
    uint32_t shift; // lowest set bit of the mask
    uint32_t width; // from the lowest to the highest set bit
};

struct PixelMasks {
    ChannelScale red, green, blue;
};

constexpr ChannelScale makeChannelScale(uint32_t mask)
{
    ChannelScale c = {mask, 0u, 0u};
    if (mask == 0u)
        return c;
    while (((mask >> c.shift) & 1u) == 0u)
        c.shift++;
    uint32_t top = 31u;
    while (((mask >> top) & 1u) == 0u)
        top--;
    c.width = top - c.shift + 1u;
    return c;
}

constexpr uint8_t scaleChannel(uint32_t pixel, const ChannelScale *c)
{
    if (c->width == 0u)
        return 0u;
    uint32_t v = (pixel & c->mask) >> c->shift;
    if (c->width >= 8u)
        return (uint8_t)(v >> (c->width - 8u));
    uint32_t out = 0u, filled = 0u;
    while (filled < 8u) {
        out = (out << c->width) | v;
        filled += c->width;
    }
    return (uint8_t)(out >> (filled - 8u));
}

constexpr PixelMasks makePixelMasks(uint32_t red, uint32_t green, uint32_t blue)
{
    PixelMasks m{};
    m.red = makeChannelScale(red);
    m.green = makeChannelScale(green);
    m.blue = makeChannelScale(blue);
    return m;
}

#endif
