"""The decoders the gallery shows side by side: our module (through xwdtool),
netpbm (xwdtopnm | pnmtopng) and ImageMagick (convert-im6.q16).

Each decoder writes a PNG and returns an Outcome; a decoder that is not
installed is reported as absent, one that refuses the file as failed with
the first line it printed.
"""
import json
import shutil
import subprocess

TIMEOUT = 60


class Outcome:
    """`ok` when `png` was written; otherwise `message` says why not."""

    def __init__(self, ok, message=""):
        self.ok = ok
        self.message = message


def _first_line(data):
    text = data.decode("utf-8", "replace").strip()
    for line in text.splitlines():
        if line.strip():
            return line.strip()
    return ""


def _failure(proc, name):
    line = _first_line(proc.stderr) or _first_line(proc.stdout)
    return Outcome(False, line or "%s exited with status %d" % (name, proc.returncode))


class Module:
    """Our filter, driven by the reference host `xwdtool`."""

    label = "xwdflt"

    def __init__(self, tool):
        self.tool = tool

    def present(self):
        return True

    def _run(self, args):
        return subprocess.run([self.tool] + args, capture_output=True, timeout=TIMEOUT)

    def decode(self, xwd, png):
        proc = self._run(["convert", xwd, png])
        return Outcome(True) if proc.returncode == 0 else _failure(proc, "xwdtool")

    def write(self, source, xwd, variant, bits):
        """Writes `source` as an XWD file of `variant` (x11, x10) with `bits` per pixel."""
        proc = self._run(["convert", source, xwd, "--variant", variant, "--bits", str(bits)])
        return Outcome(True) if proc.returncode == 0 else _failure(proc, "xwdtool")

    def info(self, xwd):
        """The tool's description of `xwd` as a dict, or None when it cannot read it."""
        proc = self._run(["info", xwd, "--json"])
        if proc.returncode != 0:
            return None
        data = json.loads(proc.stdout.decode("utf-8"))
        if isinstance(data, list):
            data = data[0] if data else {}
        return data


class Netpbm:
    label = "netpbm"
    programs = ("xwdtopnm", "pnmtopng")

    def present(self):
        return all(shutil.which(p) for p in self.programs)

    def decode(self, xwd, png):
        pnm = subprocess.run(["xwdtopnm", xwd], capture_output=True, timeout=TIMEOUT)
        if pnm.returncode != 0 or not pnm.stdout:
            return _failure(pnm, "xwdtopnm")
        out = subprocess.run(["pnmtopng"], input=pnm.stdout, capture_output=True, timeout=TIMEOUT)
        if out.returncode != 0:
            return _failure(out, "pnmtopng")
        with open(png, "wb") as f:
            f.write(out.stdout)
        return Outcome(True)


class ImageMagick:
    label = "ImageMagick"
    program = "convert-im6.q16"

    def present(self):
        return shutil.which(self.program) is not None

    def decode(self, xwd, png):
        proc = subprocess.run([self.program, xwd, "png:" + png], capture_output=True, timeout=TIMEOUT)
        return Outcome(True) if proc.returncode == 0 else _failure(proc, self.program)
