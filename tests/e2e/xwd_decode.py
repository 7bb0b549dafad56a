"""A plain decoder of XWD files, X11 and X10, written from the format alone: the tests' reference.

It shares nothing with the module and is slow on purpose (one pixel at a
time, every rule spelt out). What it reads of X11 files:

- ZPixmap with 1, 4, 8, 16, 24 or 32 bits per pixel (multi-byte pixels in
  `byte_order`; of two 4-bit pixels in a byte the leftmost is the high
  nibble under MSBFirst `bitmap_bit_order`, the low one under LSBFirst, as X
  servers store them), XYPixmap and XYBitmap (one plane of bitmap data per
  bit of `pixmap_depth`, `pixmap_height` rows of `bytes_per_line` bytes each,
  the plane stored first the most significant bit), depths 1 to 32;
- bitmap data (XY planes, 1-bit pixels) in `bitmap_unit`s of 8, 16 or 32 bits
  whose bytes follow `byte_order`; `bitmap_bit_order` says whether the
  leftmost pixel of a unit is its most or least significant bit;
- TrueColor: each channel is its mask's field of the pixel; a field of 8 bits
  or more keeps its upper 8 bits, a narrower one is widened by repeating its
  bits (5 bits abcde give abcdeabc);
- DirectColor: each channel's field is an index into the colour map and that
  entry's red, green or blue (upper byte) is the channel; an index at or past
  `ncolors` gives 0. Without a colour map the masks scale it, as TrueColor;
- the other classes (StaticGray, GrayScale, StaticColor, PseudoColor): the
  pixel is an index into the colour map, whatever the masks say; past its
  end the pixel is black. So is a TrueColor or DirectColor pixel whose masks
  are all 0. A grey pixel deeper than 8 bits without a colour map is its own
  grey level, of which the upper 8 bits are kept;
- an XYBitmap has no colours of its own: 0 is black, 1 white.

The colour map is `ncolors` 12-byte entries after the header (pixel u32,
red, green, blue u16, flags, pad; big-endian), the image follows it.

X10 files (`file_version` 6): a 40-byte header, then `window_ncolors`
8-byte entries (pixel, red, green, blue, u16 each), then the image of
`display_planes` bits per pixel: in Z format (1) rows of pixels packed from
the most significant bit, each row padded to 32 bits; in XY format (0) one
plane after another, the first stored the most significant bit, each of
`pixmap_height` rows of one bit per pixel padded to 32 bits. A pixel
indexes the colour map, past its end black; without a map the grey display
types (0, 1) give evenly spaced greys from black to white."""
import struct

from pnm import Image
from xwd_header import parse_header

XY_BITMAP, XY_PIXMAP, Z_PIXMAP = 0, 1, 2
LSB_FIRST, MSB_FIRST = 0, 1
STATIC_GRAY, GRAY_SCALE, STATIC_COLOR, PSEUDO_COLOR, TRUE_COLOR, DIRECT_COLOR = range(6)


class DecodeError(ValueError):
    pass


def colour_map(data, header):
    """The colour map as a list of (red, green, blue) 16-bit triples, in file order."""
    start = header["header_size"]
    entries = []
    for i in range(header["ncolors"]):
        at = start + 12 * i
        if at + 12 > len(data):
            raise DecodeError("colour map cut short at entry %d" % i)
        _pixel, r, g, b, _flags, _pad = struct.unpack(">IHHHBB", data[at:at + 12])
        entries.append((r, g, b))
    return entries


def field_shift(mask):
    """Position of the lowest set bit of a mask (0 for an empty mask)."""
    if mask == 0:
        return 0
    shift = 0
    while not (mask >> shift) & 1:
        shift += 1
    return shift


def field_width(mask):
    return bin(mask).count("1")


def widen(value, bits):
    """A field of `bits` bits as an 8-bit intensity: upper 8 bits, or bits repeated."""
    if bits == 0:
        return 0
    if bits >= 8:
        return (value >> (bits - 8)) & 0xFF
    acc, have = 0, 0
    while have < 8:
        acc = (acc << bits) | value
        have += bits
    return (acc >> (have - 8)) & 0xFF


def bitmap_row_bits(row, width, xoffset, unit, byte_order, bit_order):
    """The pixels of one row of bitmap data, leftmost first, as a string of '0' and '1'."""
    if unit not in (8, 16, 32):
        raise DecodeError("bitmap_unit %d" % unit)
    unit_bytes = unit // 8
    needed = xoffset + width
    units = (needed + unit - 1) // unit
    pieces = []
    for u in range(units):
        chunk = row[u * unit_bytes:(u + 1) * unit_bytes]
        if len(chunk) < unit_bytes:
            # A row padded to less than a unit ends in part of one. When the byte and
            # bit orders agree the bytes present hold the same pixels as in a whole
            # unit; when they differ the part has no defined layout.
            if byte_order != bit_order or len(chunk) * 8 < needed - u * unit:
                raise DecodeError("bitmap row shorter than its pixels")
            chunk = chunk + bytes(unit_bytes - len(chunk))
        value = int.from_bytes(chunk, "big" if byte_order == MSB_FIRST else "little")
        bits = format(value, "0%db" % unit)  # most significant bit first
        pieces.append(bits if bit_order == MSB_FIRST else bits[::-1])
    return "".join(pieces)[xoffset:xoffset + width]


def _pixel_values_z(image, header):
    """Rows of pixel values of a ZPixmap."""
    w, h = header["pixmap_width"], header["pixmap_height"]
    bpp, bpl = header["bits_per_pixel"], header["bytes_per_line"]
    xoffset = header["xoffset"]
    rows = []
    for y in range(h):
        row = image[y * bpl:(y + 1) * bpl]
        if len(row) < bpl:
            raise DecodeError("image cut short at row %d" % y)
        if bpp == 1:
            bits = bitmap_row_bits(row, w, xoffset, header["bitmap_unit"], header["byte_order"],
                                   header["bitmap_bit_order"])
            rows.append([int(c) for c in bits])
            continue
        if bpp == 4:
            high_first = header["bitmap_bit_order"] == MSB_FIRST
            values = []
            for x in range(xoffset, xoffset + w):
                if x // 2 >= len(row):
                    raise DecodeError("row %d shorter than its pixels" % y)
                byte = row[x // 2]
                values.append(byte >> 4 if (x % 2 == 0) == high_first else byte & 0x0F)
            rows.append(values)
            continue
        if bpp not in (8, 16, 24, 32):
            raise DecodeError("ZPixmap with %d bits per pixel" % bpp)
        size = bpp // 8
        order = "big" if header["byte_order"] == MSB_FIRST else "little"
        values = []
        for x in range(xoffset, xoffset + w):
            chunk = row[x * size:(x + 1) * size]
            if len(chunk) < size:
                raise DecodeError("row %d shorter than its pixels" % y)
            values.append(int.from_bytes(chunk, order))
        rows.append(values)
    return rows


def _pixel_values_xy(image, header):
    """Rows of pixel values merged from the planes of an XYPixmap (or XYBitmap)."""
    w, h = header["pixmap_width"], header["pixmap_height"]
    depth, bpl = header["pixmap_depth"], header["bytes_per_line"]
    plane_size = bpl * h
    if len(image) < plane_size * depth:
        raise DecodeError("image holds %d bytes, %d planes need %d" % (len(image), depth, plane_size * depth))
    rows = [[0] * w for _ in range(h)]
    for plane in range(depth):
        bit = 1 << (depth - 1 - plane)  # the first plane stored is the most significant bit
        base = plane * plane_size
        for y in range(h):
            row = image[base + y * bpl:base + (y + 1) * bpl]
            bits = bitmap_row_bits(row, w, header["xoffset"], header["bitmap_unit"],
                                   header["byte_order"], header["bitmap_bit_order"])
            values = rows[y]
            for x, c in enumerate(bits):
                if c == "1":
                    values[x] |= bit
    return rows


def _colour_function(header, cmap):
    """A function from pixel value to (r, g, b) bytes, by the visual class."""
    depth = header["pixmap_depth"]
    visual = header["visual_class"]
    masks = [header["red_mask"], header["green_mask"], header["blue_mask"]]
    shifts = [field_shift(m) for m in masks]
    widths = [field_width(m) for m in masks]

    def scaled(p):
        return bytes(widen((p & masks[c]) >> shifts[c], widths[c]) for c in range(3))

    n = len(cmap)
    black = bytes(3)

    def indexed(p):
        return bytes(v >> 8 for v in cmap[p]) if p < n else black

    colour_map_class = visual in (STATIC_GRAY, GRAY_SCALE, STATIC_COLOR, PSEUDO_COLOR)
    if visual in (TRUE_COLOR, DIRECT_COLOR) and not any(masks):
        if not cmap:
            raise DecodeError("%s without masks or colour map" % ("TrueColor", "DirectColor")[visual - TRUE_COLOR])
        return indexed
    if depth > 8 and colour_map_class:
        if cmap:
            return indexed
        if visual not in (STATIC_GRAY, GRAY_SCALE):
            raise DecodeError("colour visual of depth %d without a colour map" % depth)
        return lambda p: bytes([p >> (depth - 8)] * 3)
    if visual == TRUE_COLOR or (visual == DIRECT_COLOR and not cmap):
        return scaled
    if visual == DIRECT_COLOR:
        def looked_up(p):
            out = []
            for c in range(3):
                index = (p & masks[c]) >> shifts[c]
                out.append(cmap[index][c] >> 8 if index < n else 0)
            return bytes(out)
        return looked_up
    if colour_map_class:
        if not cmap:
            raise DecodeError("colour-map visual without a colour map")
        return indexed
    raise DecodeError("visual class %d" % visual)


def x10_colour_map(data, header):
    """The colour map of an X10 file as (red, green, blue) 16-bit triples, in file order."""
    start = header["header_size"]
    entries = []
    for i in range(header["window_ncolors"]):
        at = start + 8 * i
        if at + 8 > len(data):
            raise DecodeError("colour map cut short at entry %d" % i)
        _pixel, r, g, b = struct.unpack(">HHHH", data[at:at + 8])
        entries.append((r, g, b))
    return entries


def _x10_bits(row, x, bits):
    """Value of `bits` bits at pixel x of a row packed from the most significant bit."""
    value = 0
    for i in range(x * bits, (x + 1) * bits):
        value = (value << 1) | ((row[i // 8] >> (7 - i % 8)) & 1)
    return value


def x10_pixel_rows(data, header):
    """Rows of pixel values of an X10 file."""
    w, h, planes = header["pixmap_width"], header["pixmap_height"], header["display_planes"]
    if not 1 <= planes <= 8:
        raise DecodeError("X10 file of %d planes" % planes)
    if header["window_ncolors"] < 0:
        raise DecodeError("negative window_ncolors")
    image = data[header["header_size"] + 8 * header["window_ncolors"]:]
    rows = []
    if header["pixmap_format"] == 1:  # Z format
        stride = ((w * planes + 31) >> 5) * 4
        for y in range(h):
            row = image[y * stride:(y + 1) * stride]
            if len(row) < stride:
                raise DecodeError("image cut short at row %d" % y)
            rows.append([_x10_bits(row, x, planes) for x in range(w)])
    elif header["pixmap_format"] == 0:  # XY format
        stride = ((w + 31) >> 5) * 4
        if len(image) < stride * h * planes:
            raise DecodeError("image holds %d bytes, %d planes need %d" % (len(image), planes, stride * h * planes))
        rows = [[0] * w for _ in range(h)]
        for plane in range(planes):
            bit = 1 << (planes - 1 - plane)
            for y in range(h):
                at = (plane * h + y) * stride
                row = image[at:at + stride]
                for x in range(w):
                    if _x10_bits(row, x, 1):
                        rows[y][x] |= bit
    else:
        raise DecodeError("X10 pixmap format %d" % header["pixmap_format"])
    return rows


def decode_x10(data, header):
    planes = header["display_planes"]
    cmap = x10_colour_map(data, header)
    rows = x10_pixel_rows(data, header)
    n = len(cmap)
    if cmap:
        def colour(p):
            return bytes(v >> 8 for v in cmap[p]) if p < n else bytes(3)
    elif header["display_type"] in (STATIC_GRAY, GRAY_SCALE):
        top = (1 << planes) - 1

        def colour(p):
            return bytes([(p * 255 + top // 2) // top] * 3)
    else:
        raise DecodeError("X10 colour display without a colour map")
    out = bytearray()
    for values in rows:
        for p in values:
            out += colour(p)
    return Image(header["pixmap_width"], header["pixmap_height"], out)


def pixel_rows(data):
    """(header, colour map, rows of pixel values) of an X11 XWD file's bytes.

    Pixel values are as stored, limited to the depth's bits."""
    try:
        header = parse_header(data)
    except ValueError as err:
        raise DecodeError(str(err))
    if header["variant"] != "X11":
        raise DecodeError("only X11 files have their pixel rows read here")
    depth = header["pixmap_depth"]
    if not 1 <= depth <= 32:
        raise DecodeError("depth %d" % depth)
    cmap = colour_map(data, header)
    image = data[header["header_size"] + 12 * header["ncolors"]:]
    fmt = header["pixmap_format"]
    if fmt == Z_PIXMAP:
        rows = _pixel_values_z(image, header)
    elif fmt in (XY_PIXMAP, XY_BITMAP):
        if fmt == XY_BITMAP and depth != 1:
            raise DecodeError("XYBitmap of depth %d" % depth)
        rows = _pixel_values_xy(image, header)
    else:
        raise DecodeError("pixmap format %d" % fmt)
    keep = (1 << depth) - 1 if depth < 32 else 0xFFFFFFFF
    return header, cmap, [[p & keep for p in values] for values in rows]


def decode(data):
    """The picture of an X11 or X10 XWD file's bytes, as a pnm.Image."""
    try:
        header = parse_header(data)
    except ValueError as err:
        raise DecodeError(str(err))
    if header["variant"] == "X10":
        return decode_x10(data, header)
    header, cmap, rows = pixel_rows(data)
    if header["pixmap_format"] == XY_BITMAP:
        colour = lambda p: b"\xff\xff\xff" if p else b"\0\0\0"  # noqa: E731
    else:
        colour = _colour_function(header, cmap)
    cache = {}
    out = bytearray()
    for values in rows:
        for p in values:
            rgb = cache.get(p)
            if rgb is None:
                rgb = cache[p] = colour(p)
            out += rgb
    return Image(header["pixmap_width"], header["pixmap_height"], out)


def decode_file(path):
    with open(path, "rb") as f:
        return decode(f.read())
