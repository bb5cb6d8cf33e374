#!/usr/bin/python3
"""Writes the batch of bench/batch/limit.sh: COUNT photo-like pictures of 4000 x 3000 as
JPEG (quality 90) into FOLDER/detailed, with the fine texture of a sharp photo (leaves,
gravel, fabric) over MakeBatches.py's smooth areas, so that at 1600 x 1200 they make files
of about 380 to 500 KB as JPEG and 280 to 380 KB as WebP at quality 90, as a camera's
photo does, where MakeBatches.py's soft ones make 80 and 25 KB; each picture a little more
textured than the one before. Also FOLDER/tiny/tiny.jpg (8 x 8, for start-up times).
Needs Pillow (Debian python3-pil).
    MakeLimitBatch.py FOLDER [COUNT]
"""
import os
import sys

from PIL import Image

from MakeBatches import photo

WIDTH, HEIGHT = 4000, 3000
# Noise made at 1/2 to 1/32 of the size and enlarged: texture at every scale.
OCTAVES = ((1, 0.5), (2, 0.5), (3, 0.45), (4, 0.4), (5, 0.35))
# The texture's share of the picture, from the first picture to the last.
LEAST, MOST = 0.45, 0.65


def texture(width, height):
    grey = Image.new('L', (width, height), 128)
    for shift, weight in OCTAVES:
        noise = Image.effect_noise((width >> shift, height >> shift), 64).resize((width, height), Image.BICUBIC)
        grey = Image.blend(grey, noise, weight)
    # Three channels of one texture, turned apart, so the colours vary too.
    return Image.merge('RGB', (grey, grey.transpose(Image.FLIP_LEFT_RIGHT), grey.transpose(Image.FLIP_TOP_BOTTOM)))


def main():
    folder = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 16
    for kind in ('detailed', 'tiny'):
        os.makedirs(os.path.join(folder, kind), exist_ok=True)
    for i in range(count):
        share = LEAST + (MOST - LEAST) * i / max(count - 1, 1)
        picture = Image.blend(photo(i, WIDTH, HEIGHT), texture(WIDTH, HEIGHT), share)
        picture.save(os.path.join(folder, 'detailed', 'photo%02d.jpg' % i), quality=90)
    photo(99, WIDTH, HEIGHT).resize((8, 8)).save(os.path.join(folder, 'tiny', 'tiny.jpg'), quality=90)


if __name__ == '__main__':
    main()
