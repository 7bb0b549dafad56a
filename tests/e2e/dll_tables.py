#!/usr/bin/python3
"""The Windows module's export and import tables, as a host's loader sees them.

Checked twice: from `i686-w64-mingw32-objdump -p`, and from the PE bytes read
here (objdump leaves empty export slots out of its listing, so their emptiness
is read from the export address table itself).

The image's entry point is DllMain itself: no C runtime start-up runs before it,
so the module has no TLS directory and imports no allocator; its only memory is
the kernel's."""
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
# What a C runtime start-up (or code that keeps its own memory) imports; the
# module takes every block from krnAlloc.
RUNTIME_ALLOCATORS = {
    "malloc", "calloc", "realloc", "free", "_expand", "_recalloc", "_msize",
    "_aligned_malloc", "_aligned_realloc", "_aligned_free", "_strdup", "strdup", "_wcsdup",
    "HeapAlloc", "HeapReAlloc", "HeapFree", "HeapCreate", "GetProcessHeap",
    "LocalAlloc", "LocalReAlloc", "GlobalAlloc", "GlobalReAlloc", "VirtualAlloc",
    "TlsAlloc", "FlsAlloc",
}
DIR_EXPORT, DIR_IMPORT, DIR_TLS = 0, 1, 9


def objdump_tables(path):
    text = subprocess.run(["i686-w64-mingw32-objdump", "-p", path], capture_output=True,
                          check=True, text=True).stdout
    info = {"format": re.search(r"file format (\S+)", text).group(1)}
    info["entry"] = int(re.search(r"AddressOfEntryPoint\s+([0-9a-fA-F]+)", text).group(1), 16)
    tls = re.search(r"Entry 9 ([0-9a-fA-F]+) ([0-9a-fA-F]+)", text)
    info["tls"] = (int(tls.group(1), 16), int(tls.group(2), 16))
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


def objdump_imports(info):
    """objdump's import listing as {dll lowercased: [ordinal or name]}: an import by ordinal has the
    ordinal flag in its thunk and no name."""
    return {dll.lower(): [o if name == "<none>" and vma & 0x80000000 else name for vma, o, name in members]
            for dll, members in info["imports"].items()}


class PeImage:
    """The headers, data directories and sections of a PE32 i386 image, read from its bytes."""

    def __init__(self, path):
        data = self.data = open(path, "rb").read()
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise AssertionError("no PE signature")
        machine, nsect = struct.unpack_from("<HH", data, pe + 4)
        opt_size = struct.unpack_from("<H", data, pe + 20)[0]
        opt = pe + 24
        magic = struct.unpack_from("<H", data, opt)[0]
        if (machine, magic) != (0x14C, 0x10B):
            raise AssertionError("not PE32 i386: machine %#x, magic %#x" % (machine, magic))
        self.entry = struct.unpack_from("<I", data, opt + 16)[0]
        ndirs = struct.unpack_from("<I", data, opt + 92)[0]
        self.dirs = [struct.unpack_from("<II", data, opt + 96 + 8 * i) for i in range(ndirs)]
        self.sections = []
        for i in range(nsect):
            s = opt + opt_size + 40 * i
            vsize, va, rsize, raw = struct.unpack_from("<IIII", data, s + 8)
            self.sections.append((va, max(vsize, rsize), raw))

    def directory(self, index):
        """(RVA, size) of a data directory; (0, 0) when the header has fewer."""
        return self.dirs[index] if index < len(self.dirs) else (0, 0)

    def at(self, rva):
        for va, size, raw in self.sections:
            if va <= rva < va + size:
                return raw + rva - va
        raise AssertionError("RVA %#x in no section" % rva)

    def cstring(self, rva):
        o = self.at(rva)
        return self.data[o:self.data.index(b"\0", o)].decode()

    def exports(self):
        """(base, [RVA per slot], {name: ordinal}) read from the export directory."""
        data, at = self.data, self.at
        e = at(self.directory(DIR_EXPORT)[0])
        base, nfunc, nname, funcs, names, ords = struct.unpack_from("<IIIIII", data, e + 16)
        slots = list(struct.unpack_from("<%dI" % nfunc, data, at(funcs)))
        by_name = {}
        for i in range(nname):
            name_rva = struct.unpack_from("<I", data, at(names) + 4 * i)[0]
            by_name[self.cstring(name_rva)] = base + struct.unpack_from("<H", data, at(ords) + 2 * i)[0]
        return base, slots, by_name

    def imports(self):
        """{dll name lowercased: [ordinal (int) or name (str) per import]} from the import directory."""
        data, at = self.data, self.at
        rva = self.directory(DIR_IMPORT)[0]
        result = {}
        d = at(rva) if rva else None
        while d is not None:
            lookup, _, _, name, first = struct.unpack_from("<IIIII", data, d)
            if (lookup, name, first) == (0, 0, 0):
                break
            members = []
            t = at(lookup or first)
            while True:
                thunk = struct.unpack_from("<I", data, t)[0]
                if thunk == 0:
                    break
                if thunk & 0x80000000:
                    members.append(thunk & 0xFFFF)
                else:
                    members.append(self.cstring(thunk + 2))  # past the hint
                t += 4
            result[self.cstring(name).lower()] = members
            d += 20
        return result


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

    pe = PeImage(args.dll)
    base, slots, by_name = pe.exports()
    expect(base == 1 and len(slots) == EXPORT_SLOTS, "PE export table: base 1, 102 slots")
    empty = [base + i for i, rva in enumerate(slots) if rva == 0]
    expect(empty == list(range(2, 100)), "PE export slots 2..99 empty, no others (empty: %d slots)" % len(empty))
    expect(by_name == EXPORTS, "PE name table %s" % by_name)

    # The loader calls DllMain directly: no runtime start-up in between.
    dll_main = slots[EXPORTS["DllMain"] - base] if slots else None
    expect(bool(dll_main) and pe.entry == dll_main and t["entry"] == dll_main,
           "AddressOfEntryPoint is DllMain, export 1 (entry %#x, objdump %#x, DllMain %s)"
           % (pe.entry, t["entry"], "%#x" % dll_main if dll_main is not None else None))
    expect(pe.directory(DIR_TLS) == (0, 0) and t["tls"] == (0, 0),
           "no TLS directory (PE %#x+%#x, objdump %#x+%#x)" % (pe.directory(DIR_TLS) + t["tls"]))

    for source, imports in (("objdump", objdump_imports(t)), ("PE", pe.imports())):
        kernel = imports.get(KERNEL_DLL, [])
        expect(bool(kernel), "%s: imports from ZELKORN.dll" % source)
        expect(all(isinstance(m, int) for m in kernel), "%s: every ZELKORN.dll import by ordinal, none by name "
               "(by name: %s)" % (source, sorted(m for m in kernel if not isinstance(m, int))))
        got = sorted(m for m in kernel if isinstance(m, int))
        expect(got == sorted(KERNEL_ORDINALS),
               "%s: ZELKORN.dll ordinals %s (got %s)" % (source, sorted(KERNEL_ORDINALS), got))
        others = set(imports) - {KERNEL_DLL}
        expect(others <= RUNTIME_DLLS, "%s: other imports only from %s (got %s)"
               % (source, sorted(RUNTIME_DLLS), sorted(others)))
        allocators = sorted("%s!%s" % (dll, m) for dll in others for m in imports[dll] if m in RUNTIME_ALLOCATORS)
        expect(not allocators, "%s: no allocator imported from the runtime (got %s)" % (source, allocators))

    if faults:
        print("%d check(s) failed" % len(faults))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
