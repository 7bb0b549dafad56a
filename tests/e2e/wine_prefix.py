"""The wine environment of the suites: one prefix under the build tree, made once per run."""
import fcntl
import os
import subprocess
import sys


def wine_env(prefix):
    env = dict(os.environ)
    env["WINEPREFIX"] = os.path.abspath(prefix)
    env["WINEDEBUG"] = "-all"
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml="  # no Mono/Gecko installers when the prefix is made
    env.pop("DISPLAY", None)
    return env


def ensure_prefix(prefix):
    """Creates the prefix unless it exists; a lock file keeps concurrent runs from racing."""
    prefix = os.path.abspath(prefix)
    os.makedirs(os.path.dirname(prefix), exist_ok=True)
    with open(prefix + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(os.path.join(prefix, "system.reg")):
            return
        res = subprocess.run(["wineboot", "-i"], env=wine_env(prefix),
                             capture_output=True, timeout=600)
        subprocess.run(["wineserver", "-w"], env=wine_env(prefix), timeout=600)
        if res.returncode != 0 or not os.path.exists(os.path.join(prefix, "system.reg")):
            raise RuntimeError("wineboot failed (%d): %s" % (res.returncode, res.stderr.decode()))


if __name__ == "__main__":
    ensure_prefix(sys.argv[1])
    print("wine prefix ready:", sys.argv[1])
