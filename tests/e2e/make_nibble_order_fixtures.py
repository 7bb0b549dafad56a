#!/usr/bin/python3
"""Regenerates the 4-bit dumps whose byte order and bit order differ.

Run by hand (needs netpbm); not part of the suites. Both files hold
src_few.ppm as 4-bit ZPixmap with a 16-entry colour map:
  cr_z4_lsb_msbbits: byte_order LSBFirst, bitmap_bit_order MSBFirst, the
                     leftmost pixel in the high nibble;
  cr_z4_msb_lsbbits: byte_order MSBFirst, bitmap_bit_order LSBFirst, the
                     leftmost pixel in the low nibble.
The nibble order follows bitmap_bit_order, as in X servers' own dumps; netpbm
reads them that way, and its decode (checked equal to the source) is the
reference."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
import pnm  # noqa: E402
import xwd_files  # noqa: E402

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "corpus")


def four_bit_dump(image, byte_order, bit_order):
    colours = sorted(image.colours())
    index = {c: i for i, c in enumerate(colours)}
    stride = (image.width + 1) // 2
    rows = bytearray()
    for y in range(image.height):
        row = bytearray(stride)
        for x in range(image.width):
            v = index[bytes(image.pixel(x, y))]
            high = (x % 2 == 0) == (bit_order == 1)
            row[x // 2] |= v << 4 if high else v
        rows += row
    cmap = xwd_files.widened(colours[i] if i < len(colours) else (0, 0, 0) for i in range(16))
    return xwd_files.x11_file(rows, cmap, b"nibbles", pixmap_format=2, pixmap_depth=4, pixmap_width=image.width,
                              pixmap_height=image.height, byte_order=byte_order, bitmap_unit=8,
                              bitmap_bit_order=bit_order, bitmap_pad=8, bits_per_pixel=4, bytes_per_line=stride,
                              visual_class=3, bits_per_rgb=8, colormap_entries=16, window_width=image.width,
                              window_height=image.height)


def main():
    source = pnm.read_pnm(os.path.join(CORPUS, "src_few.ppm"))
    for name, byte_order, bit_order in (("cr_z4_lsb_msbbits", 0, 1), ("cr_z4_msb_lsbbits", 1, 0)):
        data = four_bit_dump(source, byte_order, bit_order)
        ref = pnm.parse_pnm(subprocess.run(["xwdtopnm"], input=data, capture_output=True,
                                           check=True).stdout)
        if ref.rgb != source.rgb:
            raise SystemExit("%s: netpbm does not read back the source" % name)
        with open(os.path.join(CORPUS, name + ".xwd"), "wb") as f:
            f.write(data)
        pnm.write_ppm(os.path.join(CORPUS, "ref_" + name + ".ppm"), ref)
        print("wrote", name)


if __name__ == "__main__":
    main()
