"""A private Xvfb server for a test: free display found from :71 up, clients, screen dumps."""
import ctypes
import os
import select
import signal
import struct
import subprocess
import tempfile
import time

FIRST_DISPLAY = 71
LAST_DISPLAY = 199


def _die_with_parent():
    """Runs in the child: if the test is killed (a ctest timeout), the server goes too."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def image_bytes(dump):
    """The pixel data of an X11 dump: everything after the header and the colour map."""
    header_size, ncolors = struct.unpack(">I", dump[0:4])[0], struct.unpack(">I", dump[76:80])[0]
    return dump[header_size + 12 * ncolors:]


class VirtualScreen:
    """Xvfb at the given size and depth; `visual_class` is Xvfb's -cc value (4 TrueColor)."""

    def __init__(self, width, height, depth, visual_class=None):
        self.width = width
        self.height = height
        self.depth = depth
        self.visual_class = visual_class
        self.server = None
        self.display = None
        self.clients = []
        self._log = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        self._log = tempfile.TemporaryFile()
        for number in range(FIRST_DISPLAY, LAST_DISPLAY + 1):
            if os.path.exists("/tmp/.X%d-lock" % number) or \
                    os.path.exists("/tmp/.X11-unix/X%d" % number):
                continue
            if self._try_display(number):
                self.display = ":%d" % number
                return
        raise RuntimeError("no free X display between :%d and :%d"
                           % (FIRST_DISPLAY, LAST_DISPLAY))

    def _try_display(self, number):
        ready_r, ready_w = os.pipe()
        args = ["Xvfb", ":%d" % number, "-screen", "0",
                "%dx%dx%d" % (self.width, self.height, self.depth),
                "-nolisten", "tcp", "-displayfd", str(ready_w)]
        if self.visual_class is not None:
            args += ["-cc", str(self.visual_class)]
        try:
            proc = subprocess.Popen(args, pass_fds=(ready_w,), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=self._log,
                                    preexec_fn=_die_with_parent)
        finally:
            os.close(ready_w)
        try:
            # Xvfb writes the display number once it accepts clients; EOF means it quit.
            deadline = time.time() + 20
            answer = b""
            while time.time() < deadline:
                ready, _, _ = select.select([ready_r], [], [], deadline - time.time())
                if not ready:
                    break
                chunk = os.read(ready_r, 32)
                if not chunk:
                    break
                answer += chunk
                if answer.endswith(b"\n"):
                    self.server = proc
                    return True
        finally:
            os.close(ready_r)
        proc.kill()
        proc.wait()
        return False

    @property
    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        return env

    def log(self):
        if self._log is None:
            return ""
        self._log.seek(0)
        return self._log.read().decode("utf-8", "replace")

    def launch(self, args):
        """Starts a client that stays up until the server stops."""
        proc = subprocess.Popen(args, env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                preexec_fn=_die_with_parent)
        self.clients.append(proc)
        return proc

    def dump(self, xy=False):
        """The root window as `xwd` writes it: ZPixmap, or XYPixmap with xy=True."""
        args = ["xwd", "-root", "-silent"] + (["-xy"] if xy else [])
        res = subprocess.run(args, env=self.env, capture_output=True, timeout=60)
        if res.returncode != 0 or not res.stdout:
            raise RuntimeError("xwd failed (%d): %s" % (res.returncode, res.stderr.decode()))
        return res.stdout

    def settle(self, timeout=15.0, interval=0.15, wanted_clients=True):
        """Waits until the screen stops changing; returns the steady Z dump.

        Only the pixels are compared: xwd leaves the pad byte of each colour-map
        entry uninitialised, so two dumps of one screen may differ there."""
        deadline = time.time() + timeout
        last = image_bytes(self.dump())
        steady = 0
        while time.time() < deadline:
            time.sleep(interval)
            dead = [c.args for c in self.clients if c.poll() is not None]
            if wanted_clients and dead:
                raise RuntimeError("client quit early: %r" % dead)
            dumped = self.dump()
            now = image_bytes(dumped)
            steady = steady + 1 if now == last else 0
            last = now
            if steady >= 3:
                return dumped
        raise RuntimeError("screen did not settle within %.0f s" % timeout)

    def stop(self):
        for c in self.clients:
            if c.poll() is None:
                c.kill()
            c.wait()
        self.clients = []
        if self.server is not None:
            self.server.terminate()
            try:
                self.server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()
            self.server = None
        if self._log is not None:
            self._log.close()
            self._log = None
