#!/usr/bin/python3
"""The staged MIME definition in the desktop's own programs, after
`update-mime-database` over the staged tree: `xdg-mime query filetype` (as a
GNOME session runs it) and `gio info` on X10 and X11 dumps without an
extension, named *.dmp or *.dump, compressed; and the magic held to the
module's probe (the library's) on header sizes and versions around every
bound, in GLib's own guess from the bytes.

    test_mime.py --stage DIR --prefix P --tool XWDTOOL --corpus DIR"""
import gzip
import os
import struct
import subprocess
import sys

import desktop_common
from desktop_common import xwd_files

suite = desktop_common.Suite(__doc__)
env = suite.environment(XDG_CURRENT_DESKTOP="GNOME")
if os.environ.get("XDG_DATA_DIRS") != env["XDG_DATA_DIRS"]:
    # GLib reads the MIME database from the data folders it starts with.
    os.execve(sys.executable, [sys.executable] + sys.argv, env)

import gi  # noqa: E402
gi.require_version("Gio", "2.0")
from gi.repository import Gio  # noqa: E402

import xwdflt  # noqa: E402 (the staged package: the module's probe)

XWD = "image/x-xwindowdump"
work = suite.scratch("mime")


def corpus_bytes(name):
    with open(os.path.join(suite.args.corpus, name), "rb") as f:
        return f.read()


def compressed(data, program):
    return subprocess.run([program, "-c"], input=data, capture_output=True, check=True).stdout


def pcap():
    # A capture's global header and no packets.
    return struct.pack("<IHHiIII", 0xa1b2c3d4, 2, 4, 0, 0, 65535, 1)


def file_types():
    x11, x10 = corpus_bytes("np_photo.xwd"), corpus_bytes("cr_x10_z8.xwd")
    long_name = xwd_files.x11_file(image=bytes(16 * 2 * 4), pixmap_format=2, pixmap_depth=24, bits_per_pixel=32,
                                   pixmap_width=16, pixmap_height=2, bytes_per_line=64, visual_class=4,
                                   window_name=b"w" * 187)  # header_size 0x120
    little = xwd_files.x11_file(image=bytes(64), order="<", pixmap_format=2, pixmap_depth=24, bits_per_pixel=32,
                                pixmap_width=4, pixmap_height=4, bytes_per_line=16, visual_class=4)
    return [  # (file name, bytes, the type)
        ("screen", x11, XWD),
        ("x10-screen", x10, XWD),
        ("long-window-name", long_name, XWD),
        ("screen.dump", x11, XWD),
        ("shot.dmp", x11, XWD),
        ("old.dmp", x10, XWD),
        ("capture.dmp", pcap(), "application/vnd.tcpdump.pcap"),
        ("little-endian-header", little, "application/octet-stream"),
        ("a.xwd.gz", gzip.compress(x11), "image/x-compressed-xwindowdump"),
        ("a.xwd.bz2", compressed(x11, "bzip2"), "image/x-bzip-compressed-xwindowdump"),
        ("a.xwd.xz", compressed(x11, "xz"), "image/x-xz-compressed-xwindowdump"),
        ("a.xwd.zst", compressed(x11, "zstd"), "image/x-zstd-compressed-xwindowdump"),
        ("a.xwd.Z", compressed(x11, "compress"), "image/x-compress-compressed-xwindowdump"),
        ("a.gz", gzip.compress(x11), "application/gzip"),
    ]


def check_programs():
    for name, data, want in file_types():
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            f.write(data)
        xdg = subprocess.run(["xdg-mime", "query", "filetype", path], capture_output=True, env=env, timeout=60)
        gio = subprocess.run(["gio", "info", "--attributes=standard::content-type", path], capture_output=True,
                             env=env, timeout=60)
        told = [line.split("standard::content-type:", 1)[1].strip() for line in gio.stdout.decode().splitlines()
                if "standard::content-type" in line]
        suite.check(xdg.stdout.decode().strip() == want and told == [want],
                    "%s: xdg-mime says %s, gio %s; %s expected" % (name, xdg.stdout.decode().strip(), told, want))


def check_magic_is_the_probe():
    sizes = sorted(set(list(range(0, 300)) + [0x120, 0x164, 0x1ff, 0x200, 0x263, 0xffff, 0x10000, 0x7fffffff,
                                              0x80000000, 0xffffffff] + [1 << b for b in range(32)]))
    disagree = []
    for version in (5, 6, 7, 8):
        for size in sizes:
            first = struct.pack(">II", size, version) + bytes(92)
            guessed, _ = Gio.content_type_guess(None, first)
            if (guessed == XWD) != xwdflt.is_xwd(first):
                disagree.append((hex(size), version, guessed))
    suite.check(not disagree, "the magic tells a dump as the module's probe does on %d header sizes of versions 5 to 8%s"
                % (len(sizes), ": " + str(disagree[:8]) if disagree else ""))
    # The other byte order of a dump is no dump to the probe, nor to the magic.
    for size, version in ((100, 7), (40, 6)):
        first = struct.pack("<II", size, version) + bytes(92)
        guessed, _ = Gio.content_type_guess(None, first)
        suite.check(guessed != XWD and not xwdflt.is_xwd(first),
                    "little-endian header_size %d, file_version %d: %s, as the probe says" % (size, version, guessed))


check_programs()
check_magic_is_the_probe()
suite.finish()
