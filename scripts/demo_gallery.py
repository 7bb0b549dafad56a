"""Builds the sample gallery: decodes every bundled XWD file with our module
(through xwdtool) and, where installed, with netpbm and ImageMagick, marks
where their pictures differ from the module's, round-trips one picture
through every variant and depth the module writes, and writes index.html
with all pictures beside it.

Usage: demo_gallery.py --tool XWDTOOL --samples DIR --out DIR [--round-trip NAME]
Exit status 0 when the module read and wrote everything, 1 otherwise
(the page is written either way), 2 on bad usage.
"""
import argparse
import concurrent.futures
import glob
import os
import shutil
import sys

from demo_compare import compare_pictures
from demo_decoders import ImageMagick, Module, Netpbm
from demo_kind import describe_kind
from demo_page import Cell, Row, render_page
from demo_png import read_png

# Variants and depths the module writes.
WRITABLE = [("x11", 1), ("x11", 4), ("x11", 8), ("x11", 16), ("x11", 24), ("x11", 32),
            ("x10", 1), ("x10", 4), ("x10", 8), ("x10", 24)]

# Row order of the samples, by name prefix: dumps from X servers first, then
# the other writers, then crafted layouts; and where each kind comes from.
GROUPS = [("xvfb_", "dumped by xwd from an X server (Xvfb)"),
          ("np_", "written by netpbm (pnmtoxwd)"),
          ("im_", "written by ImageMagick"),
          ("cr_", "crafted layout"),
          ("roundtrip_", "written by xwdflt")]

DEFAULT_ROUND_TRIP = "xvfb_d24_screen_z.xwd"


def _sample_order(path):
    name = os.path.basename(path)
    for rank, (prefix, _origin) in enumerate(GROUPS):
        if name.startswith(prefix):
            return (rank, name)
    return (len(GROUPS), name)


def _origin(name):
    for prefix, origin in GROUPS:
        if name.startswith(prefix):
            return [origin]
    return []


def _decoder_file(stem, decoder):
    return "%s.%s.png" % (stem, decoder.label.lower())


def _picture_cell(decoder, outcome, out, image, reference):
    """A Cell for a decoder's PNG `image` (in `out`), compared with `reference` when given."""
    if not outcome.ok:
        return Cell(decoder.label, "failed", caption="failed: " + outcome.message), None
    path = os.path.join(out, image)
    try:
        picture = read_png(path)
    except (OSError, ValueError) as err:
        return Cell(decoder.label, "failed", caption="wrote no readable PNG: %s" % err), None
    if reference is None:
        return Cell(decoder.label, "shown", image, picture.width, picture.height,
                    "%d x %d" % (picture.width, picture.height)), picture
    diff = compare_pictures(reference, picture)
    state = "same" if diff.same else "differs"
    caption = ("same as xwdflt" if diff.same else "differs from xwdflt: " + diff.describe())
    return Cell(decoder.label, state, image, picture.width, picture.height, caption), picture


def build_row(xwd, out, module, peers, source=None):
    """The Row for one XWD file already in `out`; also says whether the module read it.

    With `source` (a Picture), the module's decode is compared with it too."""
    name = os.path.basename(xwd)
    stem = name[:-4] if name.endswith(".xwd") else name
    info = module.info(xwd)
    kind = _origin(name) + (describe_kind(info) if info is not None else ["xwdtool info could not read this file"])
    image = _decoder_file(stem, module)
    cell, picture = _picture_cell(module, module.decode(xwd, os.path.join(out, image)), out, image, None)
    cells = [cell]
    for peer in peers:
        if not peer.present():
            cells.append(Cell(peer.label, "absent", caption="%s is not installed" % peer.label))
            continue
        peer_image = _decoder_file(stem, peer)
        outcome = peer.decode(xwd, os.path.join(out, peer_image))
        peer_cell = _picture_cell(peer, outcome, out, peer_image, picture)[0]
        if picture is None and peer_cell.image is not None:
            peer_cell.caption += ", nothing to compare with"
        cells.append(peer_cell)
    note = ""
    if source is not None and picture is not None:
        note = "against the original: " + compare_pictures(source, picture).describe()
    return Row(name, name, kind, cells, note), picture is not None and info is not None


def _clear(out):
    """Removes what an earlier run left in `out` (only files the gallery writes)."""
    os.makedirs(out, exist_ok=True)
    for pattern in ("*.png", "*.xwd", "index.html"):
        for path in glob.glob(os.path.join(out, pattern)):
            os.remove(path)


def _round_trip(source, out, module, peers, pool):
    """Rows for `source` written in every writable variant and depth, and the failures."""
    original = read_png(os.path.join(out, _decoder_file(os.path.basename(source)[:-4], module)))
    written, failures = [], []
    for variant, bits in WRITABLE:
        target = os.path.join(out, "roundtrip_%s_%d.xwd" % (variant, bits))
        outcome = module.write(source, target, variant, bits)
        if outcome.ok:
            written.append(target)
        else:
            failures.append("writing %s %d bits: %s" % (variant.upper(), bits, outcome.message))
    results = list(pool.map(lambda t: build_row(t, out, module, peers, original), written))
    failures += ["reading back %s" % os.path.basename(t) for t, (_, ok) in zip(written, results) if not ok]
    return [row for row, _ in results], failures


def main(argv):
    parser = argparse.ArgumentParser(description="Builds the XWD sample gallery page.")
    parser.add_argument("--tool", required=True, help="the Linux xwdtool")
    parser.add_argument("--samples", required=True, help="directory of .xwd samples")
    parser.add_argument("--out", required=True, help="directory for index.html and its pictures")
    parser.add_argument("--round-trip", default=DEFAULT_ROUND_TRIP, help="sample to write in every depth")
    args = parser.parse_args(argv)

    if not os.access(args.tool, os.X_OK):
        print("demo: %s not found; build it first (make build)" % args.tool, file=sys.stderr)
        return 2
    samples = sorted(glob.glob(os.path.join(args.samples, "*.xwd")), key=_sample_order)
    if not samples:
        print("demo: no .xwd files in %s" % args.samples, file=sys.stderr)
        return 2
    _clear(args.out)
    copies = []
    for path in samples:
        copies.append(os.path.join(args.out, os.path.basename(path)))
        shutil.copyfile(path, copies[-1])

    module = Module(os.path.abspath(args.tool))
    peers = [Netpbm(), ImageMagick()]
    workers = max(2, os.cpu_count() or 2)
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        results = list(pool.map(lambda p: build_row(p, args.out, module, peers), copies))
        failures = ["reading %s" % os.path.basename(p) for p, (_, ok) in zip(copies, results) if not ok]
        source = os.path.join(args.out, os.path.basename(args.round_trip))
        if source in copies and results[copies.index(source)][1]:
            trip_rows, trip_failures = _round_trip(source, args.out, module, peers, pool)
        else:
            trip_rows, trip_failures = [], ["round trip: %s was not decoded" % args.round_trip]
    failures += trip_failures
    rows = [row for row, _ in results]

    missing = [p.label for p in peers if not p.present()]
    intro = ("Each bundled XWD file decoded by this module (xwdflt, through xwdtool)%s. "
             "A green frame means the picture matches the module's, within %d per colour channel; "
             "a red one that it differs; a decoder that refuses a file is shown as failed."
             % (", beside " + " and ".join(p.label for p in peers if p.present()) if len(missing) < len(peers)
                else "", 2))
    intro += (" The module's pictures of these samples are compared with reference decodes of the same "
              "dumps by the test suite (make test).")
    if missing:
        intro += " Not installed here: %s." % ", ".join(missing)
    trip_intro = ("%s written by the module as every variant and depth it supports (xwdtool convert "
                  "--variant x11|x10 --bits N), then read again by each decoder. For depths of 8 bits "
                  "and less xwdtool gives the picture a palette of the colours the depth holds (exact "
                  "when the picture has few enough colours, otherwise quantised and dithered), so "
                  "those files differ from the original by design; the X11 16-, 24- and 32-bit requests "
                  "all give 32-bit files and X10 files hold at most 8 planes. ImageMagick does not read "
                  "X10 files." % args.round_trip)
    page = render_page("XWD filter: sample gallery", intro, [module.label] + [p.label for p in peers],
                       rows, trip_intro, trip_rows)
    index = os.path.join(args.out, "index.html")
    with open(index, "w", encoding="utf-8") as f:
        f.write(page)

    print("demo: %d samples, %d round-trip files" % (len(rows), len(trip_rows)))
    _summary(rows + trip_rows, peers)
    for failure in failures:
        print("demo: module failed: %s" % failure, file=sys.stderr)
    print("demo: open %s" % index)
    return 1 if failures else 0


def _summary(rows, peers):
    """One line per peer decoder: how often it agreed with the module."""
    for column, peer in enumerate(peers, start=1):
        states = [row.cells[column].state for row in rows]
        if not peer.present():
            print("demo: %s not installed" % peer.label)
            continue
        print("demo: %s: %d same, %d differ, %d failed" % (
            peer.label, states.count("same"), states.count("differs"), states.count("failed")))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
