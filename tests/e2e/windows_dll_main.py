#!/usr/bin/python3
"""DllMain of xwdflt.dll returns TRUE for every reason code.

The Windows loader calls the image's entry point, DllMain (ordinal 1), with
process attach when it loads the module, and may call it with thread attach,
thread detach and process detach later; a FALSE for process attach makes
LoadLibrary fail, and a host that calls the entry itself relies on TRUE for
the others. `dll_main_check.exe` (built in the Windows tree from
tests/windows/) loads the module under wine, finds ordinal 1, checks that it
is the export named DllMain and calls it with each reason 0 to 3, with a
null and a non-null reserved pointer; every call must return 1."""
import argparse
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tool_runner import windows_path  # noqa: E402
from wine_prefix import ensure_prefix, wine_env  # noqa: E402

REASONS = {0: "DLL_PROCESS_DETACH", 1: "DLL_PROCESS_ATTACH", 2: "DLL_THREAD_ATTACH", 3: "DLL_THREAD_DETACH"}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--check", required=True, help="dll_main_check.exe")
    ap.add_argument("--dll", required=True, help="xwdflt.dll (ZELKORN.dll beside it)")
    ap.add_argument("--prefix", required=True)
    args = ap.parse_args()
    ensure_prefix(args.prefix)
    res = subprocess.run(["wine", os.path.abspath(args.check), windows_path(args.dll)],
                         env=wine_env(args.prefix), cwd=os.path.dirname(os.path.abspath(args.dll)),
                         capture_output=True, timeout=300)
    out = res.stdout.decode("utf-8", "replace").replace("\r", "")
    print(out, end="")
    faults = []
    calls = {}
    for m in re.finditer(r"^DllMain\((\w+) = (\d+), reserved (null|set)\) = (-?\d+)$", out, re.M):
        calls[(int(m.group(2)), m.group(3))] = (m.group(1), int(m.group(4)))
    for reason, name in REASONS.items():
        for reserved in ("null", "set"):
            got = calls.get((reason, reserved))
            if got is None:
                faults.append("no call with %s (%d), reserved %s" % (name, reason, reserved))
            elif got[0] != name or got[1] != 1:
                faults.append("%s (%d), reserved %s: returned %d, not 1" % (name, reason, reserved, got[1]))
    if res.returncode != 0:
        faults.append("dll_main_check.exe: exit %d: %s" % (res.returncode,
                                                          res.stderr.decode("utf-8", "replace").strip()))
    for f in faults:
        print("FAIL  " + f)
    if faults:
        return 1
    print("ok    DllMain returns 1 for each of the %d reasons" % len(REASONS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
