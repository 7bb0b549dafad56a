#!/usr/bin/env python3
"""Checks that the module's object files define no writable data: no
.data, .bss or thread-local sections with contents, nor any other
allocated writable section (relocated constants, .data.rel.ro, are
read-only once loaded and are allowed). The module's tables are
constants; nothing it defines is written at run time.

Usage: check_no_writable_data.py OBJECT...
"""
import subprocess
import sys

SHF_WRITE_OK = (".data.rel.ro",)


def sections(obj):
    out = subprocess.run(["objdump", "-h", "-w", obj], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 7 or not parts[0].isdigit():
            continue
        name, size = parts[1], int(parts[2], 16)
        flags = " ".join(parts[6:]).replace(",", " ").split()
        yield name, size, flags


def main(objs):
    if not objs:
        print("no objects given", file=sys.stderr)
        return 2
    bad = []
    for obj in objs:
        for name, size, flags in sections(obj):
            if size == 0 or "ALLOC" not in flags:
                continue
            writable = "READONLY" not in flags and "CODE" not in flags
            if name.startswith((".data", ".bss", ".tdata", ".tbss")) or writable:
                if not name.startswith(SHF_WRITE_OK):
                    bad.append("%s: %s (%d bytes)" % (obj, name, size))
    for b in bad:
        print("writable data:", b)
    print("%d objects checked, %d writable sections" % (len(objs), len(bad)))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
