#!/usr/bin/python3
"""Writes the pictures of bench/gigapixel/run.sh into FOLDER: a stitched panorama's
40000 x 25000 photo-like picture (bench/batch/MakeBatches.py's recipe at that size) as
    gigapixel.jpg              baseline JPEG, quality 90, 4:2:0
    gigapixel.png              PNG, 8-bit RGB, not interlaced, zlib level 6, adaptive filters
    gigapixel-strips.tif       TIFF, 8-bit RGB, LZW with the horizontal predictor, 16 rows a
                               strip (BigTIFF when a classic file cannot hold it)
    gigapixel-tiles.tif        the same in tiles of 256 x 256
    gigapixel-progressive.jpg  progressive JPEG, quality 90, 4:2:0
    gigapixel-interlaced.png   interlaced PNG (Adam7)
and a 102-megapixel camera photo, photo-102mp.jpg (12000 x 8500, baseline, quality 90), and
tiny.jpg (8 x 8, for the programs' start-up time). The picture is made a band of rows at a
time into a plain PPM beside them (3 GB, removed at the end), so the maker holds a few
hundred MB; libvips encodes each file from it as it reads it, but for the progressive JPEG
and the interlaced PNG, whose encoders hold the whole picture (about 3 GB each). A file
already there is kept: each is written under a temporary name first, so one that is
there is whole. Prints how long each step took. Needs Debian's python3-pil and
libvips-tools.
    MakePictures.py FOLDER
"""
import os
import subprocess
import sys
import time

from PIL import Image, ImageFilter

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'batch'))
from MakeBatches import BLUR, GRAIN, GRAIN_SHARE, photo, smooth_areas  # noqa: E402

GIGAPIXEL = (40000, 25000)
CAMERA = (12000, 8500)
# Rows made at once, and the rows above and below a band that its blur reads.
BAND = 512
MARGIN = 16
JPEG = ['jpegsave', '--Q', '90', '--subsample-mode', 'on']
PNG = ['pngsave', '--compression', '6', '--filter', 'all']
TIFF = ['tiffsave', '--compression', 'lzw', '--predictor', 'horizontal']
GIGAPIXEL_FILES = {
    'gigapixel.jpg': JPEG,
    'gigapixel.png': PNG,
    'gigapixel-strips.tif': TIFF + ['--tile-height', '16'],
    'gigapixel-tiles.tif': TIFF + ['--tile', '--tile-width', '256', '--tile-height', '256'],
    'gigapixel-progressive.jpg': JPEG + ['--interlace'],
    'gigapixel-interlaced.png': PNG + ['--interlace'],
}


def write_ppm(path, seed, width, height):
    """The photo of MakeBatches.photo at this size, a band at a time: the band's smooth
    areas enlarged from its share of the small picture (with the rows its blur reads),
    blurred, cut to the band, and grain over it."""
    small = smooth_areas(seed, width, height)
    with open(path + '.part', 'wb') as out:
        out.write(b'P6\n%d %d\n255\n' % (width, height))
        for top in range(0, height, BAND):
            bottom = min(height, top + BAND)
            above, below = max(0, top - MARGIN), min(height, bottom + MARGIN)
            scale = small.height / height
            areas = small.resize((width, below - above), Image.BICUBIC,
                                 box=(0, above * scale, small.width, below * scale))
            areas = areas.filter(ImageFilter.GaussianBlur(BLUR)).crop((0, top - above, width, bottom - above))
            noise = Image.effect_noise((width, bottom - top), GRAIN).convert('RGB')
            out.write(Image.blend(areas, noise, GRAIN_SHARE).tobytes())
    os.replace(path + '.part', path)


def vips_save(source, path, saver):
    """libvips writes path from source with the saver's command; a TIFF too large for
    32-bit offsets becomes a BigTIFF. Returns what was written, when not what was asked."""
    part = os.path.join(os.path.dirname(path), 'part-' + os.path.basename(path))
    command = ['vips', saver[0], source, part] + saver[1:]
    done = subprocess.run(command, stderr=subprocess.PIPE, text=True)
    form = ''
    if done.returncode != 0 and saver[0] == 'tiffsave' and 'Maximum TIFF file size exceeded' in done.stderr:
        subprocess.run(command + ['--bigtiff'], check=True)
        form = ' (BigTIFF)'
    elif done.returncode != 0:
        sys.exit('%s failed: %s' % (' '.join(command), done.stderr))
    os.replace(part, path)
    return form


def took(what, since):
    print('  %-44s %7.1f s' % (what, time.monotonic() - since), flush=True)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    start = time.monotonic()
    source = os.path.join(folder, 'source.ppm')
    missing = [name for name in GIGAPIXEL_FILES if not os.path.exists(os.path.join(folder, name))]
    if missing and not os.path.exists(source):
        mark = time.monotonic()
        write_ppm(source, 0, *GIGAPIXEL)
        took('the %d x %d picture (source.ppm)' % GIGAPIXEL, mark)
    for name in missing:
        mark = time.monotonic()
        form = vips_save(source, os.path.join(folder, name), GIGAPIXEL_FILES[name])
        took(name + form, mark)
    if os.path.exists(source):
        os.remove(source)
    camera = os.path.join(folder, 'photo-102mp.jpg')
    if not os.path.exists(camera):
        mark = time.monotonic()
        camera_source = os.path.join(folder, 'camera.ppm')
        write_ppm(camera_source, 1, *CAMERA)
        vips_save(camera_source, camera, JPEG)
        os.remove(camera_source)
        took('photo-102mp.jpg (%d x %d)' % CAMERA, mark)
    tiny = os.path.join(folder, 'tiny.jpg')
    if not os.path.exists(tiny):
        photo(99, 400, 250).resize((8, 8)).save(tiny, quality=90)
    took('all', start)


if __name__ == '__main__':
    main()
