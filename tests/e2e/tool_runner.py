"""Runs xwdtool (the Linux binary, or the Windows one under wine) and reports failures plainly."""
import os
import subprocess


class ToolError(AssertionError):
    pass


class Tool:
    """A command prefix for xwdtool; `wine_env` set for the Windows build,
    `runner` (a command, such as qemu-user's) for a build of another
    processor."""

    def __init__(self, path, wine_env=None, runner=()):
        self.path = os.path.abspath(path)
        self.wine_env = wine_env
        self.runner = list(runner)
        if not os.path.exists(self.path):
            raise ToolError("tool not found: %s" % self.path)

    @property
    def name(self):
        return os.path.basename(self.path)

    def run(self, args, cwd=None, timeout=300):
        """CompletedProcess of the tool with `args` (bytes out, bytes err)."""
        if self.wine_env is not None:
            cmd = ["wine", self.path] + list(args)
            env = self.wine_env
        else:
            cmd = self.runner + [self.path] + list(args)
            env = None
        return subprocess.run(cmd, cwd=cwd, env=env, capture_output=True, timeout=timeout)

    def check(self, args, cwd=None, timeout=300):
        """Runs the tool and requires exit status 0; returns standard output."""
        res = self.run(args, cwd=cwd, timeout=timeout)
        if res.returncode != 0:
            raise ToolError("%s %s: exit %d\n%s%s" % (
                self.name, " ".join(args), res.returncode,
                res.stdout.decode("utf-8", "replace"), res.stderr.decode("utf-8", "replace")))
        return res.stdout


def windows_path(path):
    """A Linux path as a wine program sees it on drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")
