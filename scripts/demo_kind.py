"""Short lines saying what kind of XWD file a sample is, from `xwdtool info --json`."""


def _short(value):
    """'X11 (file_version 7)' -> 'X11'."""
    return str(value).split(" ")[0]


def describe_kind(info):
    """Lines for the gallery's first column: variant and format, size, depth, orders, colours."""
    lines = []
    variant = _short(info.get("variant", info.get("format", "?")))
    lines.append("%s %s" % (variant, info.get("pixmap_format", "")))
    size = "%s x %s" % (info.get("width", "?"), info.get("height", "?"))
    depth = info.get("depth", "?")
    if str(info.get("pixmap_format", "")).startswith("XY"):
        stored = "%s bit plane%s" % (depth, "" if depth == 1 else "s")
    else:
        stored = "%s bits per pixel" % info.get("file_bits_per_pixel", info.get("bits_per_pixel", "?"))
    lines.append("%s, depth %s, %s" % (size, depth, stored))
    if "bits_per_pixel" in info:
        lines.append("rows to the host at %s bits per pixel" % info["bits_per_pixel"])
    if "byte_order" in info:
        lines.append("bytes %s, bits %s, unit %s" % (
            info["byte_order"], info.get("bitmap_bit_order", "?"), info.get("bitmap_unit", "?")))
    visual = info.get("visual_class")
    if visual is not None:
        if visual in ("TrueColor", "DirectColor") and "red_mask" in info:
            lines.append("%s, masks %s %s %s" % (
                visual, info["red_mask"], info.get("green_mask", "?"), info.get("blue_mask", "?")))
            if visual == "DirectColor":
                ncolors = info.get("ncolors", 0)
                lines.append("each channel's field indexes the %s-entry colour map" % ncolors if ncolors
                             else "no colour map: channels scaled by the masks")
        else:
            lines.append("%s, %s colours in the map" % (visual, info.get("ncolors", "?")))
    name = info.get("window_name")
    if name:
        lines.append("window \u201c%s\u201d" % (name if len(name) <= 40 else name[:37] + "..."))
    return lines
