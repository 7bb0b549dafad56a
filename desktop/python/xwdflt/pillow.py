"""XWD for Pillow: importing this module registers the format "XWD".

    import xwdflt.pillow
    from PIL import Image
    im = Image.open("shot.xwd")        # im.info: window_name, window_x, ...
    im.save("copy.xwd")                # or im.save(f, "XWD", variant="x10", bits=8)

Pictures with a palette open in mode "P" (grey ones in "L"), the others in
"RGB". A file that is no dump is left to Pillow's other formats; a dump
that cannot be read raises xwdflt.LayoutError or xwdflt.TruncatedError."""
import ctypes
import io
import os

from PIL import Image, ImageFile, ImagePalette

from . import (GREY8, INDEX8, RGB8, RGBA8, X10, X11, XwdError, _library, is_xwd, open_bytes, open_fd)

__all__ = ["XwdImageFile", "register"]


def _accept(prefix):
    return is_xwd(prefix)


def _descriptor(fp):
    try:
        fd = fp.fileno()
    except (AttributeError, OSError, io.UnsupportedOperation):
        return None
    try:
        os.pread(fd, 1, 0)  # a file read by offset, not a pipe
    except OSError:
        return None
    return fd


class XwdImageFile(ImageFile.ImageFile):
    format = "XWD"
    format_description = "X Window Dump"

    def _open(self):
        fd = _descriptor(self.fp)
        what = getattr(self.fp, "name", None)
        what = what if isinstance(what, str) else None
        if fd is not None:
            dump = open_fd(fd, what)
        else:
            self.fp.seek(0)
            dump = open_bytes(self.fp.read(), what)
        info = dump.info
        if dump.palette and info.grey:
            self.mode, self._xwd_pixels = "L", GREY8
        elif dump.palette:
            self.mode, self._xwd_pixels = "P", INDEX8
            self.palette = ImagePalette.raw("RGB", dump.palette)
        else:
            self.mode, self._xwd_pixels = "RGB", RGB8
        self._size = (info.width, info.height)
        self.info.update({
            "window_name": dump.window_name, "window_x": info.window_x, "window_y": info.window_y,
            "window_width": info.window_width, "window_height": info.window_height,
            "window_bdrwidth": info.window_bdrwidth, "xwd_variant": "x11" if info.variant == X11 else "x10",
            "xwd_depth": info.pixmap_depth})
        self._xwd_dump = dump
        self.tile = []

    def load(self):
        dump = getattr(self, "_xwd_dump", None)
        if dump is not None:
            self._xwd_dump = None
            try:
                data = dump.decode(self._xwd_pixels)
            finally:
                dump.close()
            self.im = Image.core.new(self.mode, self.size)
            self.frombytes(data)
        return Image.Image.load(self)


def _indexed(im):
    """The picture as palette indices: (data, palette bytes)."""
    if im.mode == "1":
        return im.convert("L").tobytes().translate(bytes([0] + [1] * 255)), b"\0\0\0\xff\xff\xff"
    if im.mode == "L":
        return im.tobytes(), bytes(v for v in range(256) for _ in range(3))
    palette = bytes(im.getpalette() or [])
    return im.tobytes(), palette[:768]


def _save(im, fp, filename):
    variant = {"x11": X11, "x10": X10}.get(str(im.encoderinfo.get("variant", "x11")).lower())
    if variant is None:
        raise ValueError("XWD: variant is x11 or x10")
    bits = im.encoderinfo.get("bits")
    if im.mode in ("1", "L", "P"):
        data, palette = _indexed(im)
        colours = len(palette) // 3
        if bits is None:
            bits = 1 if colours <= 2 else 4 if colours <= 16 else 8
        pixels, stride = INDEX8, im.width
    else:
        if variant == X10:
            raise ValueError("XWD: an X10 dump holds a palette picture: convert to \"P\" first")
        rgb = im if im.mode in ("RGB", "RGBA") else im.convert("RGB")
        data, palette = rgb.tobytes(), b""
        pixels = RGB8 if rgb.mode == "RGB" else RGBA8
        stride = im.width * (3 if pixels == RGB8 else 4)
        bits = 24 if bits is None else bits
    buf = ctypes.create_string_buffer(data, len(data))
    picture = _library.Picture(im.width, im.height, pixels, ctypes.cast(buf, ctypes.c_void_p), stride,
                               palette, len(palette) // 3)
    # The module writes files: an anonymous one in memory, whose bytes go to fp.
    fd = os.memfd_create("xwd-save", os.MFD_CLOEXEC)
    try:
        code = _library.lib.xwdflt_write_path(("/proc/self/fd/%d" % fd).encode(), ctypes.byref(picture),
                                              variant, int(bits))
        if code != _library.OK:
            raise XwdError(code, filename if isinstance(filename, str) and filename else None)
        at = 0
        while True:
            block = os.pread(fd, 1 << 20, at)
            if not block:
                break
            fp.write(block)
            at += len(block)
    finally:
        os.close(fd)


def register():
    Image.register_open(XwdImageFile.format, XwdImageFile, _accept)
    Image.register_save(XwdImageFile.format, _save)
    Image.register_extensions(XwdImageFile.format, [".xwd", ".dmp"])
    Image.register_mime(XwdImageFile.format, "image/x-xwindowdump")


register()
