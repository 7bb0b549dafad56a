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


def start_server(prefix, linger_seconds=60):
    """Starts a wine server that outlives its clients by linger_seconds.

    Without it every wine program of a suite starts and stops its own
    server, and a program that connects while the last one's server is
    shutting down fails ("recvmsg: Connection reset by peer"). The server
    detaches itself; its output goes nowhere, so ctest does not wait on it.
    """
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-p%d" % linger_seconds], env=wine_env(prefix),
                   timeout=60, check=True, **quiet)
    # The first program of a session also starts wine's own services, which
    # live as long as the server and keep the output of the program that
    # started them open: start them here, with nothing to hold.
    subprocess.run(["wine", "cmd.exe", "/c", "exit"], env=wine_env(prefix), timeout=120, **quiet)


def stop_server(prefix):
    subprocess.run(["wineserver", "-k"], env=wine_env(prefix),
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=60)


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[2] == "--stop":
        stop_server(sys.argv[1])
        print("wine server stopped:", sys.argv[1])
    else:
        ensure_prefix(sys.argv[1])
        start_server(sys.argv[1])
        print("wine prefix ready:", sys.argv[1])
