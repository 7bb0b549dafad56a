"""Reading and writing netpbm images (PBM, PGM, PPM; binary and plain)."""


class Image:
    """An RGB picture: width, height and 3 bytes per pixel, rows top down."""

    def __init__(self, width, height, rgb):
        if len(rgb) != width * height * 3:
            raise ValueError("%dx%d image needs %d bytes, got %d"
                             % (width, height, width * height * 3, len(rgb)))
        self.width = width
        self.height = height
        self.rgb = bytes(rgb)

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.rgb[i:i + 3])

    def crop(self, x0, y0, w, h):
        rows = []
        for y in range(y0, y0 + h):
            i = (y * self.width + x0) * 3
            rows.append(self.rgb[i:i + 3 * w])
        return Image(w, h, b"".join(rows))

    def colours(self):
        return {self.rgb[i:i + 3] for i in range(0, len(self.rgb), 3)}


def _tokens(data, pos, count):
    """Reads `count` whitespace-separated header numbers, skipping comments."""
    out = []
    n = len(data)
    while len(out) < count:
        while pos < n and data[pos:pos + 1].isspace():
            pos += 1
        if pos < n and data[pos:pos + 1] == b"#":
            while pos < n and data[pos:pos + 1] not in (b"\n", b"\r"):
                pos += 1
            continue
        start = pos
        while pos < n and data[pos:pos + 1].isdigit():
            pos += 1
        if start == pos:
            raise ValueError("bad netpbm header at byte %d" % start)
        out.append(int(data[start:pos]))
    return out, pos


def _scale(v, maxval):
    return (v * 255 + maxval // 2) // maxval


def parse_pnm(data):
    """Decodes P1..P6 into an Image (grey and bitmaps expanded to RGB)."""
    magic = data[:2]
    if magic not in (b"P1", b"P2", b"P3", b"P4", b"P5", b"P6"):
        raise ValueError("not a netpbm file (magic %r)" % magic)
    kind = magic[1] - ord("0")
    if kind in (1, 4):
        (w, h), pos = _tokens(data, 2, 2)
        maxval = 1
    else:
        (w, h, maxval), pos = _tokens(data, 2, 3)
    if kind in (4, 5, 6):
        pos += 1  # the single whitespace byte before the raster
    out = bytearray()
    if kind == 4:
        stride = (w + 7) // 8
        for y in range(h):
            row = data[pos + y * stride:pos + (y + 1) * stride]
            for x in range(w):
                v = 0 if (row[x >> 3] >> (7 - (x & 7))) & 1 else 255
                out += bytes((v, v, v))
    elif kind in (5, 6):
        wide = maxval > 255
        per = (1 if kind == 5 else 3) * (2 if wide else 1)
        raster = data[pos:pos + w * h * per]
        if len(raster) != w * h * per:
            raise ValueError("netpbm raster cut short")
        step = 2 if wide else 1
        vals = [int.from_bytes(raster[i:i + step], "big") for i in range(0, len(raster), step)]
        if maxval != 255:
            vals = [_scale(v, maxval) for v in vals]
        if kind == 5:
            for v in vals:
                out += bytes((v, v, v))
        else:
            out = bytearray(vals)
    else:
        per = 3 if kind == 3 else 1
        vals, _ = _tokens(data, pos, w * h * per) if kind != 1 else _bits(data, pos, w * h)
        if kind == 1:
            vals = [0 if v else 255 for v in vals]
        elif maxval != 255:
            vals = [_scale(v, maxval) for v in vals]
        if per == 1:
            for v in vals:
                out += bytes((v, v, v))
        else:
            out = bytearray(vals)
    return Image(w, h, out)


def _bits(data, pos, count):
    out = []
    while len(out) < count:
        c = data[pos:pos + 1]
        if c in (b"0", b"1"):
            out.append(int(c))
        elif c == b"":
            raise ValueError("plain PBM cut short")
        pos += 1
    return out, pos


def read_pnm(path):
    with open(path, "rb") as f:
        return parse_pnm(f.read())


def write_ppm(path, image):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (image.width, image.height))
        f.write(image.rgb)


def max_channel_difference(a, b):
    """Largest per-channel difference of two same-sized images."""
    if (a.width, a.height) != (b.width, b.height):
        raise ValueError("sizes differ: %dx%d and %dx%d" % (a.width, a.height, b.width, b.height))
    worst = 0
    ra, rb = a.rgb, b.rgb
    if ra == rb:
        return 0
    for i in range(len(ra)):
        d = ra[i] - rb[i]
        if d < 0:
            d = -d
        if d > worst:
            worst = d
    return worst


def first_difference(a, b, tolerance=0):
    """(x, y, pixel a, pixel b) of the first pixel differing by more than tolerance, or None."""
    for i in range(0, len(a.rgb), 3):
        pa, pb = a.rgb[i:i + 3], b.rgb[i:i + 3]
        if any(abs(pa[c] - pb[c]) > tolerance for c in range(3)):
            p = i // 3
            return (p % a.width, p // a.width, tuple(pa), tuple(pb))
    return None
