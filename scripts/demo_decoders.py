"""The decoders the gallery shows side by side: our module (through xwdtool),
netpbm (xwdtopnm | pnmtopng) and ImageMagick (convert-im6.q16).

Each decoder writes a PNG and returns an Outcome; a decoder that is not
installed is reported as absent, one that refuses the file as failed with
the first line it printed. Input and output sit in one directory; the
programs run there on bare file names, so their messages name files the
way the page does.
"""
import json
import os
import shutil
import subprocess

TIMEOUT = 60


class Outcome:
    """`ok` when `png` was written; otherwise `message` says why not."""

    def __init__(self, ok, message=""):
        self.ok = ok
        self.message = message


def _line(data, last):
    """The first (or last) non-empty line of a program's output."""
    lines = [line.strip() for line in data.decode("utf-8", "replace").splitlines() if line.strip()]
    if not lines:
        return ""
    return lines[-1] if last else lines[0]


def _run(cmd, beside):
    """Runs `cmd` in the directory of the file `beside`."""
    where = os.path.dirname(os.path.abspath(beside))
    return subprocess.run(cmd, cwd=where, capture_output=True, timeout=TIMEOUT)


def _name(path):
    return os.path.basename(path)


def _failure(proc, name, last=False):
    """An Outcome for a program that failed. `last`: its error comes after progress lines."""
    line = _line(proc.stderr, last) or _line(proc.stdout, last)
    return Outcome(False, line or "%s exited with status %d" % (name, proc.returncode))


class Module:
    """Our filter, driven by the reference host `xwdtool`."""

    label = "xwdflt"

    def __init__(self, tool):
        self.tool = tool

    def present(self):
        return True

    def decode(self, xwd, png):
        proc = _run([self.tool, "convert", _name(xwd), _name(png)], xwd)
        return Outcome(True) if proc.returncode == 0 else _failure(proc, "xwdtool")

    def write(self, source, xwd, variant, bits):
        """Writes `source` as an XWD file of `variant` (x11, x10) with `bits` per pixel."""
        proc = _run([self.tool, "convert", _name(source), _name(xwd), "--variant", variant, "--bits", str(bits)],
                    source)
        return Outcome(True) if proc.returncode == 0 else _failure(proc, "xwdtool")

    def info(self, xwd):
        """The tool's description of `xwd` as a dict, or None when it cannot read it."""
        proc = _run([self.tool, "info", _name(xwd), "--json"], xwd)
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
        pnm = _run(["xwdtopnm", _name(xwd)], xwd)
        if pnm.returncode != 0 or not pnm.stdout:
            return _failure(pnm, "xwdtopnm", last=True)
        out = subprocess.run(["pnmtopng"], input=pnm.stdout, capture_output=True, timeout=TIMEOUT)
        if out.returncode != 0:
            return _failure(out, "pnmtopng", last=True)
        with open(png, "wb") as f:
            f.write(out.stdout)
        return Outcome(True)


class ImageMagick:
    label = "ImageMagick"
    program = "convert-im6.q16"

    def present(self):
        return shutil.which(self.program) is not None

    def decode(self, xwd, png):
        proc = _run([self.program, _name(xwd), "png:" + _name(png)], xwd)
        return Outcome(True) if proc.returncode == 0 else _failure(proc, self.program)
