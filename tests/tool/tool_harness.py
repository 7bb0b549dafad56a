"""What the xwdtool suites share: running the tool, scratch directories,
and small readers and writers of netpbm and XWD files."""
import fcntl
import os
import shutil
import signal
import subprocess
import tempfile
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))
import xwd_files  # noqa: E402

TOOL = os.environ.get("XWDTOOL", "")
WORK = os.environ.get("XWDTOOL_WORK", "/tmp/xwdtool-tests")
CORPUS = os.environ.get("XWDTOOL_CORPUS", "")
# A command that runs the tool (empty for the native one, ["wine"] under wine).
LAUNCHER = os.environ.get("XWDTOOL_LAUNCHER", "").split()
# The tool is the sanitizer build (its memory baseline is larger).
SANITIZED = os.environ.get("XWDTOOL_SANITIZED", "") == "1"

# A suite fails fast: one run of the tool that takes longer than this has
# hung (the longest take a few seconds, under wine and the sanitizers a few
# times that), and so has one test case that takes longer than CASE_SECONDS.
RUN_SECONDS = 120
CASE_SECONDS = 300
# The exit status of a suite whose every test skipped itself: ctest's
# SKIP_RETURN_CODE, so that it shows as skipped, not passed.
SKIPPED_STATUS = 77


def _prepare_wine():
    """Under wine: a prefix of our own (made once, under a lock, as suites run
    at the same time), no debug chatter, no installer dialogs."""
    prefix = os.environ.get("WINEPREFIX")
    if not prefix:
        return
    os.environ["WINEDEBUG"] = "-all"
    os.environ["WINEDLLOVERRIDES"] = "mscoree,mshtml="
    os.environ.pop("DISPLAY", None)
    os.makedirs(os.path.dirname(os.path.abspath(prefix)), exist_ok=True)
    with open(prefix + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(os.path.join(prefix, "system.reg")):
            subprocess.run(["wineboot", "-i"], capture_output=True, timeout=600)
            subprocess.run(["wineserver", "-w"], timeout=600)


UNDER_WINE = LAUNCHER[:1] == ["wine"]
if UNDER_WINE:
    _prepare_wine()


def run(args, timeout=RUN_SECONDS, **kwargs):
    """CompletedProcess of the tool with `args`; output as bytes. A run
    longer than `timeout` seconds is killed (subprocess.TimeoutExpired)."""
    if not UNDER_WINE:
        return subprocess.run(LAUNCHER + [TOOL] + list(args), capture_output=True, timeout=timeout, **kwargs)
    # Output goes to files, not pipes: a wine server started by the run
    # inherits them and would hold pipes open for seconds after the run.
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        res = subprocess.run(LAUNCHER + [TOOL] + list(args), stdout=out, stderr=err, timeout=timeout, **kwargs)
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(res.args, res.returncode, out.read(), err.read())


def wait_with_usage(proc, timeout=RUN_SECONDS):
    """(exit status, resource usage) of `proc` from os.wait4; killed, and
    subprocess.TimeoutExpired raised, after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid == proc.pid:
            proc.returncode = os.waitstatus_to_exitcode(status)
            return proc.returncode, usage
        if time.monotonic() > deadline:
            proc.kill()
            proc.wait()
            raise subprocess.TimeoutExpired(proc.args, timeout)
        time.sleep(0.01)


def run_with_peak_memory(args, timeout=RUN_SECONDS, **kwargs):
    """(CompletedProcess, peak resident bytes) of the native tool with `args`:
    the child's own maximum resident set, from os.wait4."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(LAUNCHER + [TOOL] + list(args), stdout=out, stderr=err, **kwargs)
        _, usage = wait_with_usage(proc, timeout)
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(proc.args, proc.returncode, out.read(), err.read()), usage.ru_maxrss * 1024


def spool_env(directory):
    """An environment whose temporary directory is `directory` (TMPDIR on
    Linux, TMP and TEMP under wine)."""
    env = dict(os.environ)
    if UNDER_WINE:
        env["TMP"] = env["TEMP"] = "Z:" + directory.replace("/", "\\")
    else:
        env["TMPDIR"] = directory
    return env


def check(testcase, args):
    """Runs the tool, requires exit status 0, returns standard output as text."""
    res = run(args)
    testcase.assertEqual(res.returncode, 0, "xwdtool %s failed:\n%s" % (" ".join(args), res.stderr.decode()))
    return res.stdout.decode()


def scratch(name):
    """An empty directory for one test."""
    path = os.path.join(WORK, name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def corpus(name):
    return os.path.join(CORPUS, name)


def leftovers(directory, expected):
    """Names in `directory` other than `expected` (temporary files, say)."""
    return sorted(set(os.listdir(directory)) - set(expected))


# ---- netpbm ----------------------------------------------------------------

def read_ppm(path):
    """(width, height, rgb bytes) of a binary P6 file with maxval 255."""
    data = read_bytes(path)
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError("%s: not a P6 file of maxval 255" % path)
    width, height = int(fields[1]), int(fields[2])
    rgb = data[pos + 1:]
    if len(rgb) != width * height * 3:
        raise ValueError("%s: %d bytes of pixels for %dx%d" % (path, len(rgb), width, height))
    return width, height, rgb


def write_ppm(path, width, height, rgb):
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height) + bytes(rgb))


def colours(rgb):
    return {bytes(rgb[i:i + 3]) for i in range(0, len(rgb), 3)}


def sample_picture(width, height, palette=None):
    """A picture with edges and gradients; with `palette` (a list of RGB
    triples) every pixel takes one of those colours."""
    out = bytearray()
    for y in range(height):
        for x in range(width):
            if palette:
                c = palette[(x // 3 + y // 2 + (x * y) % 5) % len(palette)]
            else:
                c = ((x * 255) // max(1, width - 1), (y * 255) // max(1, height - 1), (x * 7 + y * 13) % 256)
            out += bytes(c)
    return bytes(out)


# ---- XWD -------------------------------------------------------------------

def x11_header(width, height, depth, bits_per_pixel, bytes_per_line, ncolors, visual_class=3,
               byte_order=1, bit_order=1, unit=8, pad=8, pixmap_format=2, name=b"", **fields):
    """Big-endian X11 header (with a zero-terminated window name); `fields`
    sets any other field (the masks, say) by its name."""
    return xwd_files.x11_header(name, pixmap_format=pixmap_format, pixmap_depth=depth, pixmap_width=width,
                                pixmap_height=height, byte_order=byte_order, bitmap_unit=unit,
                                bitmap_bit_order=bit_order, bitmap_pad=pad, bits_per_pixel=bits_per_pixel,
                                bytes_per_line=bytes_per_line, visual_class=visual_class, bits_per_rgb=8,
                                colormap_entries=ncolors, ncolors=ncolors, window_width=width,
                                window_height=height, **fields)


def x11_grey8_file(width, height, pixel):
    """An X11 8-bit PseudoColor ZPixmap of `pixel(x, y)` indices into a grey
    colour map of 256 entries."""
    cmap = colour_map([(i, i, i) for i in range(256)])
    rows = bytearray()
    for y in range(height):
        rows += bytes(pixel(x, y) for x in range(width))
    return x11_header(width, height, 8, 8, width, 256) + cmap + bytes(rows)


class CaseTimedOut(Exception):
    pass


def _children():
    """The processes this one started and has not reaped (their ids)."""
    found = []
    for task in os.listdir("/proc/self/task"):
        try:
            with open("/proc/self/task/%s/children" % task) as f:
                found += [int(pid) for pid in f.read().split()]
        except OSError:
            pass
    return found


def _case_timed_out(signum, frame):
    # The tool runs the case left behind end with it, by their ids.
    for pid in _children():
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    raise CaseTimedOut("the test case ran longer than %d seconds" % CASE_SECONDS)


class TimedTestCase(unittest.TestCase):
    """A test case that fails, and ends the processes it started, once it
    has run CASE_SECONDS (a hung run of the tool, or a loop of them)."""

    def run(self, result=None):
        previous = signal.signal(signal.SIGALRM, _case_timed_out)
        signal.alarm(CASE_SECONDS)
        try:
            return super().run(result)
        finally:
            signal.alarm(0)
            signal.signal(signal.SIGALRM, previous)


class ToolTestCase(TimedTestCase):
    def setUp(self):
        if not TOOL or not os.path.exists(TOOL):
            self.fail("XWDTOOL does not name the tool: %r" % TOOL)


def main():
    """unittest.main for a suite: its status is SKIPPED_STATUS when every
    test it has skipped itself, 1 when one failed, 0 otherwise."""
    program = unittest.main(exit=False)
    result = program.result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun > 0 and len(result.skipped) == result.testsRun:
        sys.exit(SKIPPED_STATUS)
    sys.exit(0)


# ---- PNG and BMP (Pillow) ----------------------------------------------------

def read_picture(path):
    """(width, height, rgb bytes, Pillow's mode) of a PNG or BMP file read by
    Pillow (Debian's python3-pil), a reader independent of the tool."""
    from PIL import Image  # imported here: only the suites that read pictures need it
    with Image.open(path) as picture:
        picture.load()
        rgb = picture.convert("RGB")
        return rgb.width, rgb.height, rgb.tobytes(), picture.mode


def png_header(path):
    """(bit depth, colour type) from a PNG file's IHDR."""
    data = read_bytes(path)[:26]
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise ValueError("%s: not a PNG file" % path)
    return data[24], data[25]


def colour_map(colours):
    """An X11 colour map of 16-bit intensities from 8-bit (r, g, b) triples."""
    return xwd_files.x11_colour_map(xwd_files.widened(colours))


def pack_indices(indices, bits, row_bytes):
    """One row of `bits`-bit indices packed from the most significant bit."""
    row = bytearray(row_bytes)
    for x, v in enumerate(indices):
        bit = x * bits
        for k in range(bits):
            if v >> (bits - 1 - k) & 1:
                row[(bit + k) >> 3] |= 0x80 >> ((bit + k) & 7)
    return bytes(row)
