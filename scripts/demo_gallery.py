"""Builds the sample gallery: decodes every bundled XWD file with our module
(through xwdtool) and, where installed, with netpbm and ImageMagick; shows
each sample's reference decode and marks which decoders match it, with the
cause of every difference from demo_peer_notes.tsv; round-trips one picture
through every variant and depth the module writes; and writes index.html
with all pictures beside it.

Usage: demo_gallery.py --tool XWDTOOL --samples DIR --out DIR
                       [--references DIR] [--round-trip NAME]
Exit status 0 when the module read and wrote everything and matched every
reference decode, 1 otherwise (the page is written either way), 2 on bad
usage.
"""
import argparse
import concurrent.futures
import glob
import os
import pathlib
import shutil
import sys

from demo_compare import compare_pictures
from demo_decoders import ImageMagick, Module, Netpbm
from demo_kind import describe_kind
from demo_page import Cell, Row, render_page
from demo_peer_notes import find_cause, read_notes
from demo_pictures import read_ppm, write_dithered_pbm, write_png
from demo_png import read_png

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_REFERENCES = os.path.join(REPO, "tests", "fixtures", "corpus")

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
# Where the browser page goes in the gallery.
PAGE_DIR = "web"
REFERENCE = "reference"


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


def _stem(name):
    return name[:-4] if name.endswith(".xwd") else name


def _decoder_file(stem, label):
    return "%s.%s.png" % (stem, label.lower())


def reference_of(sample, references):
    """The reference decode (ref_NAME.ppm) of `sample` in `references`, or None.

    It belongs to the file NAME.xwd beside it, so it is used only when that
    file is the sample itself, byte for byte."""
    name = os.path.basename(sample)
    ref = os.path.join(references, "ref_%s.ppm" % _stem(name))
    twin = os.path.join(references, name)
    if not (os.path.isfile(ref) and os.path.isfile(twin)):
        return None
    with open(sample, "rb") as a, open(twin, "rb") as b:
        return ref if a.read() == b.read() else None


class Gallery:
    """What every row needs: the output directory, the decoders and the causes."""

    def __init__(self, out, module, peers, notes):
        self.out = out
        self.module = module
        self.peers = peers
        self.notes = notes


class Outcome:
    """What a row found: whether the module decoded the file (and matched its
    reference), and each peer's state."""

    def __init__(self, name, decoded, reference_state, peer_states):
        self.name = name
        self.decoded = decoded
        self.reference_state = reference_state  # None (no reference), "same" or "differs"
        self.peer_states = peer_states          # label -> same, differs, failed or absent


def _picture_cell(label, outcome, out, image, baseline, baseline_name):
    """A Cell for a decoder's PNG `image` (in `out`) and its Picture; compared
    with `baseline` (a Picture called `baseline_name`) when there is one."""
    if not outcome.ok:
        return Cell(label, "failed", caption="failed: " + outcome.message), None
    try:
        picture = read_png(os.path.join(out, image))
    except (OSError, ValueError) as err:
        return Cell(label, "failed", caption="wrote no readable PNG: %s" % err), None
    if baseline is None:
        return Cell(label, "shown", image, picture.width, picture.height,
                    "%d x %d" % (picture.width, picture.height)), picture
    diff = compare_pictures(baseline, picture)
    caption = ("same as " + baseline_name if diff.same
               else "differs from %s: %s" % (baseline_name, diff.describe()))
    return Cell(label, "same" if diff.same else "differs", image, picture.width, picture.height, caption), picture


def build_row(xwd, gallery, reference=None, source=None, reference_column=True):
    """The Row for one XWD file already in the output directory, and its Outcome.

    `reference` (a PPM path) is the file's reference decode: shown in the
    reference column, and what the module and the peers are compared with;
    without one the peers are compared with the module's picture. With
    `source` (a Picture), the row notes how the module's decode compares
    with the original picture of a round trip."""
    out, module = gallery.out, gallery.module
    name = os.path.basename(xwd)
    stem = _stem(name)
    info = module.info(xwd)
    kind = _origin(name) + (describe_kind(info) if info is not None else ["xwdtool info could not read this file"])
    cells = []
    ref_picture = None
    if reference_column:
        if reference is not None:
            ref_picture = read_ppm(reference)
            ref_image = _decoder_file(stem, REFERENCE)
            write_png(os.path.join(out, ref_image), ref_picture)
            cells.append(Cell(REFERENCE, REFERENCE, ref_image, ref_picture.width, ref_picture.height,
                              "reference decode (%s)" % os.path.basename(reference)))
        else:
            cells.append(Cell(REFERENCE, "absent", caption="no reference decode of this file"))
    image = _decoder_file(stem, module.label)
    cell, picture = _picture_cell(module.label, module.decode(xwd, os.path.join(out, image)), out, image,
                                  ref_picture, "the reference")
    cells.append(cell)
    reference_state = cell.state if ref_picture is not None and cell.state in ("same", "differs") else None
    baseline, baseline_name = (ref_picture, "the reference") if ref_picture is not None else (picture, "xwdflt")
    peer_states = {}
    for peer in gallery.peers:
        if not peer.present():
            cells.append(Cell(peer.label, "absent", caption="%s is not installed" % peer.label))
            peer_states[peer.label] = "absent"
            continue
        peer_image = _decoder_file(stem, peer.label)
        peer_cell = _picture_cell(peer.label, peer.decode(xwd, os.path.join(out, peer_image)), out, peer_image,
                                  baseline, baseline_name)[0]
        if baseline is None and peer_cell.image is not None:
            peer_cell.caption += ", nothing to compare with"
        if peer_cell.state in ("differs", "failed"):
            note = find_cause(gallery.notes, peer.label, peer_cell.state, name)
            peer_cell.cause = note.cause if note is not None else ""
        cells.append(peer_cell)
        peer_states[peer.label] = peer_cell.state
    note = ""
    if source is not None and picture is not None:
        note = "against the original: " + compare_pictures(source, picture).describe()
    decoded = picture is not None and info is not None
    return Row(name, name, kind, cells, note), Outcome(name, decoded, reference_state, peer_states)


def _put_page(page, out, samples, rows):
    """The browser page copied to OUT/web with a script for each sample
    (web/samples/NAME.js, opened by web/index.html#open=NAME), each sample
    row linked to it; the page's address beside the gallery."""
    sys.path.insert(0, os.path.join(REPO, "web", "page"))
    from build_page import write_sample_scripts
    target = os.path.join(out, PAGE_DIR)
    shutil.copytree(page, target)
    names = write_sample_scripts(target, samples)
    for row in rows:
        if row.name in names:
            row.page_link = "%s/index.html#open=%s" % (PAGE_DIR, row.name)
    return PAGE_DIR + "/index.html"


def _clear(out):
    """Removes what an earlier run left in `out` (only files the gallery writes)."""
    os.makedirs(out, exist_ok=True)
    shutil.rmtree(os.path.join(out, PAGE_DIR), ignore_errors=True)
    for pattern in ("*.png", "*.xwd", "*.pbm", "index.html"):
        for path in glob.glob(os.path.join(out, pattern)):
            os.remove(path)


def _round_trip(source, gallery, pool):
    """Rows and Outcomes for `source` written in every writable variant and
    depth, and the failures.

    The 1-bit files are written from a black-and-white bitmap of the picture
    (error diffusion), as a bitmap is black and white; the other depths from
    the sample itself."""
    out, module = gallery.out, gallery.module
    original = read_png(os.path.join(out, _decoder_file(_stem(os.path.basename(source)), module.label)))
    bitmap = os.path.join(out, "roundtrip_bitmap.pbm")
    write_dithered_pbm(bitmap, original)
    written, failures = [], []
    for variant, bits in WRITABLE:
        target = os.path.join(out, "roundtrip_%s_%d.xwd" % (variant, bits))
        outcome = module.write(bitmap if bits == 1 else source, target, variant, bits)
        if outcome.ok:
            written.append(target)
        else:
            failures.append("writing %s %d bits: %s" % (variant.upper(), bits, outcome.message))
    results = list(pool.map(lambda t: build_row(t, gallery, source=original, reference_column=False), written))
    failures += ["reading back %s" % os.path.basename(t) for t, (_, o) in zip(written, results) if not o.decoded]
    return [row for row, _ in results], [o for _, o in results], failures


def _intro(peers):
    present = [p.label for p in peers if p.present()]
    missing = [p.label for p in peers if not p.present()]
    text = ("Each bundled XWD file decoded by this module (xwdflt, through xwdtool)%s, beside its reference "
            "decode: the picture the file was made from where that is known (the netpbm, ImageMagick and "
            "crafted samples), otherwise an independent decode of the same screen (tests/fixtures/corpus, "
            "the decodes the test suite checks the module against). A green frame means a picture matches "
            "the reference within 2 per colour channel, a red one that it differs; a decoder that refuses "
            "a file is shown as failed. Under every difference of another decoder is its cause, found by "
            "running that decoder on the file and on copies with one header field or layout changed."
            % (" and by " + " and ".join(present) if present else ""))
    if missing:
        text += " Not installed here: %s." % ", ".join(missing)
    return text


def _trip_intro(name):
    return ("%s written by the module as every variant and depth it supports (xwdtool convert "
            "--variant x11|x10 --bits N), then read again by each decoder and compared with the module's "
            "reading. The 1-bit files are written from a black-and-white bitmap of the picture (error "
            "diffusion). For 4 and 8 bits xwdtool gives the picture a palette of the colours the depth "
            "holds (exact when the picture has few enough colours, otherwise quantised and dithered), so "
            "those files differ from the original by design; the X11 16-, 24- and 32-bit requests all give "
            "32-bit files and X10 files hold at most 8 planes." % name)


def _count(outcomes, label, state):
    return sum(1 for o in outcomes if o.peer_states.get(label) == state)


def summary(samples, trips, peers):
    """The lines the demo prints: the module's result first, then the peers'."""
    decoded = sum(1 for o in samples if o.decoded)
    checked = [o for o in samples if o.reference_state is not None]
    matching = sum(1 for o in checked if o.reference_state == "same")
    if decoded == len(samples) and matching == len(checked) == len(samples):
        first = "%d samples decoded, each as its reference decode" % decoded
    else:
        first = "%d of %d samples decoded, %d of %d as their reference decodes" % (
            decoded, len(samples), matching, len(checked))
    first += "; %d of %d round-trip files written and read back" % (
        sum(1 for o in trips if o.decoded), len(WRITABLE))
    parts, differences, counted = [], False, False
    for peer in peers:
        if not peer.present():
            parts.append("%s is not installed" % peer.label)
            continue
        same, trips_same = _count(samples, peer.label, "same"), _count(trips, peer.label, "same")
        differences = differences or same < len(samples) or trips_same < len(trips)
        if counted:
            parts.append("%s on %d and %d" % (peer.label, same, trips_same))
        else:
            parts.append("%s agrees on %d of %d samples and %d of %d round-trip files" % (
                peer.label, same, len(samples), trips_same, len(trips)))
            counted = True
    second = ", ".join(parts)
    if differences:
        second += "; the page gives the cause of each difference"
    return [first, second]


def unexplained_cells(rows):
    """(file, decoder) of every peer difference without a recorded cause."""
    return [(row.name, cell.decoder) for row in rows for cell in row.cells if cell.cause == ""]


def main(argv):
    parser = argparse.ArgumentParser(description="Builds the XWD sample gallery page.")
    parser.add_argument("--tool", required=True, help="the Linux xwdtool")
    parser.add_argument("--samples", required=True, help="directory of .xwd samples")
    parser.add_argument("--out", required=True, help="directory for index.html and its pictures")
    parser.add_argument("--references", default=DEFAULT_REFERENCES,
                        help="directory of the samples' reference decodes, ref_NAME.ppm beside NAME.xwd")
    parser.add_argument("--round-trip", default=DEFAULT_ROUND_TRIP, help="sample to write in every depth")
    parser.add_argument("--page", help="the browser page of make web (BUILD/web/page), put beside the gallery")
    args = parser.parse_args(argv)

    if not os.access(args.tool, os.X_OK):
        print("demo: %s not found; build it first (make build)" % args.tool, file=sys.stderr)
        return 2
    samples = sorted(glob.glob(os.path.join(args.samples, "*.xwd")), key=_sample_order)
    if not samples:
        print("demo: no .xwd files in %s" % args.samples, file=sys.stderr)
        return 2
    _clear(args.out)
    copies, references = [], {}
    for path in samples:
        copies.append(os.path.join(args.out, os.path.basename(path)))
        shutil.copyfile(path, copies[-1])
        references[copies[-1]] = reference_of(path, args.references)

    gallery = Gallery(args.out, Module(os.path.abspath(args.tool)), [Netpbm(), ImageMagick()], read_notes())
    workers = max(2, os.cpu_count() or 2)
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        results = list(pool.map(lambda p: build_row(p, gallery, references[p]), copies))
        outcomes = [o for _, o in results]
        failures = ["reading %s" % o.name for o in outcomes if not o.decoded]
        failures += ["%s differs from its reference decode" % o.name for o in outcomes
                     if o.reference_state == "differs"]
        source = os.path.join(args.out, os.path.basename(args.round_trip))
        if source in copies and outcomes[copies.index(source)].decoded:
            trip_rows, trip_outcomes, trip_failures = _round_trip(source, gallery, pool)
        else:
            trip_rows, trip_outcomes, trip_failures = [], [], ["round trip: %s was not decoded" % args.round_trip]
    failures += trip_failures
    rows = [row for row, _ in results]
    page_link = None
    if args.page and os.path.isfile(os.path.join(args.page, "index.html")):
        page_link = _put_page(args.page, args.out, copies, rows)

    labels = [p.label for p in gallery.peers]
    page = render_page("XWD filter: sample gallery", _intro(gallery.peers),
                       [REFERENCE, gallery.module.label] + labels, rows,
                       _trip_intro(args.round_trip), [gallery.module.label] + labels, trip_rows, page_link)
    index = os.path.join(args.out, "index.html")
    with open(index, "w", encoding="utf-8") as f:
        f.write(page)

    for line in summary(outcomes, trip_outcomes, gallery.peers):
        print("demo: " + line)
    unexplained = unexplained_cells(rows + trip_rows)
    if unexplained:
        print("demo: %d differences of the other decoders have no cause in scripts/demo_peer_notes.tsv: %s"
              % (len(unexplained), ", ".join("%s (%s)" % u for u in unexplained)))
    for failure in failures:
        print("demo: module failed: %s" % failure, file=sys.stderr)
    print("demo: " + pathlib.Path(os.path.abspath(index)).as_uri())
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
