#!/usr/bin/python3
"""The sample gallery builds, shows every sample decoded right, says who is
right where decoders differ, and loads whole in a browser.

Runs scripts/demo.sh into a temporary directory, then checks:
  - it prints a few lines: the module's result first, the other decoders'
    agreement as the page counts it, and the page as an absolute file:// address;
  - every picture and link in index.html is a relative file that exists beside the page;
  - one row per bundled sample, one per writable variant and depth in the round trip;
  - each sample's reference column shows its reference decode, and the module's
    picture equals it;
  - another decoder's picture is marked same or differs by the reference, and each
    difference or failure names the cause demo_peer_notes.tsv gives for it; every
    line of that table explains at least one;
  - the 1-bit round trip is black and white;
  - headless Chromium loads the page and every <img> has the width of its PNG
    (naturalWidth 0 means the browser could not decode it);
  - with the browser page of make web (--page), the gallery links to its copy
    beside it, and each sample's "open in the page" link names a script there
    that holds the sample's bytes (tests/web/page_browser.py opens one)."""
import argparse
import base64
import html.parser
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(REPO, "scripts"))
sys.path.insert(0, HERE)
from demo_compare import compare_pictures  # noqa: E402
from demo_peer_notes import find_cause, read_notes  # noqa: E402
from demo_png import read_png  # noqa: E402
from pnm_read import read_pnm  # noqa: E402

ROUND_TRIP_ROWS = 10  # X11 1/4/8/16/24/32 and X10 1/4/8/24
BITMAP_ROWS = ["roundtrip_x11_1.xwd", "roundtrip_x10_1.xwd"]
PEERS = ["netpbm", "ImageMagick"]
CHROMIUM_FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync"]


class PageParser(html.parser.HTMLParser):
    """Collects pictures, links, and rows per table of a gallery page."""

    def __init__(self):
        super().__init__()
        self.images = []        # attribute dicts of <img>
        self.links = []
        self.rows = {}          # table id -> list of data-file values
        self.cells = []         # [table id, row file, decoder, state, img src or None, cause or None]
        self.attrs_by_id = {}
        self._table = None
        self._row = None
        self._cell = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if "id" in a:
            self.attrs_by_id[a["id"]] = a
        if tag == "table":
            self._table = a.get("id")
            self.rows.setdefault(self._table, [])
        elif tag == "tr" and "data-file" in a:
            self._row = a["data-file"]
            self.rows[self._table].append(self._row)
        elif "data-decoder" in a:
            self._cell = [self._table, self._row, a["data-decoder"], a.get("class"), None, a.get("data-cause")]
            self.cells.append(self._cell)
        elif tag == "img":
            self.images.append(a)
            if self._cell is not None:
                self._cell[4] = a.get("src")
        elif tag == "a" and "href" in a:
            self.links.append(a["href"])

    def handle_endtag(self, tag):
        if tag in ("figure", "div"):
            self._cell = None


def parse_page(text):
    p = PageParser()
    p.feed(text)
    p.close()
    return p


def png_width(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">I", head[16:20])[0]


def check_files(page, gallery, faults):
    for ref in [img.get("src", "") for img in page.images] + page.links:
        ref = ref.split("#")[0]
        if not ref or ref.startswith("/") or ":" in ref or ".." in ref.split("/"):
            faults.append("reference %r is not a relative path beside the page" % ref)
        elif not os.path.isfile(os.path.join(gallery, ref)):
            faults.append("the page refers to %s, which is missing" % ref)


def check_page_links(page, gallery, samples, faults):
    """The browser page beside the gallery and a link to it; each sample's
    link opens it there (web/index.html#open=NAME), its script holding the
    sample's bytes."""
    if "web/index.html" not in page.links:
        faults.append("no link to the browser page web/index.html (links %s)" % page.links)
    for path in samples:
        name = os.path.basename(path)
        link = "web/index.html#open=" + name
        if link not in page.links:
            faults.append("%s: no link %s" % (name, link))
            continue
        script = os.path.join(gallery, "web", "samples", name + ".js")
        with open(path, "rb") as f:
            want = f.read()
        try:
            with open(script) as f:
                text = f.read()
            got = base64.b64decode(text.split('"')[3])
        except (OSError, IndexError, ValueError) as err:
            faults.append("%s: %s cannot be read (%s)" % (name, script, err))
            continue
        if not text.startswith("xwdOpenSample(") or got != want:
            faults.append("%s: %s does not open the sample's bytes" % (name, script))


def check_rows(page, samples, faults):
    want = sorted(os.path.basename(s) for s in samples)
    got = sorted(page.rows.get("samples", []))
    if got != want:
        faults.append("sample rows %s, want one per bundled sample %s" % (got, want))
    trip = page.rows.get("roundtrip", [])
    if len(trip) != ROUND_TRIP_ROWS:
        faults.append("round trip has %d rows %s, want %d" % (len(trip), trip, ROUND_TRIP_ROWS))


def check_module_pictures(page, gallery, corpus, faults):
    """Each module picture of a sample equals the corpus reference of the same dump."""
    for table, name, decoder, state, src, _cause in page.cells:
        if decoder != "xwdflt":
            continue
        if src is None:
            faults.append("%s: the module's decode of %s is missing (%s)" % (table, name, state))
            continue
        if table != "samples":
            continue
        reference = corpus_reference(name, gallery, corpus, faults)
        if reference is None:
            continue
        diff = compare_pictures(reference, read_png(os.path.join(gallery, src)))
        if not diff.same:
            faults.append("%s: module picture against the reference decode: %s" % (name, diff.describe()))
        if state != "same":
            faults.append("%s: the module's picture is marked %r, not same as the reference" % (name, state))


def corpus_reference(name, gallery, corpus, faults):
    """The corpus reference decode of sample `name` as a Picture (None and a
    fault when the sample is not the corpus file it belongs to)."""
    with open(os.path.join(corpus, name), "rb") as a, open(os.path.join(gallery, name), "rb") as b:
        if a.read() != b.read():
            faults.append("%s: sample differs from the corpus copy; cannot check its picture" % name)
            return None
    return read_pnm(os.path.join(corpus, "ref_%s.ppm" % name[:-4]))


def check_reference_column(page, gallery, corpus, faults):
    """Each sample's reference cell shows its corpus reference decode, pixel for pixel."""
    shown = {name: src for table, name, decoder, _state, src, _cause in page.cells
             if table == "samples" and decoder == "reference"}
    for name in page.rows.get("samples", []):
        reference = corpus_reference(name, gallery, corpus, faults)
        if reference is None:
            continue
        if shown.get(name) is None:
            faults.append("%s: no reference decode shown" % name)
            continue
        picture = read_png(os.path.join(gallery, shown[name]))
        if (picture.width, picture.height, picture.rgb) != (reference.width, reference.height, reference.rgb):
            faults.append("%s: the reference column is not ref_%s.ppm" % (name, name[:-4]))


def check_peers_and_causes(page, gallery, corpus, faults):
    """Peers are judged by the reference (by the module's picture in the round
    trip), and every difference or failure carries the table's cause for it."""
    notes = read_notes()
    used = set()
    module_pictures = {(t, n): src for t, n, d, _s, src, _c in page.cells if d == "xwdflt"}
    for table, name, decoder, state, src, cause in page.cells:
        if decoder not in PEERS or state == "absent":
            continue
        if src is not None:
            if table == "samples":
                baseline = corpus_reference(name, gallery, corpus, faults)
            else:
                baseline = read_png(os.path.join(gallery, module_pictures[(table, name)]))
            if baseline is not None:
                same = compare_pictures(baseline, read_png(os.path.join(gallery, src))).same
                if state != ("same" if same else "differs"):
                    faults.append("%s: %s marked %r, its picture %s the %s" % (
                        name, decoder, state, "matches" if same else "differs from",
                        "reference" if table == "samples" else "module's"))
        if state == "same":
            if cause is not None:
                faults.append("%s: %s agrees but the page gives a cause" % (name, decoder))
            continue
        note = find_cause(notes, decoder, state, name)
        if note is None:
            faults.append("%s: %s %s and demo_peer_notes.tsv has no cause for it" % (name, decoder, state))
        elif cause != note.cause:
            faults.append("%s: %s %s with cause %r, the table gives %r" % (name, decoder, state, cause, note.cause))
        else:
            used.add(note.line)
    for note in notes:
        if note.line not in used:
            faults.append("demo_peer_notes.tsv line %d (%s %s %s) explains no difference on the page"
                          % (note.line, note.decoder, note.outcome, " ".join(note.patterns)))


def check_bitmap_round_trip(page, gallery, faults):
    """The 1-bit files of the round trip read back black and white."""
    pictures = {n: src for t, n, d, _s, src, _c in page.cells if t == "roundtrip" and d == "xwdflt"}
    for name in BITMAP_ROWS:
        if pictures.get(name) is None:
            faults.append("round trip: no module picture of %s" % name)
            continue
        p = read_png(os.path.join(gallery, pictures[name]))
        colours = {bytes(p.rgb[i:i + 3]) for i in range(0, len(p.rgb), 3)}
        if colours != {b"\0\0\0", b"\xff\xff\xff"}:
            faults.append("%s: colours %s, want black and white" % (name, sorted(c.hex() for c in colours)))


def check_summary(out, page, index, faults):
    """demo.sh's lines: the module's result first, then the peers' counts as
    the page shows them, then the page's absolute address."""
    lines = out.splitlines()
    if not 2 <= len(lines) <= 4 or any(not line.startswith("demo: ") for line in lines):
        faults.append("demo.sh printed %d lines, want a few 'demo:' lines:\n%s" % (len(lines), out))
        return
    samples = page.rows.get("samples", [])
    want = "demo: %d samples decoded, each as its reference decode; %d of %d round-trip files written and read back" % (
        len(samples), ROUND_TRIP_ROWS, ROUND_TRIP_ROWS)
    if lines[0] != want:
        faults.append("first line %r, want %r" % (lines[0], want))
    if lines[-1] != "demo: " + pathlib.Path(os.path.abspath(index)).as_uri():
        faults.append("last line %r is not the page's file:// address" % lines[-1])

    def same(table, decoder):
        return sum(1 for t, _n, d, s, _src, _c in page.cells if t == table and d == decoder and s == "same")
    found = re.search(r"netpbm agrees on (\d+) of (\d+) samples and (\d+) of (\d+) round-trip files, "
                      r"ImageMagick on (\d+) and (\d+)", out)
    counts = (same("samples", "netpbm"), len(samples), same("roundtrip", "netpbm"), ROUND_TRIP_ROWS,
              same("samples", "ImageMagick"), same("roundtrip", "ImageMagick"))
    if found is None or tuple(int(g) for g in found.groups()) != counts:
        faults.append("the peers' line does not give the page's counts %s:\n%s" % (counts, out))


def load_in_chromium(index, work):
    browser = shutil.which("chromium")
    if browser is None:
        raise SystemExit("FAIL: chromium is not on PATH (scripts/install-deps.sh test installs it)")
    profile = tempfile.mkdtemp(prefix="profile_", dir=work)
    cmd = [browser] + CHROMIUM_FLAGS + ["--user-data-dir=" + profile]
    if os.geteuid() == 0:
        cmd.append("--no-sandbox")
    cmd += ["--dump-dom", "file://" + os.path.abspath(index)]
    proc = subprocess.run(cmd, capture_output=True, timeout=120)
    if proc.returncode != 0 or not proc.stdout:
        raise SystemExit("FAIL: chromium exited %d\n%s" % (proc.returncode,
                                                          proc.stderr.decode("utf-8", "replace")[-2000:]))
    return proc.stdout.decode("utf-8")


def check_browser(page, dom, gallery, faults):
    check = dom.attrs_by_id.get("browser-check", {})
    if check.get("data-broken") != "0" or check.get("data-images") != str(len(page.images)):
        faults.append("page's own check in the browser: %r" % check)
    if len(dom.images) != len(page.images):
        faults.append("browser saw %d pictures, the page has %d" % (len(dom.images), len(page.images)))
    for img in dom.images:
        src = img.get("src", "")
        natural = img.get("data-natural-width")
        expect = png_width(os.path.join(gallery, src)) if os.path.isfile(os.path.join(gallery, src)) else None
        if natural in (None, "0"):
            faults.append("%s did not decode in the browser (naturalWidth %s)" % (src, natural))
        elif expect is None or int(natural) != expect:
            faults.append("%s: browser width %s, PNG width %s" % (src, natural, expect))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--page", help="the browser page of make web (BUILD/web/page)")
    args = ap.parse_args()
    if args.page and not os.path.isfile(os.path.join(args.page, "index.html")):
        print("FAIL: %s has no index.html (make web builds it)" % args.page)
        return 1
    samples = [os.path.join(REPO, "samples", n) for n in os.listdir(os.path.join(REPO, "samples"))
               if n.endswith(".xwd")]
    work = tempfile.mkdtemp(prefix="demo_gallery_")
    try:
        gallery = os.path.join(work, "gallery")
        env = dict(os.environ, XWDTOOL=os.path.abspath(args.tool))
        env.pop("XWDPAGE", None)
        if args.page:
            env["XWDPAGE"] = os.path.abspath(args.page)
        proc = subprocess.run(["sh", os.path.join(REPO, "scripts", "demo.sh"), gallery],
                              env=env, capture_output=True, timeout=300)
        out = proc.stdout.decode("utf-8", "replace")
        if proc.returncode != 0:
            print("FAIL: demo.sh exited %d\n%s%s" % (proc.returncode, out, proc.stderr.decode("utf-8", "replace")))
            return 1
        index = os.path.join(gallery, "index.html")
        if index not in out:
            print("FAIL: demo.sh does not say where the page is:\n" + out)
            return 1
        with open(index, encoding="utf-8") as f:
            page = parse_page(f.read())
        faults = []
        check_files(page, gallery, faults)
        check_rows(page, samples, faults)
        if args.page:
            check_page_links(page, gallery, samples, faults)
        corpus = os.path.join(REPO, "tests", "fixtures", "corpus")
        check_summary(out, page, index, faults)
        check_module_pictures(page, gallery, corpus, faults)
        check_reference_column(page, gallery, corpus, faults)
        check_peers_and_causes(page, gallery, corpus, faults)
        check_bitmap_round_trip(page, gallery, faults)
        dom = parse_page(load_in_chromium(index, work))
        check_browser(page, dom, gallery, faults)
        for fault in faults:
            print("FAIL: " + fault)
        if faults:
            return 1
        print("ok: %d pictures in %d rows, all present and decoded in Chromium"
              % (len(page.images), sum(len(r) for r in page.rows.values())))
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
