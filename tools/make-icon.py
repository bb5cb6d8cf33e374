#!/usr/bin/env python3
"""Draws the program's icon and writes app/pictrim.ico.

One drawing in unit coordinates (a framed landscape photo and a resize arrow across its
lower right corner) is rendered at 16, 24, 32, 48 and 256 pixels, 32-bit colour with
alpha, 4 x 4 samples per pixel. The small images are stored as bitmaps, the 256-pixel
one as PNG, as Windows expects. The output depends on nothing but this file, so the
checked-in icon can be compared with a fresh one:

    tools/make-icon.py                 # writes app/pictrim.ico
    tools/make-icon.py --check FILE    # exit status 1 when FILE differs
"""
import math
import os
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 256)
SAMPLES = 4

# Colours as (red, green, blue).
FRAME = (250, 250, 250)
FRAME_EDGE = (70, 70, 80)
SKY_TOP, SKY_BOTTOM = (70, 140, 230), (170, 215, 250)
SUN = (255, 205, 40)
HILL_FAR, HILL_NEAR = (60, 150, 70), (30, 110, 45)
ARROW, ARROW_EDGE = (230, 90, 20), (255, 255, 255)


def rounded_box(x, y, left, top, right, bottom, radius):
    """True when (x, y) lies in the box with rounded corners."""
    if not (left <= x <= right and top <= y <= bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def arrow_distance(x, y):
    """How far (x, y) is inside the arrow (positive inside), in units of the icon."""
    # Along the diagonal from the photo's middle to the lower right corner.
    u = ((x - 0.42) + (y - 0.42)) / math.sqrt(2)   # distance along the arrow
    v = ((x - 0.42) - (y - 0.42)) / math.sqrt(2)   # distance across it
    length, shaft, head_length, head = 0.70, 0.075, 0.26, 0.20
    tip = length
    if u < 0 or u > tip:
        return -1.0
    if u >= tip - head_length:
        # The head: a triangle whose width shrinks to the tip.
        half = head * (tip - u) / head_length
        return half - abs(v)
    return shaft - abs(v)


def colour_at(x, y):
    """The colour of the drawing at (x, y), or None where it is transparent."""
    inside_arrow = arrow_distance(x, y)
    if inside_arrow > 0.035:
        return ARROW
    if inside_arrow > 0:
        return ARROW_EDGE
    if rounded_box(x, y, 0.04, 0.12, 0.86, 0.80, 0.06):
        if not rounded_box(x, y, 0.055, 0.135, 0.845, 0.785, 0.05):
            return FRAME_EDGE
        if not (0.11 <= x <= 0.79 and 0.19 <= y <= 0.73):
            return FRAME
        if y > 0.60 - 0.10 * math.cos((x - 0.30) * 5.0):
            return HILL_NEAR
        if y > 0.52 - 0.09 * math.cos((x - 0.62) * 6.0):
            return HILL_FAR
        if (x - 0.60) ** 2 + (y - 0.34) ** 2 <= 0.075 ** 2:
            return SUN
        t = (y - 0.19) / 0.54
        return tuple(round(a + (b - a) * t) for a, b in zip(SKY_TOP, SKY_BOTTOM))
    return None


def render(size):
    """Rows top to bottom of (red, green, blue, alpha)."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at((px + (sx + 0.5) / SAMPLES) / size, (py + (sy + 0.5) / SAMPLES) / size)
                    if c is not None:
                        r, g, b, covered = r + c[0], g + c[1], b + c[2], covered + 1
            if covered:
                row.append((round(r / covered), round(g / covered), round(b / covered),
                            round(255 * covered / SAMPLES ** 2)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def bitmap_image(rows):
    """A 32-bit icon bitmap: the header of twice the height, BGRA rows bottom-up, the mask."""
    size = len(rows)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for r, g, b, a in row)
    mask_stride = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + pixels + bytes(mask)


def png_image(rows):
    """An 8-bit RGBA PNG without time or text chunks."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    size = len(rows)
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def icon_file():
    images = [(size, png_image(render(size)) if size >= 256 else bitmap_image(render(size))) for size in SIZES]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, image in images:
        side = 0 if size >= 256 else size  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return directory + entries + b"".join(image for _, image in images)


def images_of(data):
    """The icon's images, a PNG one as its header and pixel bytes: zlib versions may
    compress the same pixels differently."""
    count, = struct.unpack("<H", data[4:6])
    images = []
    for i in range(count):
        entry = data[6 + 16 * i:22 + 16 * i]
        size, offset = struct.unpack("<II", entry[8:16])
        image = data[offset:offset + size]
        if image.startswith(b"\x89PNG"):
            idat_length, = struct.unpack(">I", image[33:37])
            try:
                image = image[:33] + zlib.decompress(image[41:41 + idat_length])
            except zlib.error:
                pass  # a broken stream stays as it is and differs
        images.append((entry[:8], image))
    return images


def main():
    data = icon_file()
    if len(sys.argv) == 3 and sys.argv[1] == "--check":
        with open(sys.argv[2], "rb") as f:
            same = images_of(f.read()) == images_of(data)
        print("icon is up to date" if same else "icon differs from tools/make-icon.py's drawing")
        return 0 if same else 1
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "app", "pictrim.ico"), "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
