"""What `xwdtool info` must print first for a file, worked out from its header bytes."""
from xwd_header import parse_header


def expected_info_lines(data):
    """The six leading `key: value` lines for an XWD file's bytes."""
    h = parse_header(data)
    width, height = h["pixmap_width"], h["pixmap_height"]
    if h["variant"] == "X11":
        depth = h["pixmap_depth"]
        bpp = depth if depth <= 8 else 32
    else:
        bpp = h["display_planes"]
    # Rows as the host receives them: bpp bits per pixel padded to 32-bit words.
    # A size beyond 32 bits is reported as 0xFFFFFFFF.
    row = (((width * (bpp & 0xFFFFFFFF)) + 31) >> 5) * 4
    size = min(row * height, 0xFFFFFFFF)
    return [
        "format: %s" % h["variant"],
        "width: %d" % (width & 0xFFFFFFFF),
        "height: %d" % (height & 0xFFFFFFFF),
        "bits_per_pixel: %d" % bpp,
        "image_size: %d" % size,
        "compression: None",
    ]
