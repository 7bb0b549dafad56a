"""X Window Dump (XWD) files from Python, through libxwdflt.so.1.

    import xwdflt.pillow            # registers XWD with Pillow
    from PIL import Image
    Image.open("shot.xwd").save("shot.png")

or without Pillow:

    with xwdflt.open("shot.xwd") as dump:
        print(dump.info.width, dump.info.height, dump.window_name)
        rgb = dump.decode(xwdflt.RGB8)

Every fault is an XwdError: NotXwdError for a file that is no dump,
LayoutError for a dump whose layout cannot be read, TruncatedError for one
that ends before its picture does."""
import builtins
import ctypes
import os

from . import _library
from ._library import BGRX8, GREY8, INDEX8, RGB8, RGBA8, X10, X11  # noqa: F401

__all__ = ["open", "open_bytes", "is_xwd", "write", "XwdFile", "XwdError", "NotXwdError", "LayoutError",
           "TruncatedError", "RGB8", "RGBA8", "BGRX8", "GREY8", "INDEX8", "X10", "X11"]


class XwdError(OSError):
    """A fault the library reports: `code` is its error code, `name` the
    code's name (EREAD, EFORMAT, ...)."""

    def __init__(self, code, what=None):
        text = _library.strerror(code)
        self.code = code
        self.name = _library.ERROR_NAMES[code] if 0 <= code < len(_library.ERROR_NAMES) else str(code)
        super().__init__("%s%s (%s)" % (what + ": " if what else "", text, self.name))


class NotXwdError(XwdError):
    """The file is not an X Window Dump."""


class LayoutError(XwdError):
    """A dump whose header describes a layout that cannot be read."""


class TruncatedError(XwdError):
    """The file ends before its picture does, or cannot be read."""


def _raise(code, what=None, probed=True):
    if code == _library.OK:
        return
    if code == _library.EFORMAT:
        raise (LayoutError if probed else NotXwdError)(code, what)
    if code == _library.EREAD:
        raise TruncatedError(code, what)
    if code == _library.ENOMEM:
        raise MemoryError("%s: %s" % (what, _library.strerror(code)) if what else _library.strerror(code))
    raise XwdError(code, what)


def is_xwd(prefix):
    """Whether `prefix` (the first 8 bytes of a file or more) starts a
    dump, as the module's probe tells it."""
    prefix = bytes(prefix[:_library.PROBE_BYTES])
    if len(prefix) < _library.PROBE_BYTES:
        return False
    buf = ctypes.create_string_buffer(prefix, len(prefix))
    h = ctypes.c_void_p()
    if _library.lib.xwdflt_open_memory(buf, len(prefix), ctypes.byref(h)) != _library.OK:
        return False
    info = _library.Info()
    # On its first bytes alone a dump ends too soon; anything else is no dump.
    code = _library.lib.xwdflt_describe(h, ctypes.byref(info))
    _library.lib.xwdflt_close(h)
    return code != _library.EFORMAT


class XwdFile:
    """An open dump: `info` (the fields of xwdflt_info), `window_name`,
    `palette` (bytes of red, green, blue, empty for a picture of colours),
    and `decode(pixels)`."""

    def __init__(self, handle, first_bytes, keep=None, what=None):
        self._h = handle
        self._keep = keep  # the bytes of a dump opened from memory
        self._what = what
        self.info = _library.Info()
        code = _library.lib.xwdflt_describe(self._h, ctypes.byref(self.info))
        if code != _library.OK:
            self.close()
            # EFORMAT is a refused layout when the probe tells a dump.
            _raise(code, what, probed=code != _library.EFORMAT or is_xwd(first_bytes()))
        self.window_name = self.info.window_name.decode("latin-1")
        self.palette = b""
        if self.info.palette_size:
            rgb = ctypes.create_string_buffer(768)
            count = ctypes.c_uint32()
            _raise(_library.lib.xwdflt_palette(self._h, rgb, ctypes.byref(count)), what)
            self.palette = rgb.raw[:3 * count.value]

    @property
    def size(self):
        return self.info.width, self.info.height

    def decode(self, pixels=RGB8):
        """The whole picture in `pixels`, rows one after another."""
        row = _library.lib.xwdflt_row_bytes(self.info.width, pixels)
        out = ctypes.create_string_buffer(row * self.info.height or 1)
        _raise(_library.lib.xwdflt_decode_image(self._h, pixels, out, row * self.info.height), self._what)
        return out.raw[:row * self.info.height]

    def close(self):
        if self._h:
            _library.lib.xwdflt_close(self._h)
            self._h = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        self.close()


def open(path):  # noqa: A001 (the module's own open, as gzip.open)
    """Opens the dump at `path` (str, bytes or os.PathLike)."""
    h = ctypes.c_void_p()
    _raise(_library.lib.xwdflt_open_path(os.fsencode(path), ctypes.byref(h)), os.fsdecode(path))

    def first_bytes():
        with builtins.open(path, "rb") as f:
            return f.read(_library.PROBE_BYTES)
    return XwdFile(h, first_bytes, what=os.fsdecode(path))


def open_fd(fd, what=None):
    """Opens the dump a descriptor reads, from its first byte."""
    h = ctypes.c_void_p()
    _raise(_library.lib.xwdflt_open_fd(fd, ctypes.byref(h)), what)
    return XwdFile(h, lambda: os.pread(fd, _library.PROBE_BYTES, 0), what=what)


def open_bytes(data, what=None):
    """Opens a dump held in memory."""
    data = bytes(data)
    buf = ctypes.create_string_buffer(data, len(data))
    h = ctypes.c_void_p()
    _raise(_library.lib.xwdflt_open_memory(buf, len(data), ctypes.byref(h)), what)
    return XwdFile(h, lambda: data[:_library.PROBE_BYTES], keep=buf, what=what)


def write(path, width, height, pixels, data, stride=None, palette=b"", variant=X11, depth=24):
    """Writes a dump of `variant` and `depth` (1, 4, 8, 16, 24, 32) at
    `path`: `data` holds the rows in `pixels` (INDEX8 with `palette`, bytes
    of red, green, blue, for depths up to 8 and X10; RGB8, RGBA8 or BGRX8
    for the others)."""
    data = bytes(data)
    buf = ctypes.create_string_buffer(data, len(data))
    picture = _library.Picture(width, height, pixels, ctypes.cast(buf, ctypes.c_void_p),
                               stride or _library.lib.xwdflt_row_bytes(width, pixels), bytes(palette),
                               len(palette) // 3)
    _raise(_library.lib.xwdflt_write_path(os.fsencode(path), ctypes.byref(picture), variant, depth),
           os.fsdecode(path))
