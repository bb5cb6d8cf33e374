#!/usr/bin/python3
"""Writes three batches of photo-like pictures for bench/batch/run.sh: COUNT files of
WIDTH x HEIGHT each as 24-bit BMP, JPEG (quality 90) and PNG (8-bit RGB), into
FOLDER/bmp, FOLDER/jpeg and FOLDER/png, and one 8 x 8 picture of each kind (for the
programs' start-up time) into FOLDER/tiny. Needs Pillow (Debian python3-pil).
    MakeBatches.py FOLDER [COUNT [WIDTH HEIGHT]]
"""
import os
import random
import sys

from PIL import Image, ImageFilter


# The blur that softens the enlarged areas, and the grain over them: its deviation and
# its share of the picture.
BLUR = 2
GRAIN = 12
GRAIN_SHARE = 0.08


def smooth_areas(seed, width, height):
    """A photo's smooth colour areas at a sixteenth of its size: each channel a gradient
    around a point of its own, wrapping into rings (the edges)."""
    rng = random.Random(seed)
    small = Image.new('RGB', (width // 16, height // 16))
    pixels = small.load()
    cx, cy = [rng.random() for _ in range(3)], [rng.random() for _ in range(3)]
    for y in range(small.height):
        for x in range(small.width):
            u, v = x / small.width, y / small.height
            pixels[x, y] = tuple(int(255 * ((u - cx[c]) ** 2 + (v - cy[c]) ** 2) ** 0.5) % 256 for c in range(3))
    return small


def photo(seed, width, height):
    """Smooth colour areas with edges and fine grain, as photos have: the areas enlarged,
    blurred, then noise."""
    big = smooth_areas(seed, width, height).resize((width, height), Image.BICUBIC).filter(ImageFilter.GaussianBlur(BLUR))
    noise = Image.effect_noise((width, height), GRAIN).convert('RGB')
    return Image.blend(big, noise, GRAIN_SHARE)


def main():
    folder = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 8
    width, height = (int(sys.argv[3]), int(sys.argv[4])) if len(sys.argv) > 4 else (4000, 3000)
    for kind in ('bmp', 'jpeg', 'png', 'tiny'):
        os.makedirs(os.path.join(folder, kind), exist_ok=True)
    for i in range(count):
        picture = photo(i, width, height)
        picture.save(os.path.join(folder, 'bmp', 'photo%d.bmp' % i))
        picture.save(os.path.join(folder, 'jpeg', 'photo%d.jpg' % i), quality=90)
        picture.save(os.path.join(folder, 'png', 'photo%d.png' % i), compress_level=6)
    tiny = photo(99, width, height).resize((8, 8))
    tiny.save(os.path.join(folder, 'tiny', 'tiny.bmp'))
    tiny.save(os.path.join(folder, 'tiny', 'tiny.jpg'), quality=90)
    tiny.save(os.path.join(folder, 'tiny', 'tiny.png'))


if __name__ == '__main__':
    main()
