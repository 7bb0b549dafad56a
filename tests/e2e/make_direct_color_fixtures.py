#!/usr/bin/python3
"""Regenerates the DirectColor and depth-30 screen dumps in tests/fixtures/corpus.

Run by hand (needs Xvfb, x11-apps, xterm, netpbm, ImageMagick); not part of
the suites. Writes, with `xwd -root` (Z) and `xwd -root -xy` (XY) of one
steady scene each (screen_scene.draw_flat_colour_scene):
  xvfb_d{8,15,16,24}dc_screen_{z,xy}  Xvfb 257x143 at that depth, -cc 5 (DirectColor)
  xvfb_d30_screen_{z,xy}              Xvfb 157x97x30, TrueColor
  xvfb_d30dc_screen_{z,xy}            Xvfb 157x97x30, -cc 5
and ref_<name>.ppm for each, decoded by xwd_decode (never by the module).
The dumps are written as xwd wrote them.

Before writing anything it checks the dumps without relying on xwd_decode's
DirectColor rule: every DirectColor screen is drawn again on a TrueColor
server of the same size and depth, whose dump netpbm decodes; in the areas of
one flat colour (the logos' red, blue, yellow and black, the bare root) the
two pictures must agree within the channel widths' rounding. xwd_decode's
picture of each TrueColor dump must agree with netpbm's, and every XY dump
must decode to its Z dump's picture. It prints how ImageMagick and netpbm
read each file.

The terminal is reported, not compared: on DirectColor screens up to depth 24
xterm writes the pixel values a TrueColor screen would take (0xffff00 for
yellow at depth 24) instead of the cells it was given, so what the screen
shows there is whatever the colour map holds at those indices. The check
requires that explanation to hold: either the terminal looks as on
TrueColor, or its pixels are the TrueColor screen's pixels."""
import collections
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pnm  # noqa: E402
import xwd_decode  # noqa: E402
from screen_scene import draw_flat_colour_scene  # noqa: E402
from xserver import VirtualScreen, image_bytes  # noqa: E402
from xwd_header import parse_header  # noqa: E402

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "corpus")
TRUE_COLOR, DIRECT_COLOR = 4, 5

# (file stem, width, height, depth, visual class)
SCREENS = [
    ("xvfb_d8dc_screen", 257, 143, 8, DIRECT_COLOR),
    ("xvfb_d15dc_screen", 257, 143, 15, DIRECT_COLOR),
    ("xvfb_d16dc_screen", 257, 143, 16, DIRECT_COLOR),
    ("xvfb_d24dc_screen", 257, 143, 24, DIRECT_COLOR),
    ("xvfb_d30_screen", 157, 97, 30, TRUE_COLOR),
    ("xvfb_d30dc_screen", 157, 97, 30, DIRECT_COLOR),
]

FLAT = {"red": (255, 0, 0), "blue": (0, 0, 255), "yellow": (255, 255, 0), "black": (0, 0, 0)}
LEAST_FLAT_PIXELS = 50  # each flat colour must cover at least this much of the screen


class Dumps:
    """The steady Z and XY dumps of one screen and its layout."""

    def __init__(self, z, xy, layout):
        self.z, self.xy, self.layout = z, xy, layout
        self.pictures = {}


def dump_scene(width, height, depth, visual_class):
    text = "depth %d" % depth if depth == 30 else "hello DirectColor"
    with VirtualScreen(width, height, depth, visual_class) as screen:
        layout = draw_flat_colour_scene(screen, text)
        for _ in range(3):
            z = screen.settle()
            xy = screen.dump(xy=True)
            again = screen.dump()
            # The colour map counts as much as the pixels on a DirectColor screen.
            if image_bytes(again) == image_bytes(z) and same_colour_map(again, z) and same_colour_map(xy, z):
                return Dumps(z, xy, layout)
    raise SystemExit("%dx%dx%d class %s kept changing while being dumped" % (width, height, depth, visual_class))


def same_colour_map(a, b):
    """Colour maps equal but for the pad bytes, which xwd leaves uninitialised."""
    return xwd_decode.colour_map(a, parse_header(a)) == xwd_decode.colour_map(b, parse_header(b))


def netpbm_decode(dump):
    res = subprocess.run(["xwdtopnm"], input=dump, capture_output=True)
    if res.returncode != 0 or not res.stdout:
        raise SystemExit("xwdtopnm refused a TrueColor dump: %s" % res.stderr.decode())
    return pnm.parse_pnm(res.stdout)


def channel_tolerance(bits):
    """Half a step of a channel of `bits` bits in 8-bit terms, plus rounding."""
    if bits >= 8:
        return 2
    return 2 + (255 // ((1 << bits) - 1) + 1) // 2


def tolerances(header):
    return [channel_tolerance(bin(header[m]).count("1")) for m in ("red_mask", "green_mask", "blue_mask")]


def near(a, b, tol):
    return all(abs(a[c] - b[c]) <= tol[c] for c in range(3))


def flat_name(image, x, y, tol):
    """The flat colour at (x, y) when it and its eight neighbours all have it, else None."""
    here = image.pixel(x, y)
    for name, rgb in FLAT.items():
        if near(here, rgb, tol):
            break
    else:
        return None
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            if not near(image.pixel(x + dx, y + dy), FLAT[name], tol):
                return None
    return name


def terminal_box(image, layout, tol):
    """The rectangle of the terminal (its yellow area, widened by its border) on the TrueColor picture."""
    left = layout["terminal_left"]
    xs, ys = [], []
    for y in range(image.height):
        for x in range(left, image.width):
            if near(image.pixel(x, y), FLAT["yellow"], tol):
                xs.append(x)
                ys.append(y)
    if not xs:
        raise SystemExit("no terminal on the TrueColor screen")
    return (min(xs) - 2, min(ys) - 2, max(xs) + 2, max(ys) + 2)


def inside(box, x, y):
    return box[0] <= x <= box[2] and box[1] <= y <= box[3]


def compare_with_truecolor(dc_dump, tc_dump, layout):
    """Problems found comparing a DirectColor dump's decode with a TrueColor screen's, and notes."""
    problems, notes = [], []
    dc = xwd_decode.decode(dc_dump)
    tc = netpbm_decode(tc_dump)
    tol = [max(a, b) for a, b in zip(tolerances(parse_header(dc_dump)), tolerances(parse_header(tc_dump)))]
    box = terminal_box(tc, layout, tol)
    counts = collections.Counter()
    wrong = []
    worst = 0
    for y in range(1, tc.height - 1):
        for x in range(1, tc.width - 1):
            if inside(box, x, y):
                continue
            colour = flat_name(tc, x, y, tol)
            if colour is None:
                continue
            counts[colour] += 1
            worst = max([worst] + [abs(a - b) for a, b in zip(dc.pixel(x, y), tc.pixel(x, y))])
            if not near(dc.pixel(x, y), FLAT[colour], tol):
                wrong.append((x, y, colour, dc.pixel(x, y)))
    thin = [c for c in FLAT if counts[c] < LEAST_FLAT_PIXELS]
    if thin:
        problems.append("too little flat %s on the TrueColor screen: %r" % (" and ".join(thin), dict(counts)))
    if wrong:
        problems.append("%d flat pixels differ from the TrueColor screen, first (x, y, colour, got) %r"
                        % (len(wrong), wrong[0]))
    notes.append("flat pixels compared with the TrueColor screen (tolerance %s, largest difference %d): %s" % (
        "/".join(map(str, tol)), worst, ", ".join("%s %d" % (c, counts[c]) for c in FLAT)))

    # The terminal: as on TrueColor, or drawn with the TrueColor screen's pixel values.
    _, _, dc_rows = xwd_decode.pixel_rows(dc_dump)
    _, _, tc_rows = xwd_decode.pixel_rows(tc_dump)
    x0, y0, x1, y1 = box
    inner = [(x, y) for y in range(y0 + 2, y1 - 1) for x in range(x0 + 2, x1 - 1)]  # inside its border
    dc_pixel = collections.Counter(dc_rows[y][x] for x, y in inner).most_common(1)[0][0]
    tc_pixel = collections.Counter(tc_rows[y][x] for x, y in inner).most_common(1)[0][0]
    shown = collections.Counter(dc.pixel(x, y) for x, y in inner).most_common(1)[0][0]
    same_pixels = all(dc_rows[y][x] == tc_rows[y][x] for x, y in inner)
    if near(shown, FLAT["yellow"], tol):
        notes.append("terminal background yellow as on TrueColor (pixel 0x%x)" % dc_pixel)
    elif same_pixels:
        notes.append("terminal drawn with the TrueColor screen's pixels (background 0x%x), which this "
                     "colour map shows as %r" % (dc_pixel, shown))
    else:
        problems.append("terminal background shows %r (pixel 0x%x; the TrueColor screen's is 0x%x)"
                        % (shown, dc_pixel, tc_pixel))
    return problems, notes


def peer_notes(path, ref):
    """How ImageMagick and netpbm read a file, against the reference."""
    out = []
    where, name = os.path.split(path)
    for label, cmd in (("ImageMagick", ["convert-im6.q16", "xwd:" + name, "ppm:-"]),
                       ("netpbm", ["xwdtopnm", name])):
        res = subprocess.run(cmd, cwd=where, capture_output=True)
        if res.returncode != 0 or not res.stdout:
            lines = res.stderr.decode("utf-8", "replace").strip().splitlines()
            out.append("%s refuses it (%s)" % (label, lines[0] if lines else "exit %d" % res.returncode))
            continue
        try:
            theirs = pnm.parse_pnm(res.stdout)
        except ValueError as err:
            out.append("%s writes no readable picture (%s)" % (label, err))
            continue
        if (theirs.width, theirs.height) != (ref.width, ref.height):
            out.append("%s gives %dx%d" % (label, theirs.width, theirs.height))
            continue
        worst = pnm.max_channel_difference(theirs, ref)
        if worst <= 2:
            out.append("%s right" % label)
        else:
            off = sum(1 for i in range(0, len(ref.rgb), 3)
                      if any(abs(ref.rgb[i + c] - theirs.rgb[i + c]) > 2 for c in range(3)))
            out.append("%s wrong on %d%% of the pixels (by up to %d)" % (
                label, (100 * off + len(ref.rgb) // 3 - 1) // (len(ref.rgb) // 3), worst))
    return out


def main():
    faults = []
    made = {}
    truecolor = {}
    for stem, width, height, depth, visual in SCREENS:
        dumps = dump_scene(width, height, depth, visual)
        for form, data, want_format in (("z", dumps.z, 2), ("xy", dumps.xy, 1)):
            h = parse_header(data)
            got = (h["pixmap_depth"], h["visual_class"], h["pixmap_format"])
            if got != (depth, visual, want_format):
                raise SystemExit("%s_%s: depth, class and format %r, want %r"
                                 % (stem, form, got, (depth, visual, want_format)))
        made[stem] = dumps
        if visual == TRUE_COLOR:
            truecolor[(width, height, depth)] = dumps
    for stem, width, height, depth, visual in SCREENS:
        dumps = made[stem]
        problems, notes = [], []
        z_picture, xy_picture = xwd_decode.decode(dumps.z), xwd_decode.decode(dumps.xy)
        if z_picture.rgb != xy_picture.rgb:
            problems.append("XY picture differs from Z, first (x, y, Z, XY) %r"
                            % (pnm.first_difference(z_picture, xy_picture),))
        if len(z_picture.colours()) < 4:
            problems.append("only %d colours: nothing drawn?" % len(z_picture.colours()))
        if visual == TRUE_COLOR:
            worst = pnm.max_channel_difference(z_picture, netpbm_decode(dumps.z))
            if worst > 2:
                problems.append("xwd_decode and netpbm differ by %d on a TrueColor dump" % worst)
            notes.append("agrees with netpbm within %d" % worst)
        else:
            key = (width, height, depth)
            if key not in truecolor:
                truecolor[key] = dump_scene(width, height, depth, TRUE_COLOR)
            companion = truecolor[key]
            worst = pnm.max_channel_difference(xwd_decode.decode(companion.z), netpbm_decode(companion.z))
            if worst > 2:
                problems.append("xwd_decode and netpbm differ by %d on the TrueColor screen" % worst)
            more_problems, more_notes = compare_with_truecolor(dumps.z, companion.z, dumps.layout)
            problems += more_problems
            notes += more_notes
        print("%s: %s" % (stem, "; ".join(notes)))
        for p in problems:
            print("FAIL  %s: %s" % (stem, p))
        faults += problems
        dumps.pictures = {"z": z_picture, "xy": xy_picture}
    if faults:
        raise SystemExit("%d problem(s); nothing written" % len(faults))
    for stem, *_ in SCREENS:
        dumps = made[stem]
        for form, data in (("z", dumps.z), ("xy", dumps.xy)):
            name = "%s_%s" % (stem, form)
            path = os.path.join(CORPUS, name + ".xwd")
            with open(path, "wb") as f:
                f.write(data)
            pnm.write_ppm(os.path.join(CORPUS, "ref_" + name + ".ppm"), dumps.pictures[form])
            peers = ", ".join(peer_notes(path, dumps.pictures[form]))
            print("wrote %-24s %6d bytes; %s" % (name, len(data), peers))


if __name__ == "__main__":
    main()
