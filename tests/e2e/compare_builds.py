#!/usr/bin/python3
"""Two builds of the tool and the module give the same bytes.

Both builds decode, to PPM and with `info --json`:
- every dump in tests/fixtures/corpus and samples/;
- random valid layouts made here (--random, default 2000): X11 ZPixmap at
  every depth from 1 to 32 in every pixel size that holds it, XYPixmap at
  every depth, XYBitmap; bitmap units 8, 16 and 32, both byte and bit
  orders, pads 8, 16 and 32, extra row padding, masks in any channel order
  and of any widths (10-bit channels at depth 30), every visual class,
  colour maps full, short and long, window names up to 400 bytes, stray
  bits in padding and above the depth; X10 Z and XY files of 1 to 8
  planes with and without colour maps;
- damaged variants of some of those: cut at the places a reader trips on,
  hostile header fields, flipped header bytes.
and write every variant and depth (x11 and x10; 1, 4, 8, 16, 24, 32 and the
default) in both orientations from tests/fixtures/corpus/src_*. With --kinds
the corpus, the samples and the netpbm sources, PNG and BMP files the before
build writes of them and gzip, bzip2 and xz copies of some dumps are also
converted to every output kind (PNG, BMP, PPM, PGM, PBM, PNM, XWD) and
through --crop, --resize, --thumbnail and --png-level.

Exit status, standard output, standard error and every file written must
be the same bytes. Each build is a build/linux tree holding xwdtool and
libxwdflt.so; with --windows-before and --windows-after the Windows trees
(xwdtool.exe, xwdflt.dll) are compared as well, under wine, in batch runs.

    tests/e2e/compare_builds.py --before OLD/linux --after NEW/linux

With --sweep the layouts X servers write are decoded too: every depth from
1 to 32, XYPixmap and ZPixmap, both orders, every width from 1 to 200 and
from 4090 to 4100. With --rows every input also goes through NEW's
module_rows (tests/e2e/module_rows.cpp), which prints a hash of every row,
flag and palette a module delivers: OLD's module is compared with NEW's on
its scalar path, its SSE2 path, its AVX2 path and the processor's own (AVX2
with GFNI where it has that; --no-tool skips the tool runs).

Prints a summary and every difference; exit status 1 when anything
differs, 2 when the builds are not usable. Run by hand, not by ctest.
"""
import argparse
import concurrent.futures
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
import xwd_files  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CORPUS = os.path.join(ROOT, "tests", "fixtures", "corpus")
SAMPLES = os.path.join(ROOT, "samples")

XY_BITMAP, XY_PIXMAP, Z_PIXMAP = 0, 1, 2
STATIC_GRAY, GRAY_SCALE, STATIC_COLOR, PSEUDO_COLOR, TRUE_COLOR, DIRECT_COLOR = range(6)
X10_XY, X10_Z = 0, 1
BIT_REVERSE = bytes(int("{:08b}".format(b)[::-1], 2) for b in range(256))


# ---- Random valid layouts ---------------------------------------------------

class Layout:
    """One file to write: the header's choices and the picture's pixel values."""

    def __init__(self):
        self.x10 = False
        self.format = Z_PIXMAP
        self.depth = 1
        self.bits_per_pixel = 1
        self.width = self.height = 1
        self.byte_order = self.bit_order = 1
        self.unit, self.pad = 8, 32
        self.bytes_per_line = 0
        self.visual = PSEUDO_COLOR
        self.masks = (0, 0, 0)  # red, green, blue
        self.colours = []       # (red, green, blue), 16 bits each
        self.name = b""
        self.name_stored = False  # a zero byte even when the name is empty
        self.junk = False         # random padding bits and bits above the depth
        self.stored = []          # width * height pixel values as stored

    def is_xy(self):
        return self.format == X10_XY if self.x10 else self.format != Z_PIXMAP


def low_bits(n):
    return (1 << n) - 1


def field_width(mask):
    if not mask:
        return 0
    low = (mask & -mask).bit_length() - 1
    return mask.bit_length() - low


def shortest_row(l):
    if l.x10:
        bits = l.depth if l.format == X10_Z else 1
        return (l.width * bits + 31) // 32 * 4
    bits = l.bits_per_pixel if l.format == Z_PIXMAP else 1
    pad = l.pad // 8
    return ((l.width * bits + 7) // 8 + pad - 1) // pad * pad


def random_masks(r, depth):
    """Three disjoint contiguous fields within `depth` bits, in any order."""
    if depth >= 3 and r.random() < 0.35:
        # What X servers use: red above green above blue, from bit 0.
        if depth >= 24:
            c = 10 if 30 <= depth < 32 else 8
            return (low_bits(c) << 2 * c, low_bits(c) << c, low_bits(c))
        if depth == 16:
            return (0xF800, 0x07E0, 0x001F)
        c = max(depth // 3, 1)
        return (low_bits(depth - 2 * c) << 2 * c, low_bits(c) << c, low_bits(c))
    if depth == 30 and r.random() < 0.7:
        widths = [10, 10, 10]
    elif depth >= 24 and r.random() < 0.4:
        widths = [8, 8, 8]
    elif depth == 16 and r.random() < 0.4:
        widths = [5, 6, 5]
    elif depth == 15 and r.random() < 0.4:
        widths = [5, 5, 5]
    else:
        while True:
            cuts = sorted(r.randint(0, depth) for _ in range(3))
            widths = [cuts[0], cuts[1] - cuts[0], cuts[2] - cuts[1]]
            if sum(widths):
                break
    order = [0, 1, 2]
    r.shuffle(order)
    spare = depth - sum(widths)
    masks = [0, 0, 0]
    at = 0
    for i in range(3):
        gap = r.randint(0, spare) if spare and r.random() < 0.5 else 0
        spare -= gap
        at += gap
        masks[order[i]] = low_bits(widths[i]) << at
        at += widths[i]
    return tuple(masks)


def random_map_size(r, full):
    full = min(full, 4096)
    k = r.randrange(20)
    if k < 11:
        return full
    if k < 17:
        return r.randint(1, full - 1) if full > 1 else 1
    return r.randint(1, 4096 if k == 19 else 300)


def random_colours(r, n):
    return [(r.getrandbits(16), r.getrandbits(16), r.getrandbits(16)) for _ in range(n)]


def widest(masks):
    return max(field_width(m) for m in masks)


def random_x11(r, l):
    f = r.randrange(20)
    l.format = XY_BITMAP if f < 2 else XY_PIXMAP if f < 9 else Z_PIXMAP
    l.depth = r.choice((1, 4, 8, 12, 15, 16, 24, 30, 32)) if r.random() < 0.4 else r.randint(1, 32)
    if l.format == XY_BITMAP:
        l.depth = 1
    allowed = [b for b in (1, 4, 8, 16, 24, 32) if b >= l.depth]
    if l.format == Z_PIXMAP:
        l.bits_per_pixel = allowed[0] if r.random() < 0.5 else r.choice(allowed)
    else:
        l.bits_per_pixel = 1 if r.random() < 0.7 else allowed[0]
    l.byte_order, l.bit_order = r.randrange(2), r.randrange(2)
    l.unit = r.choice((8, 16, 32))
    # X11 pads rows to at least a unit; a narrower pad is rarer.
    while True:
        l.pad = r.choice((8, 16, 32))
        if l.pad >= l.unit or r.random() >= 0.85:
            break
    if l.format == XY_BITMAP:
        l.visual = r.randrange(6)
        if l.visual >= TRUE_COLOR:
            l.masks = random_masks(r, 1)
        if r.random() < 0.5:
            l.colours = random_colours(r, r.randint(1, 256))
    elif l.depth <= 8:
        l.visual = r.randrange(6)
        full = 1 << l.depth
        if l.visual in (STATIC_GRAY, GRAY_SCALE):
            if r.random() < 0.7:
                l.colours = random_colours(r, random_map_size(r, full))
        elif l.visual in (STATIC_COLOR, PSEUDO_COLOR):
            if l.depth not in (1, 4, 8) or r.random() < 0.8:
                l.colours = random_colours(r, random_map_size(r, full))
        elif l.visual == TRUE_COLOR:
            l.masks = random_masks(r, l.depth)
            if r.random() < 0.4:
                l.colours = random_colours(r, random_map_size(r, full))
        else:
            l.masks = random_masks(r, l.depth)
            if r.random() < 0.7:
                l.colours = random_colours(r, random_map_size(r, 1 << widest(l.masks)))
        if l.visual < TRUE_COLOR and r.random() < 0.1:
            l.masks = random_masks(r, l.depth)
    else:
        l.visual = TRUE_COLOR if r.random() < 0.5 else DIRECT_COLOR
        l.masks = random_masks(r, l.depth)
        if r.random() < (0.75 if l.visual == DIRECT_COLOR else 0.4):
            l.colours = random_colours(r, random_map_size(r, 1 << min(widest(l.masks), 16)))
    extra = l.pad // 8 * r.randint(1, 3) if r.random() < 0.25 else 0
    l.bytes_per_line = shortest_row(l) + extra


def random_x10(r, l):
    l.x10 = True
    l.format = X10_XY if r.random() < 0.5 else X10_Z
    l.depth = r.randint(1, 8)
    if r.random() < 0.65:
        l.colours = random_colours(r, 1 << l.depth if r.random() < 0.4 else r.randint(1, 256))
    standard_colour = l.depth in (1, 4, 8)
    l.visual = r.randrange(6) if l.colours else r.randrange(4 if standard_colour else 2)
    l.byte_order = l.bit_order = 1
    l.unit, l.pad = 8, 32
    l.bits_per_pixel = l.depth
    l.bytes_per_line = shortest_row(l)


def random_layout(r):
    l = Layout()
    widths = (1, 2, 3, 5, 7, 8, 9, 13, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 100, 127)
    l.width = r.choice(widths) if r.random() < 0.6 else r.randint(1, 140)
    l.height = r.randint(1, 4)
    l.junk = r.random() < 0.5
    n = r.randrange(10)
    l.name_stored = n == 3
    length = 0 if n <= 3 else r.randint(1, 20) if n < 7 else r.randint(150, 399)
    l.name = bytes(r.randint(32, 126) for _ in range(length))
    if r.random() < 0.15:
        random_x10(r, l)
    else:
        random_x11(r, l)
    keep = low_bits(l.depth)
    above = low_bits(l.bits_per_pixel) & ~keep if (not l.x10 and l.format == Z_PIXMAP and l.junk) else 0
    l.stored = [(r.getrandbits(32) & keep) | (r.getrandbits(32) & above) for _ in range(l.width * l.height)]
    return l


def pack_msb_first(values, bits, length, fill):
    """Values of `bits` bits from the most significant bit of `length` bytes;
    the bits after them from `fill` (an int of at least as many bits)."""
    total = length * 8
    v = 0
    for p in values:
        v = (v << bits) | p
    used = len(values) * bits
    v = (v << (total - used)) | (fill & low_bits(total - used))
    return v.to_bytes(length, "big")


def bitmap_row(bits, l, r):
    """One row of bitmap data: whole units hold their pixels in bit order and
    are stored in byte order; bytes after the last whole unit (a pad
    narrower than the unit) hold eight pixels each in bit order."""
    fill = r.getrandbits(l.bytes_per_line * 8) if l.junk else 0
    canonical = pack_msb_first(bits, 1, l.bytes_per_line, fill)
    unit_bytes = l.unit // 8
    whole = l.bytes_per_line // unit_bytes * unit_bytes
    order = "big" if l.byte_order else "little"
    out = bytearray()
    for at in range(0, whole, unit_bytes):
        chunk = canonical[at:at + unit_bytes]
        if l.bit_order:
            value = int.from_bytes(chunk, "big")
        else:
            value = int.from_bytes(chunk.translate(BIT_REVERSE), "little")
        out += value.to_bytes(unit_bytes, order)
    tail = canonical[whole:]
    out += tail if l.bit_order else tail.translate(BIT_REVERSE)
    return bytes(out)


def z_row(l, y, r):
    values = l.stored[y * l.width:(y + 1) * l.width]
    if l.bits_per_pixel == 1:
        return bitmap_row(values, l, r)
    row = bytearray(r.getrandbits(8) for _ in range(l.bytes_per_line)) if l.junk else bytearray(l.bytes_per_line)
    if l.bits_per_pixel == 4:
        for x, v in enumerate(values):
            shift = 4 if (x % 2 == 0) == (l.bit_order == 1) else 0
            row[x // 2] = (row[x // 2] & ~(0xF << shift) & 0xFF) | (v << shift)
    else:
        n = l.bits_per_pixel // 8
        order = "big" if l.byte_order else "little"
        for x, v in enumerate(values):
            row[x * n:(x + 1) * n] = v.to_bytes(n, order)
    return bytes(row)


def image_data(l, r):
    out = bytearray()
    if l.is_xy():
        for k in range(l.depth):
            bit = l.depth - 1 - k
            for y in range(l.height):
                row = l.stored[y * l.width:(y + 1) * l.width]
                out += bitmap_row([(p >> bit) & 1 for p in row], l, r)
    else:
        for y in range(l.height):
            if l.x10:
                fill = r.getrandbits(l.bytes_per_line * 8) if l.junk else 0
                out += pack_msb_first(l.stored[y * l.width:(y + 1) * l.width], l.depth, l.bytes_per_line, fill)
            else:
                out += z_row(l, y, r)
    return bytes(out)


def encode(l, r):
    name = l.name if (l.name or l.name_stored) else None
    if l.x10:
        return xwd_files.x10_file(image_data(l, r), l.colours, name, display_type=l.visual, display_planes=l.depth,
                                  pixmap_format=l.format, pixmap_width=l.width, pixmap_height=l.height,
                                  window_width=l.width, window_height=l.height)
    channel_bits = widest(l.masks) if any(l.masks) else min(l.depth, 16)
    return xwd_files.x11_file(image_data(l, r), l.colours, name, pixmap_format=l.format, pixmap_depth=l.depth,
                              pixmap_width=l.width, pixmap_height=l.height, byte_order=l.byte_order,
                              bitmap_unit=l.unit, bitmap_bit_order=l.bit_order, bitmap_pad=l.pad,
                              bits_per_pixel=l.bits_per_pixel, bytes_per_line=l.bytes_per_line,
                              visual_class=l.visual, red_mask=l.masks[0], green_mask=l.masks[1],
                              blue_mask=l.masks[2], bits_per_rgb=max(channel_bits, 1),
                              colormap_entries=max(len(l.colours), 1 << min(channel_bits, 16)),
                              window_width=l.width, window_height=l.height)


def sweep_masks(depth):
    """Masks as X servers have them: 8-8-8 (10-bit at depths 30 and 31),
    5-6-5 at 16, 5-5-5 at 15, the depth split in three otherwise."""
    if depth >= 24:
        c = 10 if 30 <= depth < 32 else 8
        return (low_bits(c) << 2 * c, low_bits(c) << c, low_bits(c))
    if depth == 16:
        return (0xF800, 0x07E0, 0x001F)
    c = max(depth // 3, 1)
    return (low_bits(depth - 2 * c) << 2 * c, low_bits(c) << c, low_bits(c))


def sweep_files(seed):
    """(name, bytes) of the layouts X servers write at every depth from 1 to
    32, XYPixmap and ZPixmap, LSBFirst and MSBFirst (byte order equal to bit
    order, 32-bit units and pads), every width from 1 to 200 and from 4090
    to 4100, two rows: palettes up to 8 bits, TrueColor (odd widths) and
    DirectColor (even widths) above; stray bits in the padding of every
    other width."""
    out = []
    for fmt in (XY_PIXMAP, Z_PIXMAP):
        for depth in range(1, 33):
            for order in (0, 1):
                for width in list(range(1, 201)) + list(range(4090, 4101)):
                    r = random.Random("sweep/%d/%d/%d/%d/%d" % (seed, fmt, depth, order, width))
                    l = Layout()
                    l.format, l.depth, l.width, l.height = fmt, depth, width, 2
                    l.byte_order = l.bit_order = order
                    l.unit, l.pad = 32, 32
                    l.bits_per_pixel = 1 if fmt == XY_PIXMAP else min(b for b in (1, 4, 8, 16, 32) if b >= depth)
                    l.junk = width % 2 == 0
                    if depth <= 8:
                        l.visual = PSEUDO_COLOR
                        l.colours = random_colours(r, 1 << depth)
                    else:
                        l.visual = TRUE_COLOR if width % 2 else DIRECT_COLOR
                        l.masks = sweep_masks(depth)
                        if l.visual == DIRECT_COLOR:
                            l.colours = random_colours(r, 1 << min(widest(l.masks), 12))
                    l.bytes_per_line = shortest_row(l)
                    keep = low_bits(depth)
                    above = low_bits(l.bits_per_pixel) & ~keep if (fmt == Z_PIXMAP and l.junk) else 0
                    l.stored = [(r.getrandbits(32) & keep) | (r.getrandbits(32) & above) for _ in range(width * 2)]
                    name = "sweep_%s_d%02d_%s_w%04d.xwd" % ("xy" if fmt == XY_PIXMAP else "z", depth,
                                                            "msb" if order else "lsb", width)
                    out.append((name, encode(l, r)))
    return out


def random_files(count, seed):
    """(name, bytes) of `count` random valid files."""
    out = []
    for i in range(count):
        r = random.Random("%d/%d" % (seed, i))
        l = random_layout(r)
        out.append(("random_%05d.xwd" % i, encode(l, r)))
    return out


# ---- Damaged variants ---------------------------------------------------------

X11_HOSTILE = [  # (field offset, value, what)
    (0, 0xFFFFFFFF, "header_size_max"), (0, 99, "header_size_99"), (4, 8, "version_8"),
    (8, 3, "format_3"), (12, 0, "depth_0"), (12, 33, "depth_33"), (16, 0, "width_0"),
    (16, 0xFFFFFFFF, "width_max"), (20, 0x7FFFFFFF, "height_huge"), (28, 2, "byte_order_2"),
    (32, 24, "unit_24"), (32, 0, "unit_0"), (36, 5, "bit_order_5"), (40, 7, "pad_7"), (44, 7, "bpp_7"),
    (44, 64, "bpp_64"), (48, 0, "bpl_0"), (48, 1, "bpl_1"), (48, 0x80000000, "bpl_2g"),
    (52, 9, "visual_9"), (56, 0xFFFFFFFF, "red_mask_all"), (64, 0, "blue_mask_0"),
    (76, 0x10001, "ncolors_65537"), (76, 0xFFFFFFFF, "ncolors_max"), (76, 70000, "ncolors_70000"),
]
X10_HOSTILE = [  # (offset, size, value, what)
    (0, 4, 0xFFFFFFFF, "header_size_max"), (12, 4, 0, "planes_0"), (12, 4, 9, "planes_9"),
    (12, 4, 0xFFFFFFFF, "planes_minus_1"), (16, 4, 2, "format_2"), (20, 4, 0, "width_0"),
    (20, 4, 0x7FFFFFFF, "width_huge"), (24, 4, 0x7FFFFFFF, "height_huge"), (38, 2, 0xFFFF, "ncolors_minus_1"),
    (38, 2, 257, "ncolors_257"), (8, 4, 9, "display_type_9"),
]


def data_offset(data):
    """Where the image data starts, after the header and the colour map."""
    if len(data) < 40:
        return None
    size, version = struct.unpack(">II", data[:8])
    if version == 7 and len(data) >= 100:
        ncolors = struct.unpack(">I", data[76:80])[0]
        return size + 12 * ncolors
    if version == 6:
        ncolors = struct.unpack(">H", data[38:40])[0]
        return size + 8 * ncolors
    return None


def hostile_files(sources, seed):
    """Damaged variants of (name, bytes) sources."""
    r = random.Random("hostile/%d" % seed)
    out = [("hostile_empty.xwd", b""), ("hostile_text.xwd", b"P6\n1 1\n255\n\0\0\0")]
    for name, data in sources:
        stem = os.path.splitext(name)[0]
        offset = data_offset(data)
        cuts = {0, 7, 8, 39, 40, 99, 100, len(data) // 2, len(data) - 1}
        if offset is not None:
            header_size = struct.unpack(">I", data[:4])[0]
            cuts |= {header_size, (header_size + offset) // 2, offset, offset + 1}
        for n in sorted(c for c in cuts if 0 <= c < len(data)):
            out.append(("hostile_%s_cut%d.xwd" % (stem, n), data[:n]))
        version = struct.unpack(">I", data[4:8])[0] if len(data) >= 8 else 0
        if version == 7 and len(data) >= 100:
            for off, value, what in r.sample(X11_HOSTILE, 6):
                out.append(("hostile_%s_%s.xwd" % (stem, what), xwd_files.with_word(data, off, value)))
        elif version == 6 and len(data) >= 40:
            for off, size, value, what in r.sample(X10_HOSTILE, 5):
                d = bytearray(data)
                d[off:off + size] = value.to_bytes(size, "big")
                out.append(("hostile_%s_%s.xwd" % (stem, what), bytes(d)))
        for k in range(2):
            d = bytearray(data)
            for _ in range(3):
                at = r.randrange(min(len(d), 100))
                d[at] ^= 1 << r.randrange(8)
            out.append(("hostile_%s_flip%d.xwd" % (stem, k), bytes(d)))
    return out


# ---- Running the builds -------------------------------------------------------

class Build:
    """One tool and module; `wine` is the environment for a Windows build."""

    def __init__(self, tree, windows=False, wine=None):
        self.tree = os.path.abspath(tree)
        self.windows = windows
        self.wine = wine
        tool, module = ("xwdtool.exe", "xwdflt.dll") if windows else ("xwdtool", "libxwdflt.so")
        self.tool = os.path.join(self.tree, tool)
        self.module = os.path.join(self.tree, module)
        for p in (self.tool, self.module):
            if not os.path.isfile(p):
                raise SystemExit("compare_builds: %s is missing" % p)

    def with_module(self, other):
        """This build's tool with the other build's module."""
        mixed = Build.__new__(Build)
        mixed.__dict__.update(self.__dict__)
        mixed.module = other.module
        return mixed

    def run(self, args, cwd):
        module = windows_path(self.module) if self.windows else self.module
        cmd = ([self.tool] if not self.windows else ["wine", self.tool]) + list(args) + ["--module", module]
        try:
            res = subprocess.run(cmd, cwd=cwd, env=self.wine, capture_output=True, timeout=600)
        except subprocess.TimeoutExpired:
            return (None, b"", b"timed out")
        return (res.returncode, res.stdout, res.stderr)


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def read_or_none(path):
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def decode_each(build, names, inputs, out, jobs):
    """Per input: info --json and convert to PPM, one run each (Linux)."""
    os.makedirs(out, exist_ok=True)
    rel = os.path.relpath(inputs, out)

    def one(name):
        src = os.path.join(rel, name)
        ppm = os.path.splitext(name)[0] + ".ppm"
        info = build.run(["info", "--json", src], out)
        conv = build.run(["convert", src, ppm], out)
        return name, {"info": info, "convert": conv, "ppm": read_or_none(os.path.join(out, ppm))}

    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        return dict(pool.map(one, names))


def decode_batches(build, names, inputs, out, chunk=400):
    """The same in batch runs (one wine start decodes many files): a chunk's
    output is compared as a whole, and each file's PPM on its own."""
    os.makedirs(out, exist_ok=True)
    rel = os.path.relpath(inputs, out)
    results = {}
    for i in range(0, len(names), chunk):
        part = names[i:i + chunk]
        srcs = [os.path.join(rel, n) for n in part]
        results["batch %d: info" % (i // chunk)] = {"info": build.run(["info", "--json"] + srcs, out)}
        results["batch %d: convert" % (i // chunk)] = {
            "convert": build.run(["convert"] + srcs + ["-d", ".", "--to", "ppm", "--jobs", "1"], out)}
    for n in names:
        results[n] = {"ppm": read_or_none(os.path.join(out, os.path.splitext(n)[0] + ".ppm"))}
    return results


WRITE_BITS = (None, 1, 4, 8, 16, 24, 32)
ORIENTATIONS = ("top-down", "bottom-up")


def write_jobs(sources):
    jobs = []
    for s in sources:
        for variant in ("x11", "x10"):
            for bits in WRITE_BITS:
                for orientation in ORIENTATIONS:
                    out = "%s.%s.%s.%s.xwd" % (os.path.splitext(s)[0], variant, bits or "default", orientation)
                    args = ["--variant", variant, "--orientation", orientation]
                    if bits:
                        args += ["--bits", str(bits)]
                    jobs.append((out, s, args))
    return jobs


def write_each(build, jobs, inputs, out, workers):
    os.makedirs(out, exist_ok=True)
    rel = os.path.relpath(inputs, out)

    def one(job):
        name, src, args = job
        res = build.run(["convert", os.path.join(rel, src), name] + args, out)
        return name, {"convert": res, "xwd": read_or_none(os.path.join(out, name))}

    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        return dict(pool.map(one, jobs))


def write_batches(build, jobs, inputs, out):
    """Windows: one batch per variant, bits and orientation over all sources."""
    groups = {}
    for name, src, args in jobs:
        groups.setdefault(tuple(args), []).append((name, src))
    results = {}
    for args, members in groups.items():
        sub = "_".join(a.lstrip("-") for a in args)
        here = os.path.join(out, sub)
        os.makedirs(here, exist_ok=True)
        srcs = [os.path.join(os.path.relpath(inputs, here), src) for _, src in members]
        results["batch " + sub] = {"convert": build.run(["convert"] + srcs + ["-d", ".", "--to", "xwd", "--jobs", "1"]
                                                        + list(args), here)}
        for name, src in members:
            results[name] = {"xwd": read_or_none(os.path.join(here, os.path.splitext(src)[0] + ".xwd"))}
    return results


KIND_CONVERSIONS = [("png", []), ("bmp", []), ("ppm", []), ("pgm", []), ("pbm", []), ("pnm", []), ("xwd", []),
                    ("png", ["--crop", "7x5+3+2"]), ("bmp", ["--crop", "40x30"]), ("png", ["--resize", "50%"]),
                    ("ppm", ["--resize", "33x17!"]), ("xwd", ["--resize", "20x"]), ("png", ["--thumbnail", "24"]),
                    ("png", ["--png-level", "0"]), ("xwd", ["--bits", "4", "--orientation", "bottom-up"])]


def kind_inputs(before, inputs, xwds, sources, work):
    """The --kinds inputs: the dumps and netpbm sources, PNG and BMP files the
    before build makes of some of them, and compressed copies of some dumps."""
    import bz2
    import gzip
    import lzma
    names = list(xwds) + list(sources)
    scratch = os.path.join(work, "kind-inputs")
    os.makedirs(scratch, exist_ok=True)
    for src in list(sources) + list(xwds)[::8]:
        for kind in ("png", "bmp"):
            name = "made_%s_%s.%s" % (os.path.splitext(src)[0], kind, kind)
            before.run(["convert", os.path.join(inputs, src), os.path.join(inputs, name)], scratch)
            if os.path.exists(os.path.join(inputs, name)):
                names.append(name)
    for src in list(xwds)[::10]:
        data = open(os.path.join(inputs, src), "rb").read()
        for suffix, pack in (("gz", gzip.compress), ("bz2", bz2.compress), ("xz", lzma.compress)):
            name = "packed_%s_%s.xwd.%s" % (os.path.splitext(src)[0], suffix, suffix)
            with open(os.path.join(inputs, name), "wb") as f:
                f.write(pack(data))
            names.append(name)
    return names


def kind_stem(name):
    return name.split(".")[0]


def kinds_each(build, names, inputs, out, workers):
    """Per input and conversion, one run (Linux); info --json of each input."""
    os.makedirs(out, exist_ok=True)
    rel = os.path.relpath(inputs, out)
    work = [("info", n, None, None) for n in names]
    work += [(str(i), n, kind, args) for i, (kind, args) in enumerate(KIND_CONVERSIONS) for n in names]

    def one(job):
        tag, name, kind, args = job
        if kind is None:
            return "info " + name, {"info": build.run(["info", "--json", os.path.join(rel, name)], out)}
        target = "%s.%s.%s" % (kind_stem(name), tag, kind)
        res = build.run(["convert", os.path.join(rel, name), target] + args, out)
        return target, {"convert": res, "output": read_or_none(os.path.join(out, target))}

    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        return dict(pool.map(one, work))


def kinds_batches(build, names, inputs, out):
    """Windows: one batch per conversion over every input."""
    results = {}
    for i, (kind, args) in enumerate(KIND_CONVERSIONS):
        here = os.path.join(out, str(i))
        os.makedirs(here, exist_ok=True)
        srcs = [os.path.join(os.path.relpath(inputs, here), n) for n in names]
        results["batch %d" % i] = {"convert": build.run(["convert"] + srcs + ["-d", ".", "--to", kind, "--jobs", "1"]
                                                        + args, here)}
        for n in names:
            results["%d %s" % (i, n)] = {"output": read_or_none(os.path.join(here, kind_stem(n) + "." + kind))}
    return results


# ---- Comparing ----------------------------------------------------------------

def first_difference(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return i
    return min(len(a), len(b))


def describe_difference(a, b):
    """What differs between two results of one input, in words ([] if nothing)."""
    out = []
    for key in sorted(set(a) | set(b)):
        x, y = a.get(key), b.get(key)
        if x == y:
            continue
        if key in ("info", "convert"):
            labels = ("exit status", "standard output", "standard error")
            for label, u, v in zip(labels, x, y):
                if u != v:
                    if label == "exit status":
                        out.append("%s %s: %s / %s" % (key, label, u, v))
                    else:
                        at = first_difference(u, v)
                        out.append("%s %s differs at byte %d: %r / %r" % (
                            key, label, at, u[max(0, at - 20):at + 40], v[max(0, at - 20):at + 40]))
        elif x is None or y is None:
            out.append("%s written by %s only" % (key.upper(), "after" if x is None else "before"))
        else:
            out.append("%s differs: %d / %d bytes, first at byte %d" % (key.upper(), len(x), len(y),
                                                                          first_difference(x, y)))
    return out


def compare(before, after, what, differences):
    """Identical results; the others go to `differences`, and their names are returned."""
    same, differing = 0, []
    for name in sorted(before):
        d = describe_difference(before[name], after.get(name, {}))
        if d:
            differences.append([what, name, d])
            differing.append(name)
        else:
            same += 1
    return same, differing


def attribute(mixed, before, after):
    """Whose change a difference is, from the before tool run with the after
    module: the module's when that gives the after result, the tool's when it
    gives the before result."""
    if mixed == after:
        return "the module: the before tool with the after module gives the after result"
    if mixed == before:
        return "the tool: the before tool with the after module gives the before result"
    return "both: the before tool with the after module gives a third result"


def header_summary(path):
    """The header fields that pick a decoder, in one line."""
    with open(path, "rb") as f:
        data = f.read(100)
    if len(data) >= 100 and struct.unpack(">I", data[4:8])[0] == 7:
        h = struct.unpack(">25I", data)
        formats = {0: "XYBitmap", 1: "XYPixmap", 2: "ZPixmap"}
        return ("X11 %s depth %d bits_per_pixel %d, %d x %d, byte_order %d bit_order %d unit %d pad %d "
                "bytes_per_line %d, visual %d masks %#x %#x %#x, ncolors %d, header_size %d" % (
                    formats.get(h[2], h[2]), h[3], h[11], h[4], h[5], h[7], h[9], h[8], h[10], h[12], h[13],
                    h[14], h[15], h[16], h[19], h[0]))
    if len(data) >= 40 and struct.unpack(">I", data[4:8])[0] == 6:
        h = struct.unpack(">7I6h", data[:40])
        return "X10 %s planes %d, %d x %d, display_type %d, ncolors %d, header_size %d" % (
            {0: "XY", 1: "Z"}.get(h[4], h[4]), h[3], h[5], h[6], h[2], h[12], h[0])
    return "%d bytes, not an XWD header" % len(data)


def exit_counts(results):
    counts = {}
    for r in results.values():
        if "info" in r and "convert" in r:
            key = r["convert"][0]
            counts[key] = counts.get(key, 0) + 1
    return counts


def module_rows(tree, names, inputs, unit=None, module=None, chunk=400):
    """What module_rows of `tree` prints for each input: {name: line}."""
    env = dict(os.environ)
    env.pop("XWD_TEST_VECTOR_UNIT", None)
    if unit:
        env["XWD_TEST_VECTOR_UNIT"] = unit
    tool = os.path.join(os.path.abspath(tree), "module_rows")
    out = {}
    for i in range(0, len(names), chunk):
        part = names[i:i + chunk]
        cmd = [tool] + (["--module", os.path.abspath(module)] if module else []) + part
        res = subprocess.run(cmd, cwd=inputs, env=env, capture_output=True, timeout=3600)
        if res.returncode != 0:
            raise SystemExit("compare_builds: %s failed: %s" % (" ".join(cmd[:3]), res.stderr.decode()[-500:]))
        lines = res.stdout.decode().splitlines()
        if len(lines) != len(part):
            raise SystemExit("compare_builds: module_rows printed %d lines for %d inputs" % (len(lines), len(part)))
        for name, line in zip(part, lines):
            out[name] = line
    return out


def processor_has(flag):
    """Whether /proc/cpuinfo lists the flag (False where it cannot be read)."""
    try:
        with open("/proc/cpuinfo") as f:
            return any(line.startswith("flags") and flag in line.split() for line in f)
    except OSError:
        return False


def compare_rows(before_tree, after_tree, inputs, names, differences, totals):
    """Every row, flag and palette the before module delivers against what
    the after module delivers on its scalar path and on its SSE2 path."""
    before = module_rows(after_tree, names, inputs, module=os.path.join(before_tree, "libxwdflt.so"))
    # The scalar path, SSE2, AVX2, AVX2 and GFNI, and what the processor
    # has (AVX-512 with VBMI where it has that).
    paths = [("none", "scalar"), ("sse2", "SSE2")]
    if processor_has("avx2"):
        paths.append(("avx2", "AVX2"))
    if processor_has("avx2") and processor_has("gfni"):
        paths.append(("gfni", "AVX2 and GFNI"))
    for unit, label in paths + [(None, "processor's own")]:
        after = module_rows(after_tree, names, inputs, unit=unit)
        same = 0
        for n in names:
            if before[n] == after[n]:
                same += 1
            else:
                differences.append(["rows (%s)" % label, n, ["before: " + before[n], "after:  " + after[n]]])
        totals.append(("rows, after on the %s path" % label, len(names), same, 0, 0))
    loaded = sum(1 for n in names if " load 1 " in before[n])
    print("rows: the before module loaded %d of %d inputs whole" % (loaded, len(names)))


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--before", required=True, help="build/linux tree: xwdtool and libxwdflt.so")
    p.add_argument("--after", required=True, help="build/linux tree: xwdtool and libxwdflt.so")
    p.add_argument("--windows-before", help="build/windows tree: xwdtool.exe and xwdflt.dll (optional)")
    p.add_argument("--windows-after", help="build/windows tree: xwdtool.exe and xwdflt.dll (optional)")
    p.add_argument("--wineprefix", help="wine prefix for the Windows builds (default: beside --windows-before)")
    p.add_argument("--random", type=int, default=2000, help="random valid layouts to decode (default 2000)")
    p.add_argument("--seed", type=int, default=1, help="seed of the random layouts (default 1)")
    p.add_argument("--jobs", type=int, default=2, help="tool runs at a time (default 2)")
    p.add_argument("--keep", metavar="DIR", help="work in DIR and keep the inputs and outputs there")
    p.add_argument("--show", type=int, default=40, help="differences listed in full (default 40)")
    p.add_argument("--sweep", action="store_true",
                   help="also decode the layouts X servers write at every depth, both orders, widths 1-200 and 4090-4100")
    p.add_argument("--rows", action="store_true",
                   help="also compare every delivered row and palette (AFTER/module_rows): the before module against"
                        " the after module's scalar, SSE2 and processor's own paths")
    p.add_argument("--no-tool", action="store_true", help="with --rows: compare module rows only")
    p.add_argument("--kinds", action="store_true",
                   help="also convert the dumps, netpbm sources, PNG, BMP and compressed inputs to every output kind"
                        " and through the geometry options")
    args = p.parse_args()
    if bool(args.windows_before) != bool(args.windows_after):
        p.error("--windows-before and --windows-after go together")

    builds = [("linux", Build(args.before), Build(args.after))]
    if args.windows_before:
        sys.path.insert(0, HERE)
        from wine_prefix import ensure_prefix, start_server, stop_server, wine_env
        prefix = args.wineprefix or os.path.join(os.path.dirname(os.path.abspath(args.windows_before)), "wineprefix")
        ensure_prefix(prefix)
        start_server(prefix)
        env = wine_env(prefix)
        builds.append(("windows", Build(args.windows_before, True, env), Build(args.windows_after, True, env)))

    work = os.path.abspath(args.keep) if args.keep else tempfile.mkdtemp(prefix="compare_builds_")
    if args.keep:
        shutil.rmtree(work, ignore_errors=True)
    inputs = os.path.join(work, "inputs")
    os.makedirs(inputs)
    try:
        # Inputs, each under a name of its own in one directory.
        groups = {"corpus": [], "samples": [], "random": [], "hostile": [], "sweep": []}
        for group, directory in (("corpus", CORPUS), ("samples", SAMPLES)):
            for f in sorted(os.listdir(directory)):
                if f.endswith(".xwd"):
                    name = "%s_%s" % (group, f)
                    shutil.copyfile(os.path.join(directory, f), os.path.join(inputs, name))
                    groups[group].append(name)
        generated = random_files(args.random, args.seed)
        # Damaged variants of every 100th random file and of a few real dumps.
        real = [(n, open(os.path.join(inputs, n), "rb").read()) for n in groups["corpus"][::6]]
        damaged = hostile_files(generated[::100] + real, args.seed)
        swept = sweep_files(args.seed) if args.sweep else []
        for group, files in (("random", generated), ("hostile", damaged), ("sweep", swept)):
            for name, data in files:
                with open(os.path.join(inputs, name), "wb") as f:
                    f.write(data)
                groups[group].append(name)
        sources = sorted(f for f in os.listdir(CORPUS) if f.startswith("src_"))
        for s in sources:
            shutil.copyfile(os.path.join(CORPUS, s), os.path.join(inputs, s))
        names = [n for g in ("corpus", "samples", "random", "hostile", "sweep") for n in groups[g]]
        jobs = write_jobs(sources)
        print("inputs: %s; writes: %d jobs from %s" % (
            ", ".join("%d %s" % (len(groups[g]), g) for g in groups), len(jobs), ", ".join(sources)))

        kinds = []
        if args.kinds:
            kinds = kind_inputs(builds[0][1], inputs, groups["corpus"] + groups["samples"], sources, work)
            print("kinds: %d inputs, %d conversions each" % (len(kinds), len(KIND_CONVERSIONS)))

        differences = []
        totals = []
        if args.rows:
            compare_rows(args.before, args.after, inputs, names, differences, totals)
        for platform, before, after in ([] if args.no_tool else builds):
            decoded = {}
            written = {}
            for side, build in (("before", before), ("after", after)):
                out = os.path.join(work, platform, side)
                if platform == "windows":
                    decoded[side] = decode_batches(build, names, inputs, os.path.join(out, "decode"))
                    written[side] = write_batches(build, jobs, inputs, os.path.join(out, "write"))
                else:
                    decoded[side] = decode_each(build, names, inputs, os.path.join(out, "decode"), args.jobs)
                    written[side] = write_each(build, jobs, inputs, os.path.join(out, "write"), args.jobs)
            first = len(differences)
            same_decodes, odd_decodes = compare(decoded["before"], decoded["after"], platform + " decode", differences)
            same_writes, odd_writes = compare(written["before"], written["after"], platform + " write", differences)
            if platform == "linux" and (odd_decodes or odd_writes):
                mixed = before.with_module(after)
                out = os.path.join(work, platform, "mixed")
                results = decode_each(mixed, odd_decodes, inputs, os.path.join(out, "decode"), args.jobs)
                results.update(write_each(mixed, [j for j in jobs if j[0] in odd_writes], inputs,
                                          os.path.join(out, "write"), args.jobs))
                for entry in differences[first:]:
                    side = decoded if entry[0].endswith("decode") else written
                    entry[2].append("from " + attribute(results[entry[1]], side["before"][entry[1]],
                                                        side["after"][entry[1]]))
            totals.append((platform, len(decoded["before"]), same_decodes, len(written["before"]), same_writes))
            if kinds:
                converted = {}
                for side, build in (("before", before), ("after", after)):
                    out = os.path.join(work, platform, side, "kinds")
                    converted[side] = (kinds_batches(build, kinds, inputs, out) if platform == "windows"
                                       else kinds_each(build, kinds, inputs, out, args.jobs))
                same_kinds, _ = compare(converted["before"], converted["after"], platform + " kinds", differences)
                made = sum(1 for r in converted["before"].values() if r.get("output") is not None)
                totals.append((platform + " kinds", len(converted["before"]), same_kinds, made, None))
            ppms = sum(1 for n in names if decoded["before"][n]["ppm"] is not None)
            xwds = sum(1 for j in jobs if written["before"][j[0]]["xwd"] is not None)
            print("%s: the before build wrote %d PPMs for %d inputs and %d files for %d writes" % (
                platform, ppms, len(names), xwds, len(jobs)))
            if platform == "linux":
                for group in ("corpus", "samples", "random", "hostile", "sweep"):
                    counts = exit_counts({n: decoded["before"][n] for n in groups[group]})
                    print("%s %s: convert exit status %s" % (platform, group, ", ".join(
                        "%s for %d" % (k, v) for k, v in sorted(counts.items(), key=lambda kv: str(kv[0])))))
                ok = sum(1 for r in written["before"].values() if r["convert"][0] == 0)
                print("%s writes: %d of %d exit 0" % (platform, ok, len(written["before"])))

        print()
        for platform, n, same, w, wsame in totals:
            if platform.startswith("rows"):
                print("%s: %d inputs, %d identical" % (platform, n, same))
                continue
            if platform.endswith("kinds"):
                print("%s: %d conversions and info runs (%d files written), %d identical" % (platform, n, w, same))
                continue
            unit = "inputs decoded" if platform == "linux" else "batches and PPMs"
            print("%s: %d %s (info --json and PPM), %d identical; %d writes, %d identical" % (
                platform, n, unit, same, w, wsame))
        if differences:
            print("\n%d differences:" % len(differences))
            for what, name, d in differences[:args.show]:
                path = os.path.join(inputs, name)
                print("  %s %s%s:" % (what, name, " (%s)" % header_summary(path) if os.path.exists(path) else ""))
                for line in d:
                    print("      " + line)
            if len(differences) > args.show:
                print("  ... and %d more (--show)" % (len(differences) - args.show))
            return 1
        print("no differences")
        return 0
    finally:
        if len(builds) > 1:
            stop_server(prefix)
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
