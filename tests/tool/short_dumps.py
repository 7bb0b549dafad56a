"""XWD files far shorter than their headers announce: the fixed header and
64 zero bytes, whose header describes a picture of up to 2 GiB. Shared by
the tool suites and the Windows equality check (tests/e2e)."""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
import xwd_files  # noqa: E402

# Stands for the line of a file that ends before its header's last part
# (truncated_message gives it for each file).
TRUNCATED = "the file ends after"
BAD_LAYOUT = "XWD header describes an image layout that cannot be read (FLT_ERR_FORMAT)"
TAIL = bytes(64)

RGB888 = dict(red_mask=0xFF0000, green_mask=0xFF00, blue_mask=0xFF)
RGB565 = dict(red_mask=0xF800, green_mask=0x7E0, blue_mask=0x1F)


def x11(**fields):
    """An X11 header, big-endian: both orders MSBFirst, unit and pad 8, no
    window name, every field not given 0."""
    values = dict(byte_order=1, bitmap_unit=8, bitmap_bit_order=1, bitmap_pad=8)
    values.update(fields)
    return xwd_files.x11_header(**values)


def x10(**fields):
    """An X10 header, big-endian, no window name, every field not given 0."""
    return xwd_files.x10_header(**fields)


# (file name, contents, what the tool says of it). The module refuses some
# layouts outright; the tool keeps its verdict for those.
CASES = [
    ("x11_xy32_width2e28.xwd", x11(pixmap_format=1, pixmap_depth=32, bits_per_pixel=32, pixmap_width=1 << 28,
                                   pixmap_height=1, bytes_per_line=1 << 25, **RGB888), TRUNCATED),
    ("x11_z16_width2e28.xwd", x11(pixmap_format=2, pixmap_depth=16, bits_per_pixel=16, pixmap_width=1 << 28,
                                  pixmap_height=1, bytes_per_line=1 << 29, **RGB565), TRUNCATED),
    ("x11_z8_16384x32767.xwd", x11(pixmap_format=2, pixmap_depth=8, bits_per_pixel=8, pixmap_width=16384,
                                   pixmap_height=32767, bytes_per_line=16384), TRUNCATED),
    ("x11_z8_bpl2e31.xwd", x11(pixmap_format=2, pixmap_depth=8, bits_per_pixel=8, pixmap_width=1,
                               pixmap_height=1, bytes_per_line=0x80000000), BAD_LAYOUT),
    # 24 planes of 65,535 rows
    ("x11_xy24_8192x65535.xwd", x11(pixmap_format=1, pixmap_depth=24, bits_per_pixel=32, pixmap_width=8192,
                                    pixmap_height=65535, bytes_per_line=1024, **RGB888), TRUNCATED),
    ("x11_xybitmap_2e20x511.xwd", x11(pixmap_format=0, pixmap_depth=1, bits_per_pixel=1, pixmap_width=1 << 20,
                                      pixmap_height=511, bytes_per_line=1 << 17), TRUNCATED),
    # 768 KiB of colour map the file lacks, before a 256 MiB picture
    ("x11_z8_map65536.xwd", x11(pixmap_format=2, pixmap_depth=8, bits_per_pixel=8, pixmap_width=8192,
                                pixmap_height=8192, bytes_per_line=8192, visual_class=3, colormap_entries=65536,
                                ncolors=65536), TRUNCATED),
    # 4-bit pixels cannot hold depth 8
    ("x11_z4_depth8_16384x32767.xwd", x11(pixmap_format=2, pixmap_depth=8, bits_per_pixel=4, pixmap_width=16384,
                                          pixmap_height=32767, bytes_per_line=8192), BAD_LAYOUT),
    ("x10_z8_16384x32767.xwd", x10(pixmap_format=1, display_planes=8, pixmap_width=16384, pixmap_height=32767),
     TRUNCATED),
    ("x10_xy8_16384x32767.xwd", x10(pixmap_format=0, display_planes=8, pixmap_width=16384, pixmap_height=32767),
     TRUNCATED),
    ("x10_z1_width2e28.xwd", x10(pixmap_format=1, display_planes=1, pixmap_width=1 << 28, pixmap_height=1),
     TRUNCATED),
    # a width X10's signed field cannot hold
    ("x10_xy8_width2e31.xwd", x10(pixmap_format=0, display_planes=8, pixmap_width=1 << 31, pixmap_height=1),
     BAD_LAYOUT),
]


def announced_parts(data):
    """(name, offset, bytes) of each part the header of `data` announces:
    the fixed header, the window name, the colour map, the image data."""
    version = struct.unpack(">I", data[4:8])[0]
    if version == 7:
        fixed, map_bytes = 100, lambda h: 12 * h[19]
        h = struct.unpack(">25I", data[:100].ljust(100, b"\0"))
        plane = h[12] * h[5]
        image = plane * h[3] if h[2] == 1 else plane
    else:
        fixed, map_bytes = 40, lambda h: 8 * h[12]
        h = struct.unpack(">7I6H", data[:40].ljust(40, b"\0"))
        row = lambda bits: ((h[5] * bits + 31) >> 5) * 4
        image = row(h[3]) * h[6] if h[4] == 1 else row(1) * h[6] * h[3]
    if len(data) < fixed:  # only the header and the window name are known
        parts = [("header", fixed), ("window name", h[0] - fixed)]
    else:
        parts = [("header", fixed), ("window name", h[0] - fixed), ("colour map", map_bytes(h)), ("image data", image)]
    out, offset = [], 0
    for name, size in parts:
        out.append((name, offset, size))
        offset += size
    return out


def short_part(data, length):
    """(part, bytes present, bytes announced) of the first part a file of the
    first `length` bytes of `data` lacks; None when it holds them all."""
    for name, offset, size in announced_parts(data[:length]):
        present = min(max(length - offset, 0), size)
        if present < size:
            return name, present, size
    return None


def shortfall(data, length=None):
    """What the tool says of the first `length` bytes of `data` (all of
    them by default) when they end before the last part: "the file ends
    after 1,010 of 6,572 bytes of image data"; None when they hold it all."""
    part = short_part(data, len(data) if length is None else length)
    if part is None:
        return None
    name, have, need = part
    return "the file ends after {:,} of {:,} bytes of {}{}".format(have, need, "" if name == "image data" else "the ",
                                                                    name)


def truncated_message(data):
    """convert's refusal of a short XWD file, its status name after the words."""
    return shortfall(data) + " (FLT_ERR_READ)"


def short_dumps():
    """(file name, bytes, message) of every case: header, then 64 bytes."""
    return [(name, header + TAIL, truncated_message(header + TAIL) if message == TRUNCATED else message)
            for name, header, message in CASES]
