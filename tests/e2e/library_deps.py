#!/usr/bin/python3
"""What the kernel stand-in and the filter module need from their platform,
as the loaders see it.

libzelkorn.so: an ELF32 i386 shared object that needs the C library family
only (never libstdc++ or libgcc_s), binds no C++ runtime symbol, exports the
kernel operations and the five host helpers and nothing else, and runs no
constructor of its own at load time (its .init_array holds only the C
start-up file's frame_dummy; no .ctors section).

zelkorn.dll: a PE32 i386 image importing from KERNEL32 and msvcrt only, with
no C++ runtime import, and exporting exactly what zelkorn.def says: the
kernel operations by ordinal alone, the helpers by name at their ordinals.
Neither library holds a compiler-made static constructor (_GLOBAL__sub_I_*).

The module (C++ without its runtime) is held to the same: libxwdflt.so needs
libzelkorn.so and the C library only and exports the four entry points;
xwdflt.dll imports from ZELKORN, KERNEL32 and msvcrt only (dll_tables.py
checks its tables in detail), and neither binds the C++ runtime or runs a
constructor of its own.

xwdtool.exe, shipped with those two DLLs alone, imports from them, KERNEL32
and msvcrt, and the three system DLLs SDL's BMP reader calls (advapi32,
ole32 and winmm, present in every Windows) only: its C++ runtime, zlib,
libimagequant and SDL's reader are linked in."""
import argparse
import os
import re
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dll_tables import DIR_EXPORT, PeImage  # noqa: E402

LIBC_FAMILY = {"libc.so.6", "ld-linux.so.2", "libm.so.6", "libdl.so.2", "libpthread.so.0", "librt.so.1"}
# Symbols of the C++ runtime and the unwinder that a library built against
# them binds at load time.
CXX_RUNTIME = re.compile(r"^(_Z|__cxa_(?!finalize)|__gxx_|_Unwind_|__dynamic_cast|__class_type_info)")
# crtbeginS.o's entry, present in any shared object gcc links.
START_UP_INIT = {"frame_dummy"}
STATIC_CTOR = re.compile(r"_GLOBAL__sub_[ID]_")
RUNTIME_DLLS = {"kernel32.dll", "msvcrt.dll"}
# What the files of SDL2 that read BMP import (its thread-local storage, COM
# set-up and timer), in the tool alone.
SDL_SYSTEM_DLLS = {"advapi32.dll", "ole32.dll", "winmm.dll"}
MODULE_EXPORTS = {"DllMain", "fltInfo", "fltLoad", "fltSave"}


def run(*cmd):
    return subprocess.run(cmd, capture_output=True, check=True, text=True).stdout


def def_exports(path):
    """{export name or None: ordinal} from a .def: NONAME entries under None (a list), named ones by name."""
    noname, named = [], {}
    for line in open(path):
        m = re.match(r"\s*(?:(\w+)\s*=\s*)?(\w+)(?:@\d+)?\s+@(\d+)(\s+NONAME)?\s*$", line)
        if not m:
            continue
        alias, symbol, ordinal, is_noname = m.groups()
        if is_noname:
            noname.append((symbol, int(ordinal)))
        else:
            named[alias or symbol] = int(ordinal)
    return noname, named


def elf_symbols(path):
    """[(value, type, bind, ndx, name)] of the static symbol table (empty when stripped)."""
    text = run("readelf", "-sW", path)
    if "Symbol table '.symtab'" not in text:
        return []
    text = text.split("Symbol table '.symtab'", 1)[1]
    return [(int(m.group(1), 16), m.group(2), m.group(3), m.group(4), m.group(5))
            for m in re.finditer(r"^\s*\d+:\s+([0-9a-f]+)\s+\d+\s+(\w+)\s+(\w+)\s+\w+\s+(\w+)\s+(\S+)", text, re.M)]


def dynamic_symbols(path):
    """(defined names, undefined names) of .dynsym, versions stripped."""
    defined, undefined = set(), set()
    text = run("readelf", "--dyn-syms", "-W", path)
    for m in re.finditer(r"^\s*\d+:\s+([0-9a-f]+)\s+\d+\s+(\w+)\s+(\w+)\s+\w+\s+(\w+)\s+(\S+)", text, re.M):
        kind, bind, ndx, name = m.group(2), m.group(3), m.group(4), m.group(5).split("@")[0]
        if kind in ("SECTION", "FILE") or not name:
            continue
        if ndx == "UND":
            undefined.add((name, bind))
        else:
            defined.add(name)
    return defined, undefined


def section_words(path, name):
    """The 32-bit little-endian words of an ELF section, from readelf's hex dump."""
    text = run("readelf", "-x", name, path)
    data = b""
    for m in re.finditer(r"^\s*0x[0-9a-f]+ ((?:[0-9a-f]{2,8} ){1,4})", text, re.M):
        data += bytes.fromhex(m.group(1).replace(" ", ""))
    return list(struct.unpack("<%dI" % (len(data) // 4), data[:len(data) // 4 * 4]))


def check_so(path, expected_exports, expect, allowed_needed=frozenset()):
    header = run("readelf", "-hW", path)
    expect("ELF32" in header and "Intel 80386" in header and "DYN" in header,
           "%s: ELF32 i386 shared object" % os.path.basename(path))

    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", run("readelf", "-dW", path))
    expect("libc.so.6" in needed and set(needed) <= LIBC_FAMILY | allowed_needed,
           "needs the C library family only%s (NEEDED: %s)"
           % (" and %s" % sorted(allowed_needed) if allowed_needed else "", needed))
    expect(not any(n.startswith(("libstdc++", "libgcc_s")) for n in needed),
           "needs neither libstdc++ nor libgcc_s")

    defined, undefined = dynamic_symbols(path)
    expect(defined == expected_exports, "exports exactly %d names %s (extra: %s, missing: %s)"
           % (len(expected_exports), sorted(expected_exports), sorted(defined - expected_exports),
              sorted(expected_exports - defined)))
    cxx = sorted(n for n, _ in undefined if CXX_RUNTIME.match(n))
    expect(not cxx, "binds no C++ runtime or unwinder symbol (got %s)" % cxx)
    strong = sorted(n for n, bind in undefined if bind != "WEAK")
    expect(bool(strong), "binds the C library's functions (%d of them)" % len(strong))

    sections = set(re.findall(r"^\s*\[\s*\d+\]\s+(\S+)", run("readelf", "-SW", path), re.M))
    expect(not sections & {".ctors", ".dtors"}, "no .ctors/.dtors section (got %s)"
           % sorted(sections & {".ctors", ".dtors"}))
    symbols = elf_symbols(path)
    expect(bool(symbols), "has a symbol table to name its start-up entries")
    by_value = {}
    for value, kind, _, _, name in symbols:
        if kind == "FUNC":
            by_value.setdefault(value, set()).add(name)
    init = section_words(path, ".init_array") if ".init_array" in sections else []
    names = [sorted(by_value.get(v, {"%#x" % v})) for v in init]
    expect(all(set(n) & START_UP_INIT for n in names),
           "every .init_array entry is the C start-up file's %s (entries: %s)" % (sorted(START_UP_INIT), names))
    ctors = sorted(name for _, _, _, _, name in symbols if STATIC_CTOR.search(name))
    expect(not ctors, "no static constructor of its own (got %s)" % ctors)


def check_dll_runtime(path, allowed_dlls, expect):
    """Imports from `allowed_dlls` only, no C++ runtime function, no static constructor."""
    pe = PeImage(path)
    imports = pe.imports()
    objdump = run("i686-w64-mingw32-objdump", "-p", path)
    listed = {m.lower() for m in re.findall(r"DLL Name: (\S+)", objdump)}
    for source, dlls in (("PE", set(imports)), ("objdump", listed)):
        expect(bool(dlls) and dlls <= allowed_dlls, "%s: %s imports only from %s (got %s)"
               % (source, os.path.basename(path), sorted(allowed_dlls), sorted(dlls)))
    cxx = sorted("%s!%s" % (d, m) for d, ms in imports.items() for m in ms
                 if isinstance(m, str) and CXX_RUNTIME.match(m))
    expect(not cxx, "imports no C++ runtime function (got %s)" % cxx)
    symbols = run("i686-w64-mingw32-objdump", "-t", path)
    ctors = sorted(set(re.findall(r"\S*_GLOBAL__sub_[ID]_\S*", symbols)))
    expect("SYMBOL TABLE" in symbols and not ctors, "no static constructor of its own (got %s)" % ctors)
    return pe


def check_tool_exe(path, expect):
    """The Windows tool needs no DLL beyond the system's and the kernel stand-in."""
    dlls = set(PeImage(path).imports())
    listed = {m.lower() for m in re.findall(r"DLL Name: (\S+)", run("i686-w64-mingw32-objdump", "-p", path))}
    allowed = RUNTIME_DLLS | {"zelkorn.dll"} | SDL_SYSTEM_DLLS
    for source, found in (("PE", dlls), ("objdump", listed)):
        expect(bool(found) and found <= allowed, "%s: xwdtool.exe imports only from %s (got %s)"
               % (source, sorted(allowed), sorted(found)))


def check_dll(path, noname, named, expect):
    pe = check_dll_runtime(path, RUNTIME_DLLS, expect)

    expect(pe.directory(DIR_EXPORT)[0] != 0, "has an export directory")
    base, slots, by_name = pe.exports()
    filled = {base + i for i, rva in enumerate(slots) if rva}
    want = {o for _, o in noname} | set(named.values())
    expect(filled == want, "export slots filled exactly at %s (got %s)" % (sorted(want), sorted(filled)))
    expect(by_name == named, "exported by name exactly %s (got %s)" % (named, by_name))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--so", required=True, help="libzelkorn.so")
    ap.add_argument("--dll", help="zelkorn.dll (checked when given)")
    ap.add_argument("--def", dest="def_file", required=True, help="zelkorn.def")
    ap.add_argument("--module-so", help="libxwdflt.so (checked when given)")
    ap.add_argument("--module-dll", help="xwdflt.dll (checked when given)")
    ap.add_argument("--tool-exe", help="xwdtool.exe (checked when given)")
    args = ap.parse_args()
    faults = []

    def expect(cond, what):
        print(("ok    " if cond else "FAIL  ") + what)
        if not cond:
            faults.append(what)

    noname, named = def_exports(args.def_file)
    expect(len(noname) == 11 and len(named) == 5,
           "zelkorn.def: 11 operations by ordinal, 5 helpers by name (got %d, %d)" % (len(noname), len(named)))
    check_so(args.so, {s for s, _ in noname} | set(named), expect)
    if args.dll:
        check_dll(args.dll, noname, named, expect)
    if args.module_so:
        check_so(args.module_so, MODULE_EXPORTS, expect, frozenset({"libzelkorn.so"}))
    if args.module_dll:
        check_dll_runtime(args.module_dll, RUNTIME_DLLS | {"zelkorn.dll"}, expect)
    if args.tool_exe:
        check_tool_exe(args.tool_exe, expect)

    if faults:
        print("%d check(s) failed" % len(faults))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
