#!/usr/bin/python3
"""Makes the three 4000 x 3000 benchmark pictures in FOLDER:
photo.png (8-bit RGB, photo-like: smooth colour fields, shapes with soft edges,
detail and sensor-like noise; Pillow with its adaptive filters), rgba16.png (the
same as 16-bit RGBA with noise in the low bytes and an alpha gradient) and adam7.png
(photo.png Adam7-interlaced); the last two with ImageMagick."""
import random
import subprocess
import sys
from pathlib import Path

from PIL import Image, ImageChops, ImageDraw, ImageFilter

W, H = 4000, 3000
MAGICK = "/usr/bin/convert-im6.q16"


def random_image(w, h, rng):
    return Image.frombytes("RGB", (w, h), bytes(rng.getrandbits(8) for _ in range(w * h * 3)))


def photo(rng):
    # Large smooth colour fields, then medium detail on top.
    img = random_image(40, 30, rng).resize((W, H), Image.BICUBIC)
    detail = random_image(400, 300, rng).resize((W, H), Image.BICUBIC)
    img = Image.blend(img, detail, 0.25)
    # Objects with edges, softened as a lens would.
    shapes = img.copy()
    draw = ImageDraw.Draw(shapes)
    for _ in range(60):
        x, y = rng.randrange(W), rng.randrange(H)
        r = rng.randrange(40, 600)
        colour = tuple(rng.randrange(256) for _ in range(3))
        box = [x - r, y - r // 2, x + r, y + r // 2]
        (draw.ellipse if rng.random() < 0.5 else draw.rectangle)(box, fill=colour)
    img = Image.blend(img, shapes.filter(ImageFilter.GaussianBlur(2)), 0.6)
    # Fine texture and sensor noise, different in every channel.
    bands = []
    for band in img.split():
        noise = Image.effect_noise((W, H), 6)
        bands.append(ImageChops.add(band, noise, 1.0, -128))
    return Image.merge("RGB", bands)


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    rng = random.Random(2024)
    photo_path = out / "photo.png"
    if not photo_path.exists():
        photo(rng).save(photo_path)
    if not (out / "rgba16.png").exists():
        subprocess.run([MAGICK, str(photo_path), "-depth", "16", "-attenuate", "0.15", "+noise", "Gaussian",
                        "(", "-size", f"{H}x{W}", "gradient:white-gray20", "-rotate", "90", ")",
                        "-compose", "CopyOpacity", "-composite", "PNG64:" + str(out / "rgba16.png")], check=True)
    if not (out / "adam7.png").exists():
        subprocess.run([MAGICK, str(photo_path), "-interlace", "PNG", "PNG24:" + str(out / "adam7.png")], check=True)


if __name__ == "__main__":
    main()
