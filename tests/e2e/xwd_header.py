"""The XWD file headers, read straight from the file bytes (all fields big-endian)."""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
from xwd_files import X10_FIELDS, X11_FIELDS  # noqa: E402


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
