/*
 * Classes delivered rows by their palette and counts the distinct colours in them. Palette rows
 * are counted by index, and indices become colours only when the result is asked for; 32-bit rows
 * go run by run through the colour table. The lists of colours and of counts are built separately
 * but walk the same state in the same order, so their entries match as long as no row is added
 * between the two calls.
 */
#include "picture/picture_rows.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

namespace xwdtool {

bool RowFormat::blackAndWhite() const
{
    if (layout.bits != 1)
        return false;
    // Either order of the two entries passes here, whereas rowFormatOf takes only black then white
    // as a grey ramp: a white then black palette is Indexed.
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
        if (!isGreyColour(((uint32_t)c[0] << 16) | ((uint32_t)c[1] << 8) | c[2]))
            return false;
    }
    return true;
}

bool RowColours::add(const uint8_t *row, uint32_t width, uint8_t *indices)
{
    const uint32_t bits = (uint32_t)layout_.bits;
    if (bits >= 1 && bits <= 8) {
        if (bits == 8) {
            for (uint32_t x = 0; x < width; x++)
                indexCount_[row[x]]++;
        } else {
            for (uint32_t x = 0; x < width; x++)
                indexCount_[deliveredIndex(row, x, bits)]++;
        }
        return true;
    }
    if (bits != 32)
        return false; // deep X10 rows: grey levels of their own, not counted
    // Runs of one colour are looked up once.
    uint32_t x = 0;
    while (x < width) {
        const uint32_t c = pixelColour(row, x);
        uint32_t end = x + 1;
        while (end < width && pixelColour(row, end) == c)
            end++;
        const uint32_t slot = seen_.slotOf(c);
        if (seen_.used(slot)) {
            seen_.value(slot) += end - x;
        } else {
            // The colour's number is the count before it is added, so the first is 0 and, with a
            // limit of 256, the last is 255, which fits the byte in foundIndex_. A false return
            // leaves the runs before this one counted.
            const uint32_t index = seen_.count();
            if (index == limit_ || !seen_.add(slot, c, end - x))
                return false;
            foundIndex_[slot] = (uint8_t)index;
            found_[index] = c;
        }
        if (indices != nullptr)
            std::memset(indices + x, foundIndex_[slot], end - x);
        x = end;
    }
    return true;
}

namespace {

// The colours of a table and their numbers, by colour.
std::vector<std::pair<uint32_t, uint64_t>> byColour(const ColourTable &t)
{
    std::vector<std::pair<uint32_t, uint64_t>> out;
    for (uint32_t s = 0; s < ColourTable::SLOTS; s++)
        if (t.used(s))
            out.push_back(std::make_pair(t.colour(s), t.value(s)));
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

std::vector<uint32_t> RowColours::colours() const
{
    if (layout_.bits == 32) {
        std::vector<uint32_t> out;
        for (const auto &entry : byColour(seen_))
            out.push_back(entry.first);
        return out;
    }
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < 256; i++) {
        if (indexCount_[i] == 0)
            continue;
        const uint8_t *c = layout_.rgb + i * 3u;
        const uint32_t rgb = ((uint32_t)c[0] << 16) | ((uint32_t)c[1] << 8) | c[2];
        // Two indices may share a colour: if 3 and 7 are both used and both white, white is listed
        // once, at the place of 3.
        if (std::find(out.begin(), out.end(), rgb) == out.end())
            out.push_back(rgb);
    }
    return out;
}

std::vector<uint64_t> RowColours::counts() const
{
    if (layout_.bits == 32) {
        std::vector<uint64_t> out;
        for (const auto &entry : byColour(seen_))
            out.push_back(entry.second);
        return out;
    }
    const std::vector<uint32_t> found = colours();
    std::vector<uint64_t> out(found.size(), 0);
    for (uint32_t i = 0; i < 256; i++) {
        if (indexCount_[i] == 0)
            continue;
        const uint8_t *c = layout_.rgb + i * 3u;
        const uint32_t rgb = ((uint32_t)c[0] << 16) | ((uint32_t)c[1] << 8) | c[2];
        // The search cannot fail, because colours() listed the colour of every index with a count
        // above 0. Indices of the same colour add up in one entry.
        out[(size_t)(std::find(found.begin(), found.end(), rgb) - found.begin())] += indexCount_[i];
    }
    return out;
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
        // Adding top / 2 rounds to the nearest level: with 3 bits top is 7, and index 2 gives (510
        // + 3) / 7 = 73, where plain division would give 72.
        const uint8_t level = (uint8_t)((i * 255u + top / 2u) / top);
        const uint8_t *c = layout.rgb + i * 3u;
        ramp = c[0] == level && c[1] == level && c[2] == level;
    }
    f.kind = ramp ? PictureClass::Grey : PictureClass::Indexed;
    return f;
}

} // namespace xwdtool
