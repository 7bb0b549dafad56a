#!/usr/bin/python3
"""The page (make web) opens, shows and describes dumps in a real browser.

Debian's chromium, headless, driven by selenium through chromium-driver,
loads out/web's page from file:// and is given files through the page's
file input (#xwd-file-input), as a person picks them:
  - every corpus dump: the canvas's pixels (getImageData) are the native
    tool's decode, byte for byte; every alpha is opaque; the fields shown
    are `xwdtool info --json`'s, the window name is shown;
  - a gzip and a zlib (deflate) compressed dump are decoded through the
    browser's DecompressionStream, to the same pixels, with "compressed";
  - bad files give the error text convert gives (not an XWD file, too
    short, cut in its colour map and in its rows, a layout the module
    refuses, damaged gzip data), and a bzip2 dump says in words that the
    browser cannot decompress it;
  - a file dropped on the page is shown as one picked;
  - zoomed in, the pointer over a pixel shows its position and the tool's
    colour of it; "Save as PNG" hands over a PNG of the tool's pixels, named
    after the dump;
  - the page's policy refuses any connection;
  - a page opened as index.html#open=NAME shows the dump of samples/NAME.js
    beside it (as the gallery of make demo opens its samples);
  - a 4096 x 4096 dump decodes in the worker while the page goes on
    running; its time and the longest pause of the page's own timer are
    reported, not asserted.
Exit status 77 (a skip) only when chromium or chromium-driver is absent.

    page_browser.py --tool build/linux/xwdtool --page build/web/page
"""
import argparse
import gzip
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests"))
import xwd_files  # noqa: E402

CORPUS = os.path.join(ROOT, "tests", "fixtures", "corpus")
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
SKIP = 77
LARGE_SIDE = 4096

# The page's pixels as red, green, blue: a SHA-256 of them (and whether
# every alpha is 255), or the bytes themselves in base64 to find a
# difference.
CANVAS_DIGEST = """
const canvas = document.getElementById(arguments[0]);
const done = arguments[arguments.length - 1];
const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
const rgb = new Uint8Array(canvas.width * canvas.height * 3);
let opaque = true;
for (let i = 0, o = 0; i < data.length; i += 4, o += 3) {
  rgb[o] = data[i]; rgb[o + 1] = data[i + 1]; rgb[o + 2] = data[i + 2];
  if (data[i + 3] !== 255) opaque = false;
}
if (arguments[1]) {
  let s = "";
  for (let i = 0; i < rgb.length; i += 0x8000) s += String.fromCharCode.apply(null, rgb.subarray(i, i + 0x8000));
  done({ width: canvas.width, height: canvas.height, opaque, base64: btoa(s) });
  return;
}
crypto.subtle.digest("SHA-256", rgb).then((d) => done({
  width: canvas.width, height: canvas.height, opaque,
  sha256: Array.from(new Uint8Array(d), (b) => b.toString(16).padStart(2, "0")).join("") }));
"""

# Each section: its file, state, error, window line and fields.
SECTIONS = """
return Array.from(document.querySelectorAll("section.dump"), (s) => {
  const dl = document.getElementById(s.id + "-info");
  const fields = [];
  for (const dt of dl.querySelectorAll("dt")) fields.push([dt.textContent, dt.nextElementSibling.textContent]);
  return { id: s.id, file: s.dataset.file, state: s.dataset.state, ms: s.dataset.ms || null,
           error: document.getElementById(s.id + "-error").textContent,
           window: document.getElementById(s.id + "-window").textContent,
           canvasFile: document.getElementById(s.id + "-canvas").dataset.file, fields };
});
"""


def read_ppm(path):
    """(width, height, rgb bytes) of a binary PPM of maxval 255."""
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    assert fields[0] == b"P6" and fields[3] == b"255", path
    return int(fields[1]), int(fields[2]), data[at + 1:]


def start_browser(profile):
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    options = Options()
    options.binary_location = CHROMIUM
    flags = ["--headless=new", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
             "--no-first-run", "--user-data-dir=" + profile, "--window-size=1200,900"]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")  # chromium's sandbox refuses to run as root
    for flag in flags:
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.set_script_timeout(300)
    return driver


class Page:
    def __init__(self, driver, url):
        self.driver = driver
        driver.get(url)
        self.wait(lambda: driver.execute_script(
            "return document.getElementById('xwd-status').dataset.state") != "loading", 30, "the decoder to start")
        state = driver.execute_script("return document.getElementById('xwd-status').dataset.state")
        if state != "ready":
            raise SystemExit("page_browser: the decoder did not start: %s" % driver.execute_script(
                "return document.getElementById('xwd-status').textContent"))

    def wait(self, ready, seconds, what):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if ready():
                return
            time.sleep(0.05)
        raise SystemExit("page_browser: timed out waiting for %s" % what)

    def open(self, paths, seconds=120):
        """Gives the files to the file input; their sections once decoded."""
        before = len(self.sections())
        self.driver.find_element("id", "xwd-file-input").send_keys("\n".join(paths))

        def settled():
            s = self.sections()[before:]
            return len(s) == len(paths) and all(x["state"] != "decoding" for x in s)
        self.wait(settled, seconds, "%d files to decode" % len(paths))
        return self.sections()[before:]

    def sections(self):
        return self.driver.execute_script(SECTIONS)

    def canvas(self, section_id, whole=False):
        return self.driver.execute_async_script(CANVAS_DIGEST, section_id + "-canvas", whole)


def native_decode(tool, path, work):
    out = os.path.join(work, "native.ppm")
    res = subprocess.run([tool, "convert", path, out], capture_output=True)
    if res.returncode != 0:
        raise SystemExit("page_browser: the tool cannot decode %s: %s" % (path, res.stderr.decode()))
    picture = read_ppm(out)
    os.unlink(out)
    return picture


def tool_error(tool, name, work):
    """What convert says of `name` (run in `work`), less its 'xwdtool: '."""
    res = subprocess.run([tool, "convert", name, os.path.join(work, "out.png")], cwd=work, capture_output=True)
    if res.returncode == 0:
        raise SystemExit("page_browser: the tool converted %s, which should fail" % name)
    return res.stderr.decode().strip().split("\n")[0].removeprefix("xwdtool: ")


def tool_info(tool, paths):
    import json
    res = subprocess.run([tool, "info", "--json"] + paths, capture_output=True)
    return {os.path.basename(o["file"]): o for o in json.loads(res.stdout)}


def first_difference(want, got, width):
    for i in range(0, min(len(want), len(got)), 3):
        if want[i:i + 3] != got[i:i + 3]:
            p = i // 3
            return "first at x %d, y %d: tool %s, page %s" % (p % width, p // width, want[i:i + 3].hex(),
                                                            got[i:i + 3].hex())
    return "lengths %d and %d" % (len(want), len(got))


def check_pictures(page, tool, cases, work, faults):
    """cases: (path given, path of the dump it holds); pixels and fields."""
    sections = page.open([given for given, _ in cases])
    infos = tool_info(tool, [given for given, _ in cases])
    for (given, dump), s in zip(cases, sections):
        name = os.path.basename(given)
        if s["file"] != name or s["canvasFile"] != name:
            faults.append("%s: the section is for %r (canvas %r)" % (name, s["file"], s["canvasFile"]))
        if s["state"] != "done":
            faults.append("%s: %s: %s" % (name, s["state"], s["error"]))
            continue
        width, height, rgb = native_decode(tool, dump, work)
        got = page.canvas(s["id"])
        if (got["width"], got["height"]) != (width, height):
            faults.append("%s: canvas %dx%d, the tool's %dx%d" % (name, got["width"], got["height"], width, height))
        elif got["sha256"] != hashlib.sha256(rgb).hexdigest():
            whole = page.canvas(s["id"], whole=True)
            import base64
            faults.append("%s: pixels differ from the tool's, %s" % (
                name, first_difference(rgb, base64.b64decode(whole["base64"]), width)))
        if not got["opaque"]:
            faults.append("%s: some pixels are not opaque" % name)
        want = [[k, "%s" % v] for k, v in infos[name].items() if k not in ("file", "error", "truncated")]
        if s["fields"] != want:
            shown = [f for f in s["fields"] if f not in want] + [f for f in want if f not in s["fields"]]
            faults.append("%s: the fields shown are not those info gives, %s" % (name, shown or "in another order"))
        window = infos[name].get("window_name")
        if window and window not in s["window"]:
            faults.append("%s: the window name %r is not shown (%r)" % (name, window, s["window"]))
    return len(sections)


# The PNG the page's save button hands over: the link it clicks is
# caught, its blob read back as base64.
CATCH_SAVE = """
window.xwdSaved = null;
HTMLAnchorElement.prototype.click = function () {
  const name = this.download;
  fetch(this.href).then((r) => r.arrayBuffer()).then((b) => {
    const bytes = new Uint8Array(b);
    let s = "";
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    window.xwdSaved = { name, base64: btoa(s) };
  });
};
"""


# A connection the page's policy refuses: the violation is reported and
# nothing goes out (the address is this machine's own, should it go).
TRY_CONNECTION = """
const done = arguments[arguments.length - 1];
let refused = null;
document.addEventListener("securitypolicyviolation", (e) => { refused = e.violatedDirective; });
fetch("http://127.0.0.1:9/x").then(() => done("sent"), () => setTimeout(() => done(refused || "failed"), 100));
"""


def check_inspect_and_save(page, tool, dump, work, faults):
    """Zoom in, point at pixels, save: against the tool's decode of `dump`."""
    import base64
    import io
    from selenium.webdriver.common.action_chains import ActionChains
    from PIL import Image
    [s] = page.open([dump])
    name = os.path.basename(dump)
    if s["state"] != "done":
        faults.append("%s: %s %s" % (name, s["state"], s["error"]))
        return
    width, height, rgb = native_decode(tool, dump, work)
    d = page.driver
    plus = d.find_element("css selector", "#%s .tools button[title='zoom in']" % s["id"])
    plus.click()
    plus.click()
    zoom_text = d.find_element("id", s["id"] + "-zoom").text
    canvas = d.find_element("id", s["id"] + "-canvas")
    shown = canvas.size
    if (shown["width"], shown["height"]) != (width * 3, height * 3) or zoom_text != "300%":
        faults.append("%s: two steps in show %s at %dx%d, want 300%% at %dx%d" % (
            name, zoom_text, shown["width"], shown["height"], width * 3, height * 3))
        return
    for x, y in ((0, 0), (width - 1, height - 1), (width // 2, height // 3)):
        ActionChains(d).move_to_element_with_offset(
            canvas, int((x + 0.5) * 3 - shown["width"] / 2), int((y + 0.5) * 3 - shown["height"] / 2)).perform()
        r, g, b = rgb[(y * width + x) * 3:(y * width + x) * 3 + 3]
        want = "x %d, y %d: #%02x%02x%02x (%d, %d, %d)" % (x, y, r, g, b, r, g, b)
        got = d.find_element("id", s["id"] + "-pixel").text
        if got != want:
            faults.append("%s: pointing at %d, %d shows %r, want %r" % (name, x, y, got, want))
    d.execute_script(CATCH_SAVE)
    d.find_element("id", s["id"] + "-save").click()
    page.wait(lambda: d.execute_script("return window.xwdSaved !== null"), 30, "the saved PNG")
    saved = d.execute_script("return window.xwdSaved")
    picture = Image.open(io.BytesIO(base64.b64decode(saved["base64"])))
    if picture.format != "PNG" or picture.size != (width, height) or picture.convert("RGB").tobytes() != rgb:
        faults.append("%s: the saved file is no PNG of the tool's pixels (%s %s)" % (name, picture.format,
                                                                                    picture.size))
    if saved["name"] != os.path.splitext(name)[0] + ".png":
        faults.append("%s: saved as %r" % (name, saved["name"]))
    print("page_browser: %s at 300%%: three pixels pointed at, %s saved" % (name, saved["name"]))


# A file dropped on the page, as the browser hands one over.
DROP_FILE = """
const [name, base64] = arguments;
const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
const transfer = new DataTransfer();
transfer.items.add(new File([bytes], name));
document.body.dispatchEvent(new DragEvent("dragover", { bubbles: true, cancelable: true, dataTransfer: transfer }));
document.body.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: transfer }));
"""


def check_drop(page, tool, dump, work, faults):
    import base64
    name = os.path.basename(dump)
    before = len(page.sections())
    with open(dump, "rb") as f:
        page.driver.execute_script(DROP_FILE, name, base64.b64encode(f.read()).decode())
    page.wait(lambda: len(page.sections()) > before and page.sections()[-1]["state"] != "decoding", 60,
              "the dropped file")
    s = page.sections()[-1]
    got = page.canvas(s["id"]) if s["state"] == "done" else {}
    if s["file"] != name or got.get("sha256") != hashlib.sha256(native_decode(tool, dump, work)[2]).hexdigest():
        faults.append("dropped %s: %s %s %s, not the tool's pixels" % (name, s["file"], s["state"], s["error"]))


def check_sample_address(driver, page_dir, tool, dumps, work, faults):
    """index.html#open=NAME in a copy of the page with samples/NAME.js."""
    sys.path.insert(0, os.path.join(ROOT, "web", "page"))
    from build_page import write_sample_scripts
    copy = os.path.join(work, "page-with-samples")
    shutil.copytree(page_dir, copy)
    # The first address loads the page, the next only changes its fragment
    # (hashchange opens that sample too).
    for name in write_sample_scripts(copy, dumps):
        page = Page(driver, "file://%s/index.html#open=%s" % (copy, name))

        def shown():
            return [x for x in page.sections() if x["file"] == name and x["state"] != "decoding"]
        page.wait(shown, 60, "the sample " + name)
        s = shown()[0]
        width, height, rgb = native_decode(tool, os.path.join(CORPUS, name), work)
        got = page.canvas(s["id"]) if s["state"] == "done" else {}
        if s["file"] != name or got.get("sha256") != hashlib.sha256(rgb).hexdigest():
            faults.append("#open=%s: %s %s %s, not the tool's pixels" % (name, s["file"], s["state"], s["error"]))


def bad_files(work):
    """(name, bytes, True for the tool's words or the page's own) of files the page refuses."""
    with open(os.path.join(CORPUS, "np_photo.xwd"), "rb") as f:
        photo = f.read()
    with open(os.path.join(CORPUS, "cr_z8_sun.xwd"), "rb") as f:
        sun = f.read()
    cut_rows = len(photo) - 700
    gz = gzip.compress(photo)
    return [
        ("not_a_dump.xwd", b"a text file, no picture at all\n", True),
        ("too_short.xwd", b"\0\0\0d", True),
        ("cut_colour_map.xwd", photo[:400], True),
        ("cut_rows.xwd", photo[:cut_rows], True),
        ("depth_33.xwd", xwd_files.with_x11_fields(sun, pixmap_depth=33), True),
        ("damaged.xwd.gz", gz[:len(gz) // 2], True),
        ("photo.xwd.bz2", subprocess.run(["bzip2", "-c"], input=photo, capture_output=True).stdout,
         "compressed with bzip2, which the browser does not decompress: decompress it first (bunzip2) or "
         "convert it with xwdtool"),
        # Whole, but wider than a canvas: the tool converts it, the page says why it shows none.
        ("wide.xwd", xwd_files.x11_file(bytes(5000 * 10), pixmap_format=2, pixmap_depth=1, pixmap_width=40000,
                                        pixmap_height=10, bitmap_unit=8, bitmap_pad=8, bits_per_pixel=1,
                                        bytes_per_line=5000, byte_order=1, bitmap_bit_order=1, visual_class=0,
                                        window_width=40000, window_height=10),
         "40000 x 10 pixels is more than a browser's canvas shows; convert it with xwdtool"),
    ]


def check_errors(page, tool, work, faults):
    cases = bad_files(work)
    for name, data, _ in cases:
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)
    sections = page.open([os.path.join(work, name) for name, _, _ in cases])
    for (name, _, tools_words), s in zip(cases, sections):
        if s["state"] != "failed":
            faults.append("%s: %s, not refused" % (name, s["state"]))
            continue
        want = tool_error(tool, name, work) if tools_words is True else name + ": " + tools_words
        if s["error"] != want:
            faults.append("%s: the page says %r, want %r" % (name, s["error"], want))
        else:
            print("  %s" % s["error"])
    return len(sections)


def large_dump(path):
    """A 4096 x 4096 TrueColor dump (32 bits a pixel, 8-8-8) with a picture in it."""
    side = LARGE_SIDE
    row = bytearray()
    for x in range(side):
        row += bytes((x & 0xFF, (x >> 4) & 0xFF, 0x80, 0))
    data = bytearray()
    for y in range(side):
        r = bytearray(row)
        r[2::4] = bytes([y & 0xFF]) * side
        data += r
    header = xwd_files.x11_header(window_name=b"large", pixmap_format=2, pixmap_depth=24, pixmap_width=side,
                                  pixmap_height=side, byte_order=0, bitmap_unit=32, bitmap_bit_order=0,
                                  bitmap_pad=32, bits_per_pixel=32, bytes_per_line=side * 4, visual_class=4,
                                  red_mask=0xFF0000, green_mask=0xFF00, blue_mask=0xFF, bits_per_rgb=8,
                                  colormap_entries=256, ncolors=0, window_width=side, window_height=side)
    with open(path, "wb") as f:
        f.write(header + bytes(data))


def check_large(page, tool, work, faults):
    path = os.path.join(work, "large_4096.xwd")
    large_dump(path)
    # The page's own timer: the longest pause between its ticks while the
    # worker decodes tells whether the page went on running.
    page.driver.execute_script("""
      window.xwdTicks = { last: performance.now(), longest: 0 };
      window.xwdTicker = setInterval(() => { const t = performance.now();
        xwdTicks.longest = Math.max(xwdTicks.longest, t - xwdTicks.last); xwdTicks.last = t; }, 10);""")
    started = time.monotonic()
    [s] = page.open([path], seconds=600)
    seconds = time.monotonic() - started
    longest = page.driver.execute_script("clearInterval(xwdTicker); return xwdTicks.longest;")
    if s["state"] != "done":
        faults.append("large_4096.xwd: %s: %s" % (s["state"], s["error"]))
        return
    width, height, rgb = native_decode(tool, path, work)
    got = page.canvas(s["id"])
    if (got["width"], got["height"]) != (width, height) or got["sha256"] != hashlib.sha256(rgb).hexdigest():
        faults.append("large_4096.xwd: the canvas is not the tool's decode")
    print("page_browser: a %d x %d dump decoded and shown in %.2f s (the worker's decode %s ms); the page's timer "
          "paused at most %.0f ms meanwhile" % (LARGE_SIDE, LARGE_SIDE, seconds, s["ms"], longest))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--page", required=True, help="the page's folder (make web: BUILD/web/page)")
    parser.add_argument("--no-large", action="store_true")
    args = parser.parse_args()
    for need in (CHROMIUM, CHROMEDRIVER):
        if not os.path.exists(need):
            print("page_browser: SKIP: %s is not installed" % need)
            return SKIP
    index = os.path.join(os.path.abspath(args.page), "index.html")
    if not os.path.isfile(index):
        print("page_browser: %s is missing (make web builds it)" % index)
        return 1
    tool = os.path.abspath(args.tool)
    work = tempfile.mkdtemp(prefix="page-browser-")
    driver = None
    faults = []
    try:
        driver = start_browser(os.path.join(work, "profile"))
        page = Page(driver, "file://" + index)
        dumps = sorted(os.path.join(CORPUS, n) for n in os.listdir(CORPUS) if n.endswith(".xwd"))
        # Compressed copies, through the browser's own decompressor.
        photo = os.path.join(CORPUS, "np_photo.xwd")
        with open(photo, "rb") as f:
            data = f.read()
        compressed = [(os.path.join(work, "photo.xwd.gz"), gzip.compress(data)),
                      (os.path.join(work, "photo.xwd.zz"), zlib.compress(data))]
        for p, b in compressed:
            with open(p, "wb") as f:
                f.write(b)
        n = check_pictures(page, tool, [(d, d) for d in dumps], work, faults)
        n += check_pictures(page, tool, [(p, photo) for p, _ in compressed[:1]], work, faults)
        # A zlib stream is no kind the tool reads: its pixels and fields are
        # those of the dump it holds, and it says "compressed: deflate".
        [s] = page.open([compressed[1][0]])
        got = page.canvas(s["id"]) if s["state"] == "done" else None
        if got is None or got["sha256"] != hashlib.sha256(native_decode(tool, photo, work)[2]).hexdigest():
            faults.append("photo.xwd.zz: not decoded as the dump it holds (%s %s)" % (s["state"], s["error"]))
        elif ["compressed", "deflate"] not in s["fields"]:
            faults.append("photo.xwd.zz: no 'compressed: deflate' field (%s)" % s["fields"])
        print("page_browser: %d dumps shown as the tool decodes them, with its fields" % (n + 1))
        check_drop(page, tool, os.path.join(CORPUS, "im_photo.xwd"), work, faults)
        check_inspect_and_save(page, tool, os.path.join(CORPUS, "cr_z4_msb.xwd"), work, faults)
        errors = check_errors(page, tool, work, faults)
        print("page_browser: %d bad files refused in the tool's words" % errors)
        if not args.no_large:
            check_large(page, tool, work, faults)
        log = [e for e in driver.get_log("browser") if e.get("level") == "SEVERE"]
        for e in log:
            faults.append("the browser's console: %s" % e.get("message"))
        check_sample_address(driver, args.page, tool, [os.path.join(CORPUS, n) for n in
                                                       ("cr_x10_z8.xwd", "xvfb_d16_screen_xy.xwd")], work, faults)
        # Last: the refusal is on the browser's console.
        refused = driver.execute_async_script(TRY_CONNECTION)
        if refused != "connect-src":
            faults.append("a connection from the page was not refused by its policy (%s)" % refused)
    finally:
        if driver is not None:
            driver.quit()
        shutil.rmtree(work, ignore_errors=True)
    for f in faults:
        print("FAULT: " + f)
    print("page_browser: %s" % ("%d faults" % len(faults) if faults else "all good"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
