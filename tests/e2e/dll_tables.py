#!/usr/bin/python3
"""The Windows module's export and import tables, as a host's loader sees them.

Checked twice: from `i686-w64-mingw32-objdump -p`, and from the PE bytes read
here (objdump leaves empty export slots out of its listing, so their emptiness
is read from the export address table itself)."""
import argparse
import re
import struct
import subprocess
import sys

EXPORTS = {"DllMain": 1, "fltInfo": 100, "fltLoad": 101, "fltSave": 102}
EXPORT_SLOTS = 102
KERNEL_DLL = "zelkorn.dll"
KERNEL_ORDINALS = {126, 161, 162, 188, 189, 190, 191, 192, 277, 282, 283}
RUNTIME_DLLS = {"kernel32.dll", "msvcrt.dll"}


def objdump_tables(path):
    text = subprocess.run(["i686-w64-mingw32-objdump", "-p", path], capture_output=True,
                          check=True, text=True).stdout
    info = {"format": re.search(r"file format (\S+)", text).group(1)}
    info["base"] = int(re.search(r"Ordinal Base\s+(\d+)", text).group(1))
    info["slots"] = int(re.search(r"Export Address Table\s+([0-9a-fA-F]+)", text).group(1), 16)
    info["filled"] = {int(m.group(1)) for m in re.finditer(r"\+base\[\s*(\d+)\]\s+[0-9a-f]+ Export RVA", text)}
    names = {}
    section = text.split("[Ordinal/Name Pointer] Table", 1)[1].split("\n\n", 1)[0]
    for m in re.finditer(r"\[\s*(\d+)\]\s+(\S+)", section):
        names[m.group(2)] = int(m.group(1)) + info["base"]
    info["names"] = names
    imports = {}
    for block in re.split(r"\n\s*DLL Name: ", text)[1:]:
        dll, body = block.split("\n", 1)
        body = body.split("\n\n", 1)[0]
        members = []
        for m in re.finditer(r"^\s*([0-9a-f]+)\s+(\d+)\s+(\S+)", body, re.M):
            members.append((int(m.group(1), 16), int(m.group(2)), m.group(3)))
        imports[dll.strip()] = members
    info["imports"] = imports
    return info


def pe_exports(path):
    """(base, [RVA per slot], {name: ordinal}) read from the export directory."""
    data = open(path, "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise AssertionError("no PE signature")
    machine, nsect = struct.unpack_from("<HH", data, pe + 4)
    opt_size = struct.unpack_from("<H", data, pe + 20)[0]
    opt = pe + 24
    magic = struct.unpack_from("<H", data, opt)[0]
    if (machine, magic) != (0x14C, 0x10B):
        raise AssertionError("not PE32 i386: machine %#x, magic %#x" % (machine, magic))
    export_rva = struct.unpack_from("<I", data, opt + 96)[0]
    sections = []
    for i in range(nsect):
        s = opt + opt_size + 40 * i
        vsize, va, rsize, raw = struct.unpack_from("<IIII", data, s + 8)
        sections.append((va, max(vsize, rsize), raw))

    def at(rva):
        for va, size, raw in sections:
            if va <= rva < va + size:
                return raw + rva - va
        raise AssertionError("RVA %#x in no section" % rva)

    e = at(export_rva)
    base, nfunc, nname, funcs, names, ords = struct.unpack_from("<IIIIII", data, e + 16)
    slots = list(struct.unpack_from("<%dI" % nfunc, data, at(funcs)))
    by_name = {}
    for i in range(nname):
        name_rva = struct.unpack_from("<I", data, at(names) + 4 * i)[0]
        o = at(name_rva)
        name = data[o:data.index(b"\0", o)].decode()
        by_name[name] = base + struct.unpack_from("<H", data, at(ords) + 2 * i)[0]
    return base, slots, by_name


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dll")
    args = ap.parse_args()
    faults = []

    def expect(cond, what):
        print(("ok    " if cond else "FAIL  ") + what)
        if not cond:
            faults.append(what)

    t = objdump_tables(args.dll)
    expect(t["format"] == "pei-i386", "PE32 i386 image (objdump: %s)" % t["format"])
    expect(t["base"] == 1, "export ordinal base 1 (got %d)" % t["base"])
    expect(t["slots"] == EXPORT_SLOTS, "%d export slots (got %d)" % (EXPORT_SLOTS, t["slots"]))
    expect(t["filled"] == set(EXPORTS.values()),
           "filled slots exactly %s (got %s)" % (sorted(EXPORTS.values()), sorted(t["filled"])))
    expect(t["names"] == EXPORTS, "names and ordinals %s (got %s)" % (EXPORTS, t["names"]))

    base, slots, by_name = pe_exports(args.dll)
    expect(base == 1 and len(slots) == EXPORT_SLOTS, "PE export table: base 1, 102 slots")
    empty = [base + i for i, rva in enumerate(slots) if rva == 0]
    expect(empty == list(range(2, 100)), "PE export slots 2..99 empty, no others (empty: %d slots)" % len(empty))
    expect(by_name == EXPORTS, "PE name table %s" % by_name)

    imports = {dll.lower(): members for dll, members in t["imports"].items()}
    kernel = imports.get(KERNEL_DLL, [])
    expect(bool(kernel), "imports from ZELKORN.dll")
    by_ordinal = all(name == "<none>" and vma & 0x80000000 for vma, _, name in kernel)
    expect(by_ordinal, "every ZELKORN.dll import by ordinal, none by name")
    got = sorted(o for _, o, _ in kernel)
    expect(got == sorted(KERNEL_ORDINALS), "ZELKORN.dll ordinals %s (got %s)" % (sorted(KERNEL_ORDINALS), got))
    others = set(imports) - {KERNEL_DLL}
    expect(others <= RUNTIME_DLLS, "other imports only from %s (got %s)" % (sorted(RUNTIME_DLLS), sorted(others)))

    if faults:
        print("%d check(s) failed" % len(faults))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
