#!/usr/bin/python3
"""Writes the batches of bench/batch/phone.sh: COUNT photo-like pictures of 4032 x 3024, as a
phone's camera gives them, in today's formats, made with Debian's encoders. The pictures
are MakeBatches.py's with colour grain at four scales over them, so that they compress as
photos do (about 3 MB as JPEG, 2.5 MB as HEIC) rather than to a fifth of that, which
would flatter the HEVC and AV1 decoders:
    jpeg/  JPEG, quality 90 (Pillow), the reference
    heic/  HEIC as a phone writes it: a grid of 8 x 6 HEVC tiles of 512 x 512 cut to
           4032 x 3024, each tile 8-bit 4:2:0 coded by x265 through heif-enc (quality
           HEIC_QUALITY), assembled into one file here
    avif/  AVIF as the web serves it: one AV1 picture, 8-bit 4:2:0, aom through heif-enc
           (quality AVIF_QUALITY, speed 6)
    webp/  lossy WebP, quality 85 (cwebp)
    tiff/  a scanner's TIFF: 8-bit RGB, LZW with the horizontal predictor, 16 rows a
           strip, 300 dpi (Pillow's plain TIFF through tiffcp)
and one 8 x 8 picture of each in tiny/ (for the programs' start-up time). Needs Debian's
python3-pil, libheif-examples, webp and libtiff-tools.
    MakePhoneBatches.py FOLDER [COUNT]
"""
import concurrent.futures
import os
import struct
import subprocess
import sys
import tempfile

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from MakeBatches import photo  # noqa: E402

WIDTH, HEIGHT = 4032, 3024
TILE = 512
HEIC_QUALITY = 50   # heif-enc's default; about a phone's file size for this picture
AVIF_QUALITY = 60
WEBP_QUALITY = 85
KINDS = ('jpeg', 'heic', 'avif', 'webp', 'tiff')
EXTENSIONS = {'jpeg': 'jpg', 'heic': 'heic', 'avif': 'avif', 'webp': 'webp', 'tiff': 'tif'}


def phone_photo(seed):
    picture = photo(seed, WIDTH, HEIGHT)
    for scale, weight in ((1, 0.10), (2, 0.12), (4, 0.12), (8, 0.10)):
        grain = Image.merge('RGB', [Image.effect_noise((WIDTH // scale, HEIGHT // scale), 64) for _ in range(3)])
        picture = Image.blend(picture, grain.resize((WIDTH, HEIGHT), Image.BICUBIC) if scale > 1 else grain, weight)
    return picture


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)


def boxes(data, start, end):
    """Each box in data[start:end] as (type, payload start, end)."""
    while start < end:
        size, kind = struct.unpack_from('>I4s', data, start)
        header = 8
        if size == 1:
            size, header = struct.unpack_from('>Q', data, start + 8)[0], 16
        elif size == 0:
            size = end - start
        if size < header or start + size > end:
            raise ValueError('a box overruns its parent')
        yield kind, start + header, start + size
        start += size


def child(data, start, end, kind):
    for k, s, e in boxes(data, start, end):
        if k == kind:
            return s, e
    raise ValueError('no %s box' % kind.decode())


def coded_picture(path):
    """The hvcC box and the coded picture of a one-picture HEIC file from heif-enc."""
    data = open(path, 'rb').read()
    meta, meta_end = child(data, 0, len(data), b'meta')
    meta += 4  # version and flags
    properties = child(data, *child(data, meta, meta_end, b'iprp'), b'ipco')
    hvcc_start, hvcc_end = child(data, *properties, b'hvcC')
    at, _ = child(data, meta, meta_end, b'iloc')
    version = data[at]
    at += 4

    def number(size):
        nonlocal at
        value = int.from_bytes(data[at:at + size], 'big')
        at += size
        return value

    sizes = number(2)
    offset_size, length_size, base_size = sizes >> 12, (sizes >> 8) & 15, (sizes >> 4) & 15
    index_size = sizes & 15 if version in (1, 2) else 0
    if number(2 if version < 2 else 4) != 1:
        raise ValueError('%s holds more than one item' % path)
    number(2 if version < 2 else 4)  # item
    if version in (1, 2):
        number(2)  # construction method: 0, in the file
    number(2)  # data reference
    base = number(base_size)
    picture = b''
    for _ in range(number(2)):
        number(index_size)
        offset = base + number(offset_size)
        picture += data[offset:offset + number(length_size)]
    return data[hvcc_start - 8:hvcc_end], picture


def box(kind, payload):
    return struct.pack('>I4s', 8 + len(payload), kind) + payload


def full_box(kind, version, flags, payload):
    return box(kind, struct.pack('>I', version << 24 | flags) + payload)


def grid_heic(tiles, columns, rows, width, height):
    """A HEIC file whose primary item is a grid of the coded tiles (row by row), as phones
    write: hidden tile items, one grid item holding the output size."""
    count = len(tiles)
    grid = struct.pack('>BBBBHH', 0, 0, rows - 1, columns - 1, width, height)
    configurations = []
    for hvcc, _ in tiles:
        if hvcc not in configurations:
            configurations.append(hvcc)
    tile_size_index, grid_size_index = len(configurations) + 1, len(configurations) + 2

    def ispe(w, h):
        return full_box(b'ispe', 0, 0, struct.pack('>II', w, h))

    def infe(item, kind, hidden):
        return full_box(b'infe', 2, 1 if hidden else 0, struct.pack('>HH4s', item, 0, kind) + b'\0')

    associations = struct.pack('>I', count + 1) + struct.pack('>HBB', 1, 1, grid_size_index)
    for i, (hvcc, _) in enumerate(tiles):
        associations += struct.pack('>HBBB', i + 2, 2, 0x80 | (configurations.index(hvcc) + 1), tile_size_index)
    items = [grid] + [picture for _, picture in tiles]

    def meta(first_offset):
        locations = struct.pack('>BBH', 0x44, 0x00, count + 1)
        offset = first_offset
        for item, payload in enumerate(items, 1):
            locations += struct.pack('>HHHII', item, 0, 1, offset, len(payload))
            offset += len(payload)
        return full_box(b'meta', 0, 0, b''.join([
            full_box(b'hdlr', 0, 0, struct.pack('>I4s12s', 0, b'pict', b'') + b'\0'),
            full_box(b'pitm', 0, 0, struct.pack('>H', 1)),
            full_box(b'iloc', 0, 0, locations),
            full_box(b'iinf', 0, 0, struct.pack('>H', count + 1) + infe(1, b'grid', False) +
                     b''.join(infe(i + 2, b'hvc1', True) for i in range(count))),
            full_box(b'iref', 0, 0, box(b'dimg', struct.pack('>HH', 1, count) +
                                        b''.join(struct.pack('>H', i + 2) for i in range(count)))),
            box(b'iprp', box(b'ipco', b''.join(configurations) + ispe(TILE, TILE) + ispe(width, height)) +
                full_box(b'ipma', 0, 0, associations)),
        ]))

    ftyp = box(b'ftyp', b'heic' + struct.pack('>I', 0) + b'mif1heic')
    head = len(ftyp) + len(meta(0)) + 8
    return ftyp + meta(head) + box(b'mdat', b''.join(items))


def padded(picture, width, height):
    """The picture on a larger canvas, its last column and row repeated to the edges."""
    canvas = Image.new('RGB', (width, height))
    canvas.paste(picture, (0, 0))
    w, h = picture.size
    if width > w:
        canvas.paste(picture.crop((w - 1, 0, w, h)).resize((width - w, h)), (w, 0))
    if height > h:
        canvas.paste(canvas.crop((0, h - 1, width, h)).resize((width, height - h)), (0, h))
    return canvas


def main():
    folder = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 8
    jobs = min(8, os.cpu_count() or 1)
    for kind in KINDS + ('tiny',):
        os.makedirs(os.path.join(folder, kind), exist_ok=True)
    columns, rows = -(-WIDTH // TILE), -(-HEIGHT // TILE)
    with tempfile.TemporaryDirectory() as scratch, concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        work = []
        for i in range(count):
            picture = phone_photo(i)
            name = 'photo%d' % i
            png = os.path.join(scratch, name + '.png')
            picture.save(png, compress_level=1)
            picture.save(os.path.join(folder, 'jpeg', name + '.jpg'), quality=90)
            plain_tiff = os.path.join(scratch, name + '.tif')
            picture.save(plain_tiff, dpi=(300, 300))
            work.append(pool.submit(run, 'tiffcp', '-c', 'lzw:2', '-r', '16', plain_tiff,
                                    os.path.join(folder, 'tiff', name + '.tif')))
            work.append(pool.submit(run, 'cwebp', '-quiet', '-q', str(WEBP_QUALITY), png,
                                    '-o', os.path.join(folder, 'webp', name + '.webp')))
            work.append(pool.submit(run, 'heif-enc', '-A', '-q', str(AVIF_QUALITY), '-p', 'speed=6',
                                    '-o', os.path.join(folder, 'avif', name + '.avif'), png))
            canvas = padded(picture, columns * TILE, rows * TILE)
            tiles = []
            for r in range(rows):
                for c in range(columns):
                    tile = os.path.join(scratch, '%s-%d-%d' % (name, r, c))
                    canvas.crop((c * TILE, r * TILE, (c + 1) * TILE, (r + 1) * TILE)).save(tile + '.png', compress_level=1)
                    tiles.append(tile + '.heic')
                    work.append(pool.submit(run, 'heif-enc', '-q', str(HEIC_QUALITY), '-o', tile + '.heic', tile + '.png'))
            work.append((name, tiles))
        for job in work:
            if not isinstance(job, tuple):
                job.result()
        for job in work:
            if isinstance(job, tuple):
                name, tiles = job
                with open(os.path.join(folder, 'heic', name + '.heic'), 'wb') as f:
                    f.write(grid_heic([coded_picture(t) for t in tiles], columns, rows, WIDTH, HEIGHT))
        # The start-up pictures: 8 x 8 (HEVC and AV1 code it in one block).
        tiny = phone_photo(99).resize((8, 8))
        png = os.path.join(scratch, 'tiny.png')
        tiny.save(png)
        tiny.save(os.path.join(folder, 'tiny', 'tiny.jpg'), quality=90)
        tiny.save(os.path.join(scratch, 'tiny.tif'))
        run('tiffcp', '-c', 'lzw:2', os.path.join(scratch, 'tiny.tif'), os.path.join(folder, 'tiny', 'tiny.tif'))
        run('cwebp', '-quiet', '-q', str(WEBP_QUALITY), png, '-o', os.path.join(folder, 'tiny', 'tiny.webp'))
        run('heif-enc', '-q', str(HEIC_QUALITY), '-o', os.path.join(folder, 'tiny', 'tiny.heic'), png)
        run('heif-enc', '-A', '-q', str(AVIF_QUALITY), '-o', os.path.join(folder, 'tiny', 'tiny.avif'), png)


if __name__ == '__main__':
    main()
