"""XWD files built field by field for the Python suites (tests/tool,
tests/e2e), the fuzzers' seed maker and the benchmark scripts: X11 (version
7) and X10 (version 6) headers whose every field is named (any value, the
hostile ones included: values are cut to the field's width, so -1 is all
ones), an optional window name, colour maps of both variants, and the
header's fields rewritten in bytes already built.

Headers and colour maps are stored most significant byte first unless
`order` is "<". Image bytes are the caller's. The readers (tests/e2e's
xwd_header.py and xwd_decode.py) are separate and build nothing."""
import struct

X11_FIELDS = (
    "header_size", "file_version", "pixmap_format", "pixmap_depth", "pixmap_width",
    "pixmap_height", "xoffset", "byte_order", "bitmap_unit", "bitmap_bit_order",
    "bitmap_pad", "bits_per_pixel", "bytes_per_line", "visual_class", "red_mask",
    "green_mask", "blue_mask", "bits_per_rgb", "colormap_entries", "ncolors",
    "window_width", "window_height", "window_x", "window_y", "window_bdrwidth",
)
# Seven 32-bit fields, then six 16-bit ones.
X10_FIELDS = (
    "header_size", "file_version", "display_type", "display_planes", "pixmap_format",
    "pixmap_width", "pixmap_height", "window_width", "window_height", "window_x",
    "window_y", "window_bdrwidth", "window_ncolors",
)
X10_WORDS = 7
X11_HEADER_BYTES, X10_HEADER_BYTES = 100, 40


def _named(names, fields):
    unknown = set(fields) - set(names)
    if unknown:
        raise KeyError("no such header field: %s" % ", ".join(sorted(unknown)))
    return [fields.get(k, 0) for k in names]


def _stored_name(window_name):
    """The name as stored: its bytes and a zero byte; nothing for None."""
    return b"" if window_name is None else bytes(window_name) + b"\0"


def x11_words(values, order=">"):
    """The 100 header bytes of 25 values in field order."""
    return struct.pack(order + "25I", *(v & 0xFFFFFFFF for v in values))


def x10_words(values, order=">"):
    """The 40 header bytes of 13 values in field order."""
    return struct.pack(order + "7I", *(v & 0xFFFFFFFF for v in values[:X10_WORDS])) + \
        struct.pack(order + "6H", *(v & 0xFFFF for v in values[X10_WORDS:]))


def x11_header(window_name=None, order=">", **fields):
    """An X11 header and its window name (with its zero byte; none for None).
    Fields not given are 0, but file_version 7 and header_size, which counts
    the name."""
    name = _stored_name(window_name)
    values = dict(header_size=X11_HEADER_BYTES + len(name), file_version=7)
    values.update(fields)
    return x11_words(_named(X11_FIELDS, values), order) + name


def x10_header(window_name=None, order=">", **fields):
    """An X10 header and its window name, as x11_header: file_version 6."""
    name = _stored_name(window_name)
    values = dict(header_size=X10_HEADER_BYTES + len(name), file_version=6)
    values.update(fields)
    return x10_words(_named(X10_FIELDS, values), order) + name


def x11_colour_map(colours, order=">", flags=7, pixels=None):
    """X11 colour map entries (12 bytes) of 16-bit (red, green, blue): entry i
    of pixel value i (or pixels[i]), flags DoRed | DoGreen | DoBlue."""
    return b"".join(struct.pack(order + "IHHHBB", pixels[i] if pixels else i, r, g, b, flags, 0)
                    for i, (r, g, b) in enumerate(colours))


def x10_colour_map(colours, order=">", pixels=None):
    """X10 colour map entries (8 bytes) of 16-bit (red, green, blue)."""
    return b"".join(struct.pack(order + "4H", pixels[i] if pixels else i, r, g, b)
                    for i, (r, g, b) in enumerate(colours))


def widened(colours):
    """8-bit (r, g, b) triples as 16-bit intensities (0xFF to 0xFFFF)."""
    return [(r * 257, g * 257, b * 257) for r, g, b in colours]


def x11_file(image=b"", colours=(), window_name=None, order=">", **fields):
    """A whole X11 file: header, name, colour map (ncolors counts it unless
    given) and the image bytes."""
    fields.setdefault("ncolors", len(colours))
    return x11_header(window_name, order, **fields) + x11_colour_map(colours, order) + bytes(image)


def x10_file(image=b"", colours=(), window_name=None, order=">", **fields):
    """A whole X10 file, as x11_file (window_ncolors counts the colours)."""
    fields.setdefault("window_ncolors", len(colours))
    return x10_header(window_name, order, **fields) + x10_colour_map(colours, order) + bytes(image)


def with_x11_fields(data, order=">", **fields):
    """`data` with the given X11 header fields rewritten, the rest kept."""
    out = bytearray(data)
    for name, value in fields.items():
        struct.pack_into(order + "I", out, 4 * X11_FIELDS.index(name), value & 0xFFFFFFFF)
    return bytes(out)


def with_word(data, offset, value, order=">"):
    """`data` with the 32-bit word at `offset` replaced (a header field chosen
    by offset, as the hostile suites sweep them)."""
    return bytes(data[:offset]) + struct.pack(order + "I", value & 0xFFFFFFFF) + bytes(data[offset + 4:])
