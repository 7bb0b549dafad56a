"""PNG and BMP files read with Pillow (Debian's python3-pil), a reader
independent of the tool's own encoders, as pnm.Image pictures."""
import sys

from pnm import Image

try:
    from PIL import Image as PilImage
except ImportError:  # pragma: no cover - depends on the machine
    sys.exit("picture_read: Pillow is missing: install python3-pil (scripts/install-deps.sh test) "
             "and run the suite with /usr/bin/python3")


def read_picture(path):
    """The pixels of a PNG or BMP file as an Image (alpha dropped, palette
    and grey pictures in their colours), and Pillow's mode for it ('P',
    'L', '1', 'RGB', ...)."""
    with PilImage.open(path) as picture:
        picture.load()
        mode = picture.mode
        rgb = picture.convert("RGB")
        return Image(rgb.width, rgb.height, rgb.tobytes()), mode


def read_png(path):
    image, _ = read_picture(path)
    return image


read_bmp = read_png
