#!/usr/bin/python3
"""libxwdflt.so.1's C interface from Python (ctypes), as a 64-bit program
calls it: opening from a name, a descriptor and memory, describing, rows in
every pixel format, writing every variant and depth, and its errors.

    test_library.py --library libxwdflt.so.1 --tool xwdtool --corpus DIR

The 64-bit tool (over the same library) is the reference for the fields
`info --json` prints and for the pixels (`convert ... --to ppm`)."""
import argparse
import glob
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, os.pardir, "e2e"))
sys.path.insert(0, os.path.join(HERE, os.pardir))
import pnm  # noqa: E402
import xwd_files  # noqa: E402
import xwdflt_ctypes as X  # noqa: E402

RESULTS = {"passed": 0, "failed": 0}


def check(ok, what):
    RESULTS["passed" if ok else "failed"] += 1
    print(("ok    " if ok else "FAIL  ") + what)


def expect_error(name, fn, what):
    try:
        fn()
    except X.Error as e:
        check(e.name == name, "%s: %s (%s)" % (what, e.name, e))
        return
    check(False, "%s: no error, %s expected" % (what, name))


X11_PIXMAP = {0: "XYBitmap", 1: "XYPixmap", 2: "ZPixmap"}
X10_PIXMAP = {1: "XY", 2: "Z"}
ORDER = {0: "LSBFirst", 1: "MSBFirst"}
VISUAL = ["StaticGray", "GrayScale", "StaticColor", "PseudoColor", "TrueColor", "DirectColor"]


def fields_of(info):
    """The library's description in the tool's words, for the fields both have."""
    x11 = info.variant == X.X11
    out = {"format": "X11" if x11 else "X10", "width": info.width, "height": info.height,
           "bits_per_pixel": info.bits_per_pixel, "image_size": info.image_size,
           "compression": info.compression.decode(), "header_size": info.header_size,
           "depth": info.pixmap_depth, "ncolors": info.ncolors, "window_width": info.window_width,
           "window_height": info.window_height, "window_x": info.window_x, "window_y": info.window_y,
           "window_bdrwidth": info.window_bdrwidth,
           "pixmap_format": (X11_PIXMAP if x11 else X10_PIXMAP).get(info.pixmap_format)}
    if info.visual_class < len(VISUAL):
        out["visual_class"] = VISUAL[info.visual_class]
    if x11:
        out.update({"file_bits_per_pixel": info.file_bits_per_pixel, "byte_order": ORDER.get(info.byte_order),
                    "bitmap_bit_order": ORDER.get(info.bitmap_bit_order), "bitmap_unit": info.bitmap_unit,
                    "bitmap_pad": info.bitmap_pad, "bytes_per_line": info.bytes_per_line,
                    "xoffset": info.xoffset, "red_mask": "0x%08x" % info.red_mask,
                    "green_mask": "0x%08x" % info.green_mask, "blue_mask": "0x%08x" % info.blue_mask,
                    "bits_per_rgb": info.bits_per_rgb, "colormap_entries": info.colormap_entries})
    return out


def check_describe(lib, tool, files):
    agree, compared = 0, 0
    for path in files:
        res = subprocess.run([tool, "info", "--json", path], capture_output=True)
        tool_info = json.loads(res.stdout)[0]
        try:
            with lib.open_path(path) as f:
                info = f.describe()
        except X.Error as e:
            if "error" not in tool_info:
                check(False, "%s: describe fails (%s), the tool describes it" % (path, e))
            continue
        if "error" in tool_info:
            continue
        compared += 1
        ours = fields_of(info)
        differ = [k for k, v in ours.items() if k in tool_info and tool_info[k] != v and
                  not (k == "image_size" and v >= 1 << 32)]
        name = info.window_name.decode("latin-1")
        if "window_name" in tool_info and tool_info["window_name"][:255] != name:
            differ.append("window_name")
        if differ:
            check(False, "%s: describe differs from info --json in %s" % (path, ", ".join(differ)))
        else:
            agree += 1
    check(agree == compared and compared > 50, "describe gives info --json's fields for %d of %d files"
          % (agree, compared))


def check_sources_and_formats(lib, tool, files):
    """Name, descriptor and memory give the same rows, the tool's pixels."""
    same, moved = 0, []
    for path in files:
        res = subprocess.run([tool, "convert", path, "-", "--to", "ppm"], capture_output=True)
        if res.returncode != 0:
            continue
        want = pnm.parse_pnm(res.stdout).rgb
        got = []
        with lib.open_path(path) as f:
            got.append(f.decode_image(X.RGB8)[1])
        fd = os.open(path, os.O_RDONLY)
        try:
            os.lseek(fd, 5, os.SEEK_SET)  # read from its first byte, whatever its position
            with lib.open_fd(fd) as f:
                got.append(f.decode_image(X.RGB8)[1])
            if os.lseek(fd, 0, os.SEEK_CUR) != 5:
                moved.append(path)
        finally:
            os.close(fd)
        with open(path, "rb") as fh:
            data = fh.read()
        with lib.open_memory(data) as f:
            got.append(f.decode_image(X.RGB8)[1])
        if got == [want] * 3:
            same += 1
        else:
            check(False, "%s: name, descriptor and memory give %s" % (
                path, ["the tool's pixels" if g == want else "other pixels" for g in got]))
    check(same > 50, "name, descriptor and memory give the tool's pixels for %d files" % same)
    check(not moved, "the caller's descriptor keeps its position (moved: %s)" % moved)


def check_rows_and_palette(lib, samples):
    grey = os.path.join(samples, "np_gray.xwd")
    photo = os.path.join(samples, "np_photo.xwd")
    indexed = os.path.join(samples, "xvfb_d8_screen_z.xwd")
    with lib.open_path(grey) as f:
        info = f.describe()
        _, rgb = f.decode_image(X.RGB8)
        _, g = f.decode_image(X.GREY8)
        check(info.grey == 1 and g == rgb[0::3], "a grey picture in GREY8: its levels")
    with lib.open_path(indexed) as f:
        info = f.describe()
        pal = f.palette()
        _, idx = f.decode_image(X.INDEX8)
        _, rgb = f.decode_image(X.RGB8)
        check(info.palette_size == 256 and len(pal) == 768 and
              b"".join(pal[i * 3:i * 3 + 3] for i in idx) == rgb, "INDEX8 with the palette gives RGB8")
        expect_error("EPIXELS", lambda: f.decode_image(X.GREY8), "GREY8 of a colour picture")
        code, rows = f.decode_rows(X.RGB8, stop_at=3)
        check(X.ERRORS[code] == "ESTOPPED" and [y for y, _ in rows] == [0, 1, 2, 3],
              "a row callback that stops at row 3: rows 0 to 3, then ESTOPPED")
        code, rows = f.decode_rows(X.RGBA8)
        check(code == 0 and len(rows) == info.height and all(len(r) == info.width * 4 for _, r in rows),
              "decode_rows: every row, of width x 4 bytes in RGBA8")
    with lib.open_path(photo) as f:
        info = f.describe()
        check(info.palette_size == 0 and info.bits_per_pixel == 32, "a photo is decoded as 32-bit colours")
        expect_error("EPIXELS", lambda: f.decode_image(X.INDEX8), "INDEX8 of 32-bit colours")
        expect_error("EPIXELS", f.palette, "the palette of 32-bit colours")
        size = lib.lib.xwdflt_row_bytes(info.width, X.RGB8) * info.height
        out = X.ctypes.create_string_buffer(size)
        code = lib.lib.xwdflt_decode_image(f.handle, X.RGB8, out, size - 1)
        check(X.ERRORS[code] == "EBUFFER", "decode_image into a buffer one byte short: EBUFFER")
        code = lib.lib.xwdflt_decode_image(f.handle, 7, out, size)
        check(X.ERRORS[code] == "EINVAL", "decode_image in a pixel format that does not exist: EINVAL")


def check_errors(lib, work):
    expect_error("EOPEN", lambda: lib.open_path(os.path.join(work, "missing.xwd")), "open a missing file")
    expect_error("EINVAL", lambda: lib.open_fd(-1), "open descriptor -1")
    not_xwd = os.path.join(work, "text.xwd")
    with open(not_xwd, "wb") as f:
        f.write(b"P6\n1 1\n255\n\0\0\0")
    with lib.open_path(not_xwd) as f:
        expect_error("EFORMAT", f.describe, "describe a PPM file")
        expect_error("EFORMAT", lambda: f.decode_image(X.RGB8), "decode a PPM file")
    with lib.open_memory(b"\0\0\0") as f:
        expect_error("EREAD", f.describe, "describe 3 bytes")
    depth33 = xwd_files.x11_file(image=bytes(64), pixmap_format=2, pixmap_depth=33, pixmap_width=4,
                                 pixmap_height=4, bits_per_pixel=32, bytes_per_line=16, bitmap_unit=32,
                                 bitmap_pad=32, visual_class=4)
    with lib.open_memory(depth33) as f:
        expect_error("EFORMAT", f.describe, "describe a depth-33 layout (the module refuses it)")
    good = xwd_files.x11_file(image=bytes(range(64)), pixmap_format=2, pixmap_depth=8, pixmap_width=8,
                              pixmap_height=8, bits_per_pixel=8, bytes_per_line=8, bitmap_unit=8,
                              bitmap_pad=8, visual_class=3, colours=[(i * 1024, 0, 0) for i in range(64)])
    with lib.open_memory(good[:-20]) as f:
        check(f.describe().height == 8, "a file cut in its last rows is described")
        code, rows = f.decode_rows(X.RGB8)
        check(X.ERRORS[code] == "EREAD" and len(rows) == 5, "then decoded up to its 5 whole rows: EREAD")
    check(lib.lib.xwdflt_strerror(999) == b"unknown error" and
          all(lib.lib.xwdflt_strerror(c) for c in range(len(X.ERRORS))), "every code has its text")


def check_writing(lib, work):
    w, h = 13, 5
    palette = bytes([0, 0, 0, 255, 255, 255, 200, 30, 40, 10, 200, 99])
    idx = bytes((x * 7 + y) % 2 for y in range(h) for x in range(w))
    idx4 = bytes((x * 7 + y) % 4 for y in range(h) for x in range(w))
    rgb = bytes((x * 19 + y * 3 + c * 50) % 256 for y in range(h) for x in range(w) for c in range(3))
    for variant, vname in ((X.X11, "X11"), (X.X10, "X10")):
        for depth in (1, 4, 8, 16, 24, 32):
            path = os.path.join(work, "w_%s_%d.xwd" % (vname, depth))
            indexed = depth <= 8 or variant == X.X10
            if indexed:
                data, pal, fmt = (idx, palette[:6], X.INDEX8) if depth == 1 else (idx4, palette, X.INDEX8)
                want = b"".join(pal[i * 3:i * 3 + 3] for i in data)
            else:
                data, pal, fmt, want = rgb, b"", X.RGB8, rgb
            try:
                lib.write_path(path, w, h, fmt, data, variant, depth, palette=pal)
                with lib.open_path(path) as f:
                    info = f.describe()
                    _, got = f.decode_image(X.RGB8)
                check(got == want and info.variant == variant and (info.file_bits_per_pixel == depth or
                                                                   not indexed or variant == X.X10),
                      "write %s at %d bits, read back: the same pixels" % (vname, depth))
            except X.Error as e:
                check(False, "write %s at %d bits: %s" % (vname, depth, e))
    bgrx = bytes(v for i in range(w * h) for v in (rgb[i * 3 + 2], rgb[i * 3 + 1], rgb[i * 3], 0x55))
    path = os.path.join(work, "bgrx.xwd")
    lib.write_path(path, w, h, X.BGRX8, bgrx, X.X11, 24)
    with lib.open_path(path) as f:
        check(f.decode_image(X.RGB8)[1] == rgb, "write BGRX8 at 24 bits (the fourth byte dropped)")
    out = os.path.join(work, "refused.xwd")
    expect_error("EDEPTH", lambda: lib.write_path(out, w, h, X.RGB8, rgb, X.X11, 12), "write at 12 bits")
    expect_error("EINVAL", lambda: lib.write_path(out, w, h, X.RGB8, rgb, 9, 24), "write variant 9")
    expect_error("EPIXELS", lambda: lib.write_path(out, w, h, X.RGB8, rgb, X.X11, 8), "write RGB8 at 8 bits")
    expect_error("EPIXELS", lambda: lib.write_path(out, w, h, X.INDEX8, idx4, X.X11, 8, palette=palette[:6]),
                 "write an index beyond the palette")
    expect_error("EPIXELS", lambda: lib.write_path(out, w, h, X.INDEX8, idx4, X.X11, 1, palette=palette),
                 "write 4 colours at 1 bit")
    check(not os.path.exists(out), "a refused write creates no file")
    expect_error("ECREATE", lambda: lib.write_path(os.path.join(work, "no", "such", "dir.xwd"), w, h, X.RGB8,
                                                   rgb, X.X11, 24), "write into a missing folder")
    if os.path.exists("/dev/full"):
        expect_error("EWRITE", lambda: lib.write_path("/dev/full", w, h, X.RGB8, rgb, X.X11, 24),
                     "write to /dev/full")


def check_tool_write_errors(tool, work, sample):
    """The 64-bit tool's XWD output, its write failing, names the system's
    reason as its other outputs do (the library's kernel keeps it)."""
    import resource

    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))

    for kind in ("xwd", "ppm"):
        limited = os.path.join(work, "limited." + kind)
        for target, preexec, reason in [("/dev/full", None, "No space left on device"),
                                        (limited, limit, "File too large")]:
            res = subprocess.run([tool, "convert", sample, target, "--to", kind], capture_output=True,
                                 preexec_fn=preexec)
            want = "xwdtool: %s: cannot write the output file (%s)\n" % (target, reason)
            check((res.returncode, res.stderr.decode()) == (1, want),
                  "the 64-bit tool's %s output to %s: %r" % (kind, os.path.basename(target), res.stderr.decode()))
            if os.path.exists(limited):
                os.remove(limited)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--library", required=True)
    ap.add_argument("--tool", required=True)
    ap.add_argument("--corpus", required=True, action="append")
    a = ap.parse_args()
    lib = X.Library(a.library)
    files = sorted(p for d in a.corpus for p in glob.glob(os.path.join(d, "*.xwd")))
    with tempfile.TemporaryDirectory() as work:
        check_describe(lib, a.tool, files)
        check_sources_and_formats(lib, a.tool, files)
        check_rows_and_palette(lib, os.path.join(HERE, os.pardir, os.pardir, "samples"))
        check_errors(lib, work)
        check_writing(lib, work)
        if os.path.exists("/dev/full"):
            check_tool_write_errors(a.tool, work, os.path.join(HERE, os.pardir, os.pardir, "samples", "np_photo.xwd"))
    print("%d passed, %d failed" % (RESULTS["passed"], RESULTS["failed"]))
    return 1 if RESULTS["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
