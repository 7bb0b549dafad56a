"""The XWD file headers, read straight from the file bytes (all fields big-endian)."""
import struct

X11_FIELDS = (
    "header_size", "file_version", "pixmap_format", "pixmap_depth", "pixmap_width",
    "pixmap_height", "xoffset", "byte_order", "bitmap_unit", "bitmap_bit_order",
    "bitmap_pad", "bits_per_pixel", "bytes_per_line", "visual_class", "red_mask",
    "green_mask", "blue_mask", "bits_per_rgb", "colormap_entries", "ncolors",
    "window_width", "window_height", "window_x", "window_y", "window_bdrwidth",
)

X10_FIELDS = (
    "header_size", "file_version", "display_type", "display_planes", "pixmap_format",
    "pixmap_width", "pixmap_height", "window_width", "window_height", "window_x",
    "window_y", "window_bdrwidth", "window_ncolors",
)


def variant_of(data):
    """'X11' or 'X10' as the first two words say, None for anything else."""
    if len(data) < 8:
        return None
    size, version = struct.unpack(">II", data[:8])
    if version == 7 and size >= 100:
        return "X11"
    if version == 6 and size >= 40:
        return "X10"
    return None


def parse_header(data):
    """A dict of the header fields plus 'variant'."""
    variant = variant_of(data)
    if variant == "X11":
        values = struct.unpack(">25I", data[:100])
        fields = dict(zip(X11_FIELDS, values))
    elif variant == "X10":
        values = struct.unpack(">7i6h", data[:40])
        fields = dict(zip(X10_FIELDS, values))
        fields["header_size"] &= 0xFFFFFFFF
    else:
        raise ValueError("not an XWD header")
    fields["variant"] = variant
    return fields


def read_header(path):
    with open(path, "rb") as f:
        return parse_header(f.read(100))
