"""libxwdflt.so.1 through ctypes: the C interface of xwdflt.h.

The library is looked for, in this order, at $XWDFLT_LIBRARY, beside this
file (a wheel carries it there), in the library directory of the
installation this package came with, and by its soname on the system's
library path."""
import ctypes
import os

SONAME = "libxwdflt.so.1"

RGB8, RGBA8, BGRX8, GREY8, INDEX8 = range(5)
X10, X11 = 10, 11
BYTES_PER_PIXEL = {RGB8: 3, RGBA8: 4, BGRX8: 4, GREY8: 1, INDEX8: 1}

# The library's error codes (xwdflt_error), by name.
OK, EINVAL, ENOMEM, EOPEN, EREAD, EFORMAT, ECREATE, EWRITE, EDEPTH, EPIXELS, EBUFFER, ESTOPPED = range(12)
ERROR_NAMES = ["OK", "EINVAL", "ENOMEM", "EOPEN", "EREAD", "EFORMAT", "ECREATE", "EWRITE", "EDEPTH",
               "EPIXELS", "EBUFFER", "ESTOPPED"]

# Bytes the module's probe tells a dump by.
PROBE_BYTES = 8


class Info(ctypes.Structure):
    _fields_ = [("variant", ctypes.c_int), ("format", ctypes.c_uint32), ("width", ctypes.c_uint32),
                ("height", ctypes.c_uint32), ("bits_per_pixel", ctypes.c_uint32), ("image_size", ctypes.c_uint64),
                ("compression", ctypes.c_char * 8)] + [
        (name, ctypes.c_uint32) for name in (
            "header_size", "file_version", "pixmap_format", "pixmap_depth", "file_bits_per_pixel", "byte_order",
            "bitmap_bit_order", "bitmap_unit", "bitmap_pad", "bytes_per_line", "xoffset", "visual_class", "red_mask",
            "green_mask", "blue_mask", "bits_per_rgb", "colormap_entries", "ncolors", "window_width",
            "window_height", "window_bdrwidth")] + [
        ("window_x", ctypes.c_int32), ("window_y", ctypes.c_int32), ("window_name", ctypes.c_char * 256),
        ("palette_size", ctypes.c_uint32), ("grey", ctypes.c_int)]


class Picture(ctypes.Structure):
    _fields_ = [("width", ctypes.c_uint32), ("height", ctypes.c_uint32), ("pixels", ctypes.c_int),
                ("data", ctypes.c_void_p), ("stride", ctypes.c_size_t), ("palette", ctypes.c_char_p),
                ("palette_size", ctypes.c_uint32)]


def _candidates():
    named = os.environ.get("XWDFLT_LIBRARY")
    if named:
        yield named
    here = os.path.dirname(os.path.abspath(__file__))
    yield os.path.join(here, SONAME)
    try:
        from . import _installed
        yield os.path.join(_installed.LIBDIR, SONAME)
    except ImportError:
        pass
    yield SONAME


def _load():
    tried = []
    for path in _candidates():
        if os.sep in path and not os.path.exists(path):
            continue
        try:
            return ctypes.CDLL(path)
        except OSError as e:
            tried.append("%s (%s)" % (path, e))
    raise ImportError("xwdflt: cannot load %s: tried %s" % (SONAME, "; ".join(tried) or "nothing"))


def _bind(lib):
    P = ctypes.POINTER
    lib.xwdflt_strerror.restype = ctypes.c_char_p
    lib.xwdflt_strerror.argtypes = [ctypes.c_int]
    lib.xwdflt_open_path.argtypes = [ctypes.c_char_p, P(ctypes.c_void_p)]
    lib.xwdflt_open_fd.argtypes = [ctypes.c_int, P(ctypes.c_void_p)]
    lib.xwdflt_open_memory.argtypes = [ctypes.c_void_p, ctypes.c_size_t, P(ctypes.c_void_p)]
    lib.xwdflt_close.argtypes = [ctypes.c_void_p]
    lib.xwdflt_close.restype = None
    lib.xwdflt_describe.argtypes = [ctypes.c_void_p, P(Info)]
    lib.xwdflt_palette.argtypes = [ctypes.c_void_p, ctypes.c_char_p, P(ctypes.c_uint32)]
    lib.xwdflt_row_bytes.argtypes = [ctypes.c_uint32, ctypes.c_int]
    lib.xwdflt_row_bytes.restype = ctypes.c_size_t
    lib.xwdflt_decode_image.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t]
    lib.xwdflt_write_path.argtypes = [ctypes.c_char_p, P(Picture), ctypes.c_int, ctypes.c_int]
    return lib


lib = _bind(_load())


def strerror(code):
    return lib.xwdflt_strerror(code).decode()
