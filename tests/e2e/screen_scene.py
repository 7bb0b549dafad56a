"""The content drawn on a test X server: a logo, a terminal with text and a picture."""
import os


def draw_sample_scene(screen, corpus_dir, pseudo_colour=False):
    """Opens the windows; the caller waits for the screen to settle.

    xwud shows the photo in the default visual, so the dump stays a plain
    single-visual one (a photo in a deeper visual would make xwd write a
    multi-visual composite). A PseudoColor screen shows a five-colour
    PseudoColor picture instead, in its own visual class: a picture that
    needs more cells than the default colour map has left gets a private
    map, and a root dump, taken through the default map, shows it black."""
    if pseudo_colour:
        xwud = ["xwud", "-in", os.path.join(corpus_dir, "np_few.xwd")]
    else:
        xwud = ["xwud", "-in", os.path.join(corpus_dir, "np_photo.xwd"), "-vis", "default"]
    screen.launch(xwud + ["-noclick", "-geometry", "+70+4"])
    screen.launch(["xlogo", "-geometry", "60x60+4+4", "-bg", "navy", "-fg", "yellow"])
    screen.launch(["xterm", "-geometry", "20x4+4+80", "-bg", "darkgreen", "-fg", "white",
                   "-e", "sh", "-c", "echo hello XWD; exec sleep 600"])


def draw_flat_colour_scene(screen, text):
    """Large areas of one colour each, laid out to the screen's size.

    A red logo drawn in blue and, below it, a yellow one drawn in black (their
    colours come through the toolkit's colour allocation), and beside them a
    terminal with a yellow background showing `text`. Screens of different
    visual classes and depths show the logos' areas alike, so their dumps can
    be compared there. Returns where the terminal starts: {"terminal_left": x}."""
    logo = min((screen.height - 12) // 2, screen.width // 4)
    screen.launch(["xlogo", "-geometry", "%dx%d+4+4" % (logo, logo), "-bg", "red", "-fg", "blue"])
    screen.launch(["xlogo", "-geometry", "%dx%d+4+%d" % (logo, logo, logo + 10),
                   "-bg", "yellow", "-fg", "black"])
    left = logo + 12
    columns = (screen.width - left - 8) // 6  # the default font is 6 pixels wide
    screen.launch(["xterm", "-geometry", "%dx4+%d+4" % (columns, left), "-bg", "yellow",
                   "-fg", "black", "-e", "sh", "-c", "echo %s; exec sleep 600" % text])
    return {"terminal_left": left}
