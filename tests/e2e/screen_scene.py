"""The content drawn on a test X server: a logo, a terminal with text and a photo."""
import os


def draw_sample_scene(screen, corpus_dir):
    """Opens the windows; the caller waits for the screen to settle.

    xwud shows the photo in the default visual, so the dump stays a plain
    single-visual one (a photo in a deeper visual would make xwd write a
    multi-visual composite)."""
    photo = os.path.join(corpus_dir, "np_photo.xwd")
    screen.launch(["xlogo", "-geometry", "60x60+4+4", "-bg", "navy", "-fg", "yellow"])
    screen.launch(["xwud", "-in", photo, "-noclick", "-geometry", "+70+4", "-vis", "default"])
    screen.launch(["xterm", "-geometry", "20x4+4+80", "-bg", "darkgreen", "-fg", "white",
                   "-e", "sh", "-c", "echo hello XWD; exec sleep 600"])
