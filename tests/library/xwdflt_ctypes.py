"""libxwdflt.so.1 through ctypes: the C interface (library/include/xwdflt.h)
as a Python program calls it, for the library's suites."""
import ctypes
import os

RGB8, RGBA8, BGRX8, GREY8, INDEX8 = range(5)
X10, X11 = 10, 11
ERRORS = ["OK", "EINVAL", "ENOMEM", "EOPEN", "EREAD", "EFORMAT", "ECREATE", "EWRITE", "EDEPTH",
          "EPIXELS", "EBUFFER", "ESTOPPED"]
BYTES_PER_PIXEL = {RGB8: 3, RGBA8: 4, BGRX8: 4, GREY8: 1, INDEX8: 1}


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


ROW_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_uint32, ctypes.POINTER(ctypes.c_uint8),
                          ctypes.c_size_t)


class Error(Exception):
    def __init__(self, code, text):
        super().__init__("%s (%s)" % (text, ERRORS[code] if 0 <= code < len(ERRORS) else code))
        self.code = code
        self.name = ERRORS[code] if 0 <= code < len(ERRORS) else str(code)


class Library:
    def __init__(self, path):
        self.lib = lib = ctypes.CDLL(path)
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
        lib.xwdflt_decode_rows.argtypes = [ctypes.c_void_p, ctypes.c_int, ROW_FN, ctypes.c_void_p]
        lib.xwdflt_decode_image.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p, ctypes.c_size_t]
        lib.xwdflt_write_path.argtypes = [ctypes.c_char_p, P(Picture), ctypes.c_int, ctypes.c_int]

    def check(self, code):
        if code != 0:
            raise Error(code, self.lib.xwdflt_strerror(code).decode())

    def open_path(self, path):
        h = ctypes.c_void_p()
        self.check(self.lib.xwdflt_open_path(os.fsencode(path), ctypes.byref(h)))
        return File(self, h)

    def open_fd(self, fd):
        h = ctypes.c_void_p()
        self.check(self.lib.xwdflt_open_fd(fd, ctypes.byref(h)))
        return File(self, h)

    def open_memory(self, data):
        h = ctypes.c_void_p()
        buf = ctypes.create_string_buffer(bytes(data), len(data))
        self.check(self.lib.xwdflt_open_memory(buf, len(data), ctypes.byref(h)))
        f = File(self, h)
        f.keep = buf
        return f

    def write_path(self, path, width, height, pixels, data, variant, depth, palette=b"", stride=None):
        bpp = BYTES_PER_PIXEL[pixels]
        buf = ctypes.create_string_buffer(bytes(data), len(data))
        pic = Picture(width, height, pixels, ctypes.cast(buf, ctypes.c_void_p), stride or width * bpp,
                      bytes(palette), len(palette) // 3)
        self.check(self.lib.xwdflt_write_path(os.fsencode(path), ctypes.byref(pic), variant, depth))


class File:
    def __init__(self, library, handle):
        self.library, self.handle, self.keep = library, handle, None

    def close(self):
        if self.handle:
            self.library.lib.xwdflt_close(self.handle)
            self.handle = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def describe(self):
        info = Info()
        self.library.check(self.library.lib.xwdflt_describe(self.handle, ctypes.byref(info)))
        return info

    def palette(self):
        rgb = ctypes.create_string_buffer(768)
        count = ctypes.c_uint32()
        self.library.check(self.library.lib.xwdflt_palette(self.handle, rgb, ctypes.byref(count)))
        return rgb.raw[:count.value * 3]

    def decode_image(self, pixels):
        info = self.describe()
        size = self.library.lib.xwdflt_row_bytes(info.width, pixels) * info.height
        out = ctypes.create_string_buffer(max(size, 1))
        self.library.check(self.library.lib.xwdflt_decode_image(self.handle, pixels, out, size))
        return info, out.raw[:size]

    def decode_rows(self, pixels, stop_at=None):
        rows = []

        def take(_user, y, row, n):
            rows.append((y, ctypes.string_at(row, n)))
            return 1 if stop_at is not None and y == stop_at else 0
        fn = ROW_FN(take)
        code = self.library.lib.xwdflt_decode_rows(self.handle, pixels, fn, None)
        return code, rows
