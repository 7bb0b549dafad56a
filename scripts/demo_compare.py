"""Compares two decoded pictures pixel by pixel.

Decoders round colour-map and mask scaling differently, so a channel that
differs by at most TOLERANCE counts as equal.
"""

TOLERANCE = 2


class Difference:
    """Outcome of a comparison: `same`, and how many pixels differ and by how much."""

    def __init__(self, same, pixels, total, largest, note=""):
        self.same = same
        self.pixels = pixels
        self.total = total
        self.largest = largest
        self.note = note

    def describe(self):
        if self.note:
            return self.note
        if self.same and self.largest:
            return "same pixels (within %d per channel)" % TOLERANCE
        if self.same:
            return "same pixels"
        return "%d of %d pixels differ (by up to %d)" % (self.pixels, self.total, self.largest)


def compare_pictures(a, b, tolerance=TOLERANCE):
    """A Difference between Pictures `a` and `b` (see demo_png.Picture)."""
    if (a.width, a.height) != (b.width, b.height):
        return Difference(False, 0, 0, 0, "size %dx%d, not %dx%d" % (b.width, b.height, a.width, a.height))
    pixels = 0
    largest = 0
    ra, rb = a.rgb, b.rgb
    for i in range(0, len(ra), 3):
        worst = max(abs(ra[i] - rb[i]), abs(ra[i + 1] - rb[i + 1]), abs(ra[i + 2] - rb[i + 2]))
        if worst > tolerance:
            pixels += 1
        if worst > largest:
            largest = worst
    return Difference(pixels == 0, pixels, a.width * a.height, largest)
