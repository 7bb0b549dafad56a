/*
 * Decides from the palette alone which class a picture's rows have and whether they are black and
 * white or all grey; no pixels are read. Each answer depends on the depth first, as only 1 to 8
 * bits per pixel have a palette to look at.
 */
#include "picture_rows.h"

namespace xwdtool {

bool RowFormat::blackAndWhite() const
{
    if (layout.bits != 1)
        return false;
    const uint8_t *a = layout.rgb, *b = layout.rgb + 3;
    auto is = [](const uint8_t *c, uint8_t v) { return c[0] == v && c[1] == v && c[2] == v; };
    return (is(a, 0) && is(b, 255)) || (is(a, 255) && is(b, 0));
}

bool RowFormat::allGrey() const
{
    if (layout.bits < 1 || layout.bits > 8)
        return false;
    for (uint32_t i = 0; i < (1u << layout.bits); i++) {
        const uint8_t *c = layout.rgb + i * 3u;
        if (c[0] != c[1] || c[1] != c[2])
            return false;
    }
    return true;
}

RowFormat rowFormatOf(uint32_t width, uint32_t height, const DeliveredRowLayout &layout)
{
    RowFormat f;
    f.width = width;
    f.height = height;
    f.layout = layout;
    if (layout.bits < 1 || layout.bits > 8) {
        f.kind = PictureClass::Colour;
        return f;
    }
    const uint32_t count = 1u << layout.bits, top = count - 1u;
    bool ramp = true;
    for (uint32_t i = 0; i < count && ramp; i++) {
        const uint8_t level = (uint8_t)((i * 255u + top / 2u) / top);
        const uint8_t *c = layout.rgb + i * 3u;
        // One entry off the ramp ends the loop and makes the rows Indexed, even if all are grey: a
        // 2-bit palette must be exactly 0, 85, 170, 255.
        ramp = c[0] == level && c[1] == level && c[2] == level;
    }
    f.kind = ramp ? PictureClass::Grey : PictureClass::Indexed;
    return f;
}

} // namespace xwdtool
