"""JPEG, WebP, TIFF and GIF, both ways, checked against readers that are not
the tool's: Pillow (Debian's python3-pil) and each library's own tools
(djpeg, dwebp, tiffinfo and tiff2rgba, gif2rgb and gifbuild).

- Out: dumps of every kind of rows (true colour, few colours, grey, a
  bitmap, an X10 dump) and pictures read from PNG, written in each format.
  WebP, TIFF and GIF of 256 colours or fewer come back exactly; a GIF of
  more colours is quantised, says so in one line and stays within 30 dB
  PSNR of the source; JPEG (quality 90, 4:4:4) within JPEG_MIN_PSNR dB, and
  the window's name and geometry are where each format keeps them. A TIFF
  is the file tiffcp makes of it with libtiff's own deflate codec, on any
  number of threads.
- Back: files written by Pillow and libtiff's tools in the forms people
  meet (progressive and 4:2:0 JPEG, grey and CMYK JPEG, lossy, lossless
  and animated WebP, TIFF in strips and tiles, planes apart, every
  compression the tool reads, several pages; GIF interlaced, with a
  transparent index, animated) read as Pillow reads them, and to XWD.
- Hostile: cut files and headers that announce far more than the file
  holds end with one line, no output and (the native tool) a small peak.
- Kinds the tool does not read are named as such; a --to that contradicts
  the output's name is refused unless the output is a FIFO or -.
- Under wine: the Windows tool writes the Linux tool's bytes (XWDTOOL_NATIVE)."""
import json
import math
import os
import struct
import subprocess
import sys
import unittest

from tool_harness import (LAUNCHER, SANITIZED, UNDER_WINE, ToolTestCase, check, corpus, read_bytes, read_ppm, run,
                          run_with_peak_memory, sample_picture, scratch, write_ppm, x11_header)

NATIVE = os.environ.get("XWDTOOL_NATIVE", "")
MiB = 1 << 20
PEAK_LIMIT = (160 if SANITIZED else 24) * MiB
# JPEG at quality 90 with full-resolution chroma keeps these sources above
# this PSNR (measured: 32.0 dB for flat colours with sharp edges, 35.2 to
# 35.8 for the photographs), and gives the pixels of cjpeg -quality 90
# -sample 1x1 from the same PPM (or PGM, for a grey picture).
JPEG_MIN_PSNR = 31.0
# A GIF of a photograph reduced to 256 colours stays above this.
GIF_MIN_PSNR = 30.0

# (dump, what its rows are)
SOURCES = [
    ("np_photo.xwd", "true colour, more than 256 colours"),
    ("np_few.xwd", "few colours"),
    ("np_gray.xwd", "grey"),
    ("np_bw.xwd", "a bitmap"),
    ("cr_x10_z8.xwd", "an X10 palette dump"),
    ("cr_z16_565_msb.xwd", "16-bit true colour"),
]
FORMATS = ["jpg", "webp", "tif", "gif"]
LOSSLESS = {"webp", "tif", "gif"}


def pillow_rgb(path, frame=0):
    """(width, height, rgb bytes) of `path` as Pillow reads it (its frame
    `frame`), alpha dropped, colours as stored."""
    from PIL import Image
    with Image.open(path) as im:
        im.seek(frame)
        im.load()
        rgb = im.convert("RGB")
        return rgb.width, rgb.height, rgb.tobytes()


def psnr(a, b):
    if len(a) != len(b):
        raise AssertionError("pictures of %d and %d bytes" % (len(a), len(b)))
    error = sum((x - y) * (x - y) for x, y in zip(a, b)) / len(a)
    return float("inf") if error == 0 else 10 * math.log10(255 * 255 / error)


def peer_rgb(path, work):
    """(width, height, rgb) of `path` decoded by the format's own library
    tool (djpeg, dwebp, tiff2rgba, gif2rgb), a reader the tool does not share."""
    ext = os.path.splitext(path)[1]
    ppm = os.path.join(work, "peer.ppm")
    if ext == ".jpg":
        with open(ppm, "wb") as f:
            subprocess.run(["djpeg", "-rgb", "-pnm", path], stdout=f, check=True)
    elif ext == ".webp":
        subprocess.run(["dwebp", "-quiet", path, "-ppm", "-o", ppm], check=True)
    elif ext == ".tif":
        rgba = os.path.join(work, "peer_rgba.tif")
        subprocess.run(["tiff2rgba", "-c", "none", path, rgba], check=True)
        w, h, rgb = pillow_rgb(rgba)
        return w, h, rgb
    elif ext == ".gif":
        raw = os.path.join(work, "peer.rgb")
        subprocess.run(["gif2rgb", "-1", "-o", raw, path], check=True)
        w, h, _ = pillow_rgb(path)
        return w, h, read_bytes(raw)
    return read_ppm(ppm)


def cjpeg_rgb(work, width, height, rgb):
    """The pixels of cjpeg -quality 90 -sample 1x1 from a PPM of `rgb` (a PGM
    when it is grey), as Pillow reads them."""
    grey = all(rgb[i] == rgb[i + 1] == rgb[i + 2] for i in range(0, len(rgb), 3))
    source = os.path.join(work, "cjpeg.pnm")
    with open(source, "wb") as f:
        if grey:
            f.write(b"P5\n%d %d\n255\n" % (width, height) + rgb[0::3])
        else:
            f.write(b"P6\n%d %d\n255\n" % (width, height) + rgb)
    out = os.path.join(work, "cjpeg.jpg")
    subprocess.run(["cjpeg", "-quality", "90", "-sample", "1x1", "-outfile", out, source], check=True)
    return pillow_rgb(out)[2]


def xwd_with_window(path, name, width=40, height=24):
    """A depth-24 TrueColor dump of a gradient whose window is `name` at
    +5-7 with a border of 2."""
    header = bytearray(x11_header(width, height, 24, 32, width * 4, 0, visual_class=4, byte_order=0, bit_order=0,
                                  unit=32, pad=32, red_mask=0xFF0000, green_mask=0xFF00, blue_mask=0xFF,
                                  name=name))
    # window_x, window_y (signed) and window_bdrwidth are the header's words 22 to 24
    struct.pack_into(">iiI", header, 22 * 4, 5, -7, 2)
    rgb = sample_picture(width, height)
    with open(path, "wb") as f:
        f.write(bytes(header))
        for i in range(0, len(rgb), 3):
            f.write(bytes((rgb[i + 2], rgb[i + 1], rgb[i], 0)))
    return rgb


class OutputTest(ToolTestCase):
    def test_each_source_in_each_format_and_back(self):
        """Each source to each format: Pillow and the peer read what the source holds (exactly, or within
        the stated PSNR), and the tool reads its own file back as Pillow does, and to XWD."""
        work = scratch("formats_out")
        sources = [(name, corpus(name), what) for name, what in SOURCES]
        # pictures in memory (PNG inputs) take the other path to the writers
        for name in ("np_photo.xwd", "np_few.xwd"):
            png = os.path.join(work, name.replace(".xwd", ".png"))
            check(self, ["convert", corpus(name), png])
            sources.append((os.path.basename(png), png, "a PNG input"))
        for name, source, what in sources:
            ref = os.path.join(work, "ref.ppm")
            check(self, ["convert", source, ref])
            width, height, rgb = read_ppm(ref)
            many = len({rgb[i:i + 3] for i in range(0, len(rgb), 3)}) > 256
            for ext in FORMATS:
                with self.subTest(source=name, rows=what, format=ext):
                    out = os.path.join(work, "out." + ext)
                    res = run(["convert", source, out])
                    self.assertEqual(res.returncode, 0, res.stderr)
                    quantised = ext == "gif" and many
                    remark = "xwdtool: %s: more than 256 colours: reduced to 256 for GIF by the quantiser " \
                             "(libimagequant)\n" % out
                    self.assertEqual(res.stderr.decode(), remark if quantised else "")
                    w, h, got = pillow_rgb(out)
                    self.assertEqual((w, h), (width, height))
                    if ext in LOSSLESS and not quantised:
                        self.assertTrue(got == rgb, "%s does not hold the source's pixels" % ext)
                    else:
                        self.assertGreater(psnr(got, rgb), GIF_MIN_PSNR if quantised else JPEG_MIN_PSNR)
                    if ext == "jpg":
                        self.assertTrue(cjpeg_rgb(work, width, height, rgb) == got, "cjpeg's pixels")
                    self.assertEqual(peer_rgb(out, work), (w, h, got), "the peer reads what Pillow reads")
                    if ext == "tif" and not UNDER_WINE:
                        # the strips compressed on threads are those libtiff's own deflate codec writes
                        again = os.path.join(work, "tiffcp.tif")
                        subprocess.run(["tiffcp", "-c", "zip:s0", out, again], check=True)
                        self.assertEqual(read_bytes(again), read_bytes(out), "libtiff's own bytes")
                        one = os.path.join(work, "one.tif")
                        check(self, ["convert", source, one, "--jobs", "1"])
                        self.assertEqual(read_bytes(one), read_bytes(out), "the same bytes on one thread")
                    # and back, through the tool's own reader
                    back = os.path.join(work, "back.ppm")
                    check(self, ["convert", out, back])
                    self.assertTrue(read_ppm(back) == (w, h, got), "the tool reads %s as Pillow does" % ext)
                    if UNDER_WINE and NATIVE:
                        native = os.path.join(work, "native." + ext)
                        subprocess.run([NATIVE, "convert", source, native], check=True, capture_output=True)
                        self.assertEqual(read_bytes(out), read_bytes(native), "both tools write the same bytes")
            xwd = os.path.join(work, "back.xwd")
            check(self, ["convert", os.path.join(work, "out.webp"), xwd])
            back = os.path.join(work, "back.ppm")
            check(self, ["convert", xwd, back])
            self.assertTrue(read_ppm(back) == (width, height, rgb), "%s: WebP to XWD keeps the pixels" % name)

    def test_window_kept_where_each_format_has_a_place(self):
        """The window's name (UTF-8, or Latin-1 taken as such) and geometry: JPEG's comment, TIFF's
        ImageDescription, GIF's comment extension (read by Pillow and giftext), WebP's EXIF ImageDescription."""
        from PIL import Image
        work = scratch("formats_window")
        for stored, text in [(b"xterm: ~/src", "xterm: ~/src"), ("caf\u00e9 <&>".encode(), "caf\u00e9 <&>"),
                             (b"na\xefve", "na\u00efve")]:
            src = os.path.join(work, "w.xwd")
            xwd_with_window(src, stored)
            comment = "Title: %s\nXWD window: 40x24+5-7 border 2" % text
            for ext in FORMATS:
                with self.subTest(name=stored, format=ext):
                    out = os.path.join(work, "w." + ext)
                    check(self, ["convert", src, out])
                    with Image.open(out) as im:
                        im.load()
                        if ext == "jpg":
                            self.assertEqual(im.info["comment"].decode(), comment)
                        elif ext == "gif":
                            self.assertEqual(im.info["comment"].decode(), comment)
                            said = subprocess.run(["gifbuild", "-d", out], capture_output=True, check=True).stdout
                            self.assertIn(b"\\nXWD window: 40x24+5-7 border 2\nend", said)
                        elif ext == "tif":
                            # an ASCII field, which Pillow reads as Latin-1: the bytes are UTF-8
                            self.assertEqual(im.tag_v2[270].encode("latin-1").decode(), comment)
                            said = subprocess.run(["tiffinfo", out], capture_output=True, check=True).stdout
                            self.assertIn(b"ImageDescription: Title:", said)
                        else:
                            # EXIF's ImageDescription, as TIFF keeps it; webpmux finds the chunk too
                            self.assertEqual(im.getexif()[270].encode("latin-1").decode(), comment)
                            exif = os.path.join(work, "w.exif")
                            subprocess.run(["webpmux", "-get", "exif", out, "-o", exif], capture_output=True,
                                           check=True)
                            self.assertEqual(read_bytes(exif), im.info["exif"])

    def test_quality_and_lossless_choices(self):
        """WebP is lossless (VP8L) unless --quality asks for lossy (VP8); JPEG is 4:4:4 at quality 90,
        --quality changes it (smaller, lower PSNR) and stays 4:4:4; a grey picture is one channel."""
        from PIL import Image
        work = scratch("formats_quality")
        src = corpus("np_photo.xwd")
        ref = os.path.join(work, "ref.ppm")
        check(self, ["convert", src, ref])
        _, _, rgb = read_ppm(ref)
        sizes = {}
        for extra in ([], ["--quality", "50"]):
            for ext in ("webp", "jpg"):
                out = os.path.join(work, "q%d.%s" % (len(extra), ext))
                check(self, ["convert", src, out] + extra)
                sizes[ext, len(extra)] = os.path.getsize(out)
                if ext == "webp":  # the image chunk after VP8X, then the window's EXIF
                    self.assertEqual(read_bytes(out)[30:34], b"VP8L" if not extra else b"VP8 ")
                else:
                    with Image.open(out) as im:
                        self.assertEqual([sampling[1:3] for sampling in im.layer], [(1, 1)] * 3)
        self.assertLess(sizes["jpg", 2], sizes["jpg", 0])
        self.assertLess(sizes["webp", 2], sizes["webp", 0])
        grey = os.path.join(work, "grey.jpg")
        check(self, ["convert", corpus("np_gray.xwd"), grey])
        with Image.open(grey) as im:
            self.assertEqual(im.mode, "L")

    def test_batch_names_and_standard_output(self):
        """--to names a batch's outputs (.jpg, .webp, .tif, .gif); - and a FIFO take any --to."""
        work = scratch("formats_batch")
        for kind, ext in [("jpeg", "jpg"), ("webp", "webp"), ("tiff", "tif"), ("gif", "gif")]:
            with self.subTest(kind=kind):
                out = os.path.join(work, kind)
                check(self, ["convert", corpus("np_few.xwd"), corpus("np_gray.xwd"), "-d", out, "--to", kind])
                self.assertEqual(sorted(os.listdir(out)), ["np_few." + ext, "np_gray." + ext])
                res = run(["convert", corpus("np_few.xwd"), "-", "--to", kind])
                self.assertEqual(res.returncode, 0, res.stderr)
                self.assertEqual(res.stdout, read_bytes(os.path.join(out, "np_few." + ext)))


class InputTest(ToolTestCase):
    def write_inputs(self, work):
        """(name, path, frame Pillow reads) of files written by Pillow and libtiff's tools."""
        from PIL import Image
        w, h = 53, 37
        rgb = sample_picture(w, h)
        photo = Image.frombytes("RGB", (w, h), rgb)
        few = Image.frombytes("RGB", (w, h), sample_picture(w, h, [(200, 30, 40), (20, 90, 220), (250, 250, 0),
                                                                    (0, 0, 0), (255, 255, 255)]))
        files = []

        def save(name, image, **options):
            path = os.path.join(work, name)
            image.save(path, **options)
            files.append((name, path, 0))
            return path

        save("baseline.jpg", photo, quality=85)
        save("progressive420.jpg", photo, quality=75, progressive=True, subsampling=2)
        save("grey.jpg", photo.convert("L"))
        save("cmyk.jpg", photo.convert("CMYK"))
        save("restart.jpg", photo, quality=90, subsampling=0, restart_marker_blocks=1)
        save("lossless.webp", photo, lossless=True)
        save("lossy.webp", photo, quality=70)
        alpha = photo.convert("RGBA")
        alpha.putalpha(Image.linear_gradient("L").resize((w, h)))
        save("alpha.webp", alpha, lossless=True, exact=True)
        save("anim.webp", few, save_all=True, append_images=[photo], duration=100, lossless=True)
        save("none.tif", photo)
        save("lzw.tif", photo, compression="tiff_lzw")
        save("deflate.tif", photo, compression="tiff_adobe_deflate")
        save("packbits.tif", photo, compression="packbits")
        grey = photo.convert("L").tobytes()
        wide = Image.frombytes("I;16", (w, h), b"".join(struct.pack("<H", v * 257) for v in grey))
        save("grey16.tif", wide)
        # Pillow reads 16-bit grey as values to clip, libtiff (and the tool) scales them to 8 bits
        expected = {"grey16.tif": bytes(v for v in grey for _ in range(3))}
        save("palette.tif", few.convert("P"))
        save("g4.tif", photo.convert("1"), compression="group4")
        strips = save("strips.tif", photo, compression="tiff_lzw")
        for name, args in [("tiles.tif", ["-t", "-w", "16", "-l", "16", "-c", "zip"]),
                           ("planes.tif", ["-p", "separate", "-c", "lzw"]),
                           ("onestrip.tif", ["-r", str(h), "-c", "packbits"])]:
            subprocess.run(["tiffcp"] + args + [strips, os.path.join(work, name)], check=True)
            files.append((name, os.path.join(work, name), 0))
        save("pages.tif", photo, save_all=True, append_images=[few, few])
        save("plain.gif", few, interlace=False)
        save("interlaced.gif", few, interlace=True)
        transparent = few.convert("P")
        save("transparent.gif", transparent, transparency=1)
        save("anim.gif", few, save_all=True, append_images=[photo.convert("P")], duration=100)
        save("photo.gif", photo)
        return files, expected

    def test_files_others_write(self):
        """Each is read as Pillow reads it (its first frame or page), and also converts to XWD."""
        work = scratch("formats_in")
        files, expected_rgb = self.write_inputs(work)
        for name, path, frame in files:
            with self.subTest(file=name):
                out = os.path.join(work, name + ".ppm")
                res = run(["convert", path, out])
                self.assertEqual(res.returncode, 0, res.stderr)
                expected = "xwdtool: %s: a TIFF file of 3 pages: the first is converted\n" % path \
                    if name == "pages.tif" else ""
                self.assertEqual(res.stderr.decode(), expected)
                w, h, rgb = pillow_rgb(path, frame)
                rgb = expected_rgb.get(name, rgb)
                got = read_ppm(out)
                self.assertEqual(got[:2], (w, h))
                if name == "cmyk.jpg":  # CMYK to RGB is a formula of each reader's own
                    self.assertGreater(psnr(got[2], rgb), 40)
                else:
                    self.assertTrue(got[2] == rgb, "%s: not the pixels Pillow reads" % name)
                xwd = os.path.join(work, name + ".xwd")
                check(self, ["convert", path, xwd])
                check(self, ["convert", xwd, out])
                self.assertTrue(read_ppm(out) == got, "%s: through XWD" % name)


def cut_and_hostile(work):
    """(name, path, the line the tool gives) of files cut short and of headers
    that announce pictures far larger than their files."""
    from PIL import Image
    w, h = 64, 48
    photo = Image.frombytes("RGB", (w, h), sample_picture(w, h))
    cases = []

    def saved(name, **options):
        path = os.path.join(work, name)
        photo.save(path, **options)
        return read_bytes(path)

    def case(name, data, line):
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            f.write(data)
        cases.append((name, path, line.replace("FILE", path)))

    ends = "xwdtool: FILE: cannot decode the picture: the %s file ends before its picture does"
    jpeg = saved("whole.jpg", quality=90)
    case("cut.jpg", jpeg[:len(jpeg) * 2 // 3], ends % "JPEG")
    case("cut_headers.jpg", jpeg[:300], ends % "JPEG")
    sof = jpeg.index(b"\xff\xc0")
    case("huge.jpg", jpeg[:sof + 5] + struct.pack(">HH", 65000, 65000) + jpeg[sof + 9:],
         "xwdtool: FILE: file is truncated: %s bytes cannot hold the 65000 x 65000 picture its header announces"
         % format(len(jpeg), ","))
    case("arith.jpg", jpeg[:sof] + b"\xff\xc9" + jpeg[sof + 2:],
         "xwdtool: FILE: cannot decode the picture: an arithmetic-coded JPEG, which this tool does not read")
    webp = saved("whole.webp", quality=80)
    case("cut.webp", webp[:len(webp) // 2], ends % "WebP")
    lossless = saved("whole_lossless.webp", lossless=True)
    huge = bytearray(lossless)
    # VP8L: 14 bits of width - 1 and of height - 1 after the signature byte
    struct.pack_into("<I", huge, 21, (16383 - 1) | (16383 - 1) << 14 | (struct.unpack_from("<I", huge, 21)[0] & ~0xFFFFFFF))
    case("huge.webp", bytes(huge), "xwdtool: FILE: cannot decode the picture: its header announces 16383 x 16383 "
         "pixels, more than this tool decodes from %d bytes of lossless WebP data (65536 pixels a byte)" % len(huge))
    vp8 = bytearray(webp)
    at = vp8.index(b"\x9d\x01\x2a") + 3
    struct.pack_into("<HH", vp8, at, 16383, 16383)
    case("huge_lossy.webp", bytes(vp8), "xwdtool: FILE: file is truncated: %s bytes cannot hold the 16383 x 16383 "
         "picture its header announces" % format(len(vp8), ","))
    tiff = saved("whole.tif", compression="tiff_adobe_deflate")
    case("cut.tif", tiff[:len(tiff) // 2], "xwdtool: FILE: cannot decode the picture: the TIFF file is damaged")
    plain = bytearray(saved("plain.tif"))
    # the first directory: patch its width and height entries
    ifd = struct.unpack_from("<I", plain, 4)[0]
    for i in range(struct.unpack_from("<H", plain, ifd)[0]):
        entry = ifd + 2 + 12 * i
        tag, kind = struct.unpack_from("<HH", plain, entry)
        if tag in (256, 257):
            struct.pack_into("<HHII", plain, entry, tag, 4, 1, 30000)
    case("huge.tif", bytes(plain), "xwdtool: FILE: file is truncated: %s bytes cannot hold the 30000 x 30000 "
         "picture its header announces" % format(len(plain), ","))
    case("zstd.tif", _retag_compression(tiff, 50000),
         "xwdtool: FILE: cannot decode the picture: a TIFF of compression 50000 (Zstandard), which this tool does not "
         "read")
    gif = saved("whole.gif")
    case("cut.gif", gif[:len(gif) // 2], ends % "GIF")
    huge = bytearray(gif)
    struct.pack_into("<HH", huge, gif_image_descriptor(gif) + 5, 65535, 65535)
    case("huge.gif", bytes(huge), "xwdtool: FILE: file is truncated: %s bytes cannot hold the 65535 x 65535 "
         "picture its header announces" % format(len(huge), ","))
    return cases


def gif_image_descriptor(gif):
    """The offset of the first image descriptor of `gif`: after the header,
    the global colour table and any extensions."""
    at = 13 + (3 << ((gif[10] & 7) + 1) if gif[10] & 0x80 else 0)
    while gif[at] == 0x21:
        at += 2
        while gif[at]:
            at += gif[at] + 1
        at += 1
    return at


def _retag_compression(tiff, value):
    """`tiff` (little-endian) with its first directory's compression set to `value`."""
    data = bytearray(tiff)
    ifd = struct.unpack_from("<I", data, 4)[0]
    for i in range(struct.unpack_from("<H", data, ifd)[0]):
        entry = ifd + 2 + 12 * i
        if struct.unpack_from("<H", data, entry)[0] == 259:
            struct.pack_into("<HHIHH", data, entry, 259, 3, 1, value, 0)
    return bytes(data)


def made_apart(maker, work):
    """The cases `maker` (a function of this file) writes into `work`, made by a
    Python of its own: a fork of one that holds Pillow's pictures starts the
    tool's peak memory at their size."""
    out = subprocess.run([sys.executable, "-B", os.path.abspath(__file__), maker, work], capture_output=True,
                         check=True)
    return json.loads(out.stdout)


class HostileTest(ToolTestCase):
    def test_cut_and_lying_files_end_in_one_line(self):
        """No output, exit status 1, one line naming the file; the native tool's peak stays small."""
        work = scratch("formats_hostile")
        for name, path, line in made_apart("cut_and_hostile", work):
            with self.subTest(file=name):
                out = os.path.join(work, "out.ppm")
                if LAUNCHER:
                    res = run(["convert", path, out])
                else:
                    res, peak = run_with_peak_memory(["convert", path, out])
                    self.assertLess(peak, PEAK_LIMIT)
                self.assertEqual(res.returncode, 1, res.stderr)
                err = res.stderr.decode()
                self.assertEqual(err.count("\n"), 1, err)
                self.assertTrue(err.startswith(line), "%r\n does not start with\n%r" % (err, line))
                self.assertFalse(os.path.exists(out))

    def test_kinds_not_read_are_named(self):
        """A file of a kind the tool does not read is named as that kind, not called a damaged XWD file;
        an XWD whose long window name makes its header start as an icon's does is still an XWD file."""
        work = scratch("formats_unread")
        kinds = [
            ("a.heic", b"\x00\x00\x00\x18ftypheic\x00\x00\x00\x00mif1heic", "an HEIF file"),
            ("a.avif", b"\x00\x00\x00\x1cftypavif\x00\x00\x00\x00avifmif1", "an AVIF file"),
            ("a.jxl", b"\xff\x0a\xfa\x7f\x01\x90\x08", "a JPEG XL file"),
            ("b.jxl", b"\x00\x00\x00\x0cJXL \r\n\x87\n\x00\x00\x00\x14ftypjxl ", "a JPEG XL file"),
            ("a.jp2", b"\x00\x00\x00\x0cjP  \r\n\x87\n", "a JPEG 2000 file"),
            ("a.psd", b"8BPS\x00\x01\x00\x00\x00\x00\x00\x00", "a Photoshop (PSD) file"),
            ("a.ico", b"\x00\x00\x01\x00\x01\x00\x10\x10", "a Windows icon (ICO) file"),
            ("a.pdf", b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n", "a PDF file"),
            ("a.exr", b"\x76\x2f\x31\x01\x02\x00\x00\x00", "an OpenEXR file"),
            ("a.qoi", b"qoif\x00\x00\x00\x10\x00\x00\x00\x10\x03\x00", "a QOI file"),
            ("a.xcf", b"gimp xcf v011\x00", "a GIMP (XCF) file"),
            ("a.pam", b"P7\nWIDTH 1\n", "a PAM file"),
        ]
        for name, head, kind in kinds:
            with self.subTest(file=name):
                path = os.path.join(work, name)
                with open(path, "wb") as f:
                    f.write(head + bytes(64))
                res = run(["convert", path, os.path.join(work, "out.png")])
                self.assertEqual(res.returncode, 1)
                self.assertEqual(res.stderr.decode(), "xwdtool: %s: %s, which this tool does not read\n" % (path, kind))
        long_name = os.path.join(work, "long_name.xwd")
        xwd_with_window(long_name, b"n" * 155)  # a header of 100 + 156 bytes: 00 00 01 00
        self.assertEqual(read_bytes(long_name)[:4], b"\x00\x00\x01\x00")
        check(self, ["convert", long_name, os.path.join(work, "long_name.png")])

    @unittest.skipIf(UNDER_WINE, "FIFOs are the Linux tool's")
    def test_contradicting_extension_refused_but_for_streams(self):
        """--to png into a.jpeg is a usage error that writes nothing; into a FIFO named .jpeg, or -, it is
        the kind asked for."""
        work = scratch("formats_contradict")
        named = os.path.join(work, "a.jpeg")
        res = run(["convert", corpus("np_few.xwd"), named, "--to", "png"])
        self.assertEqual(res.returncode, 2)
        self.assertEqual(os.listdir(work), [])
        fifo = os.path.join(work, "f.jpeg")
        os.mkfifo(fifo)
        reader = subprocess.Popen(["cat", fifo], stdout=subprocess.PIPE)
        check(self, ["convert", corpus("np_few.xwd"), fifo, "--to", "png"])
        self.assertEqual(reader.communicate()[0][:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(run(["convert", corpus("np_few.xwd"), "-", "--to", "gif"]).stdout[:4], b"GIF8")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "cut_and_hostile":
        print(json.dumps(cut_and_hostile(sys.argv[2])))
    else:
        unittest.main()
