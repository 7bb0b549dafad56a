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
