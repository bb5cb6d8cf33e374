#!/usr/bin/env python3
"""Draws the program's icon (one 32 x 32 picture, 16 colours) and writes app/pictrim.ico.

The picture: a small landscape photo with a frame, and a resize arrow across its
lower right corner. Run it again after changing the drawing; the .ico is checked in.
"""
import os
import struct

# The standard 16-colour palette, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, DARK_GREEN, GREY, LIGHT_GREY, GREEN, YELLOW, BLUE, CYAN, WHITE = 0, 2, 8, 7, 10, 11, 12, 14, 15
DARK_BLUE = 4
SIZE = 32


def draw():
    """Returns rows top to bottom of palette indexes, None for transparent."""
    pixels = [[None] * SIZE for _ in range(SIZE)]

    def put(x, y, c):
        if 0 <= x < SIZE and 0 <= y < SIZE:
            pixels[y][x] = c

    # Photo: frame from (2, 4) to (27, 25), sky, sun, hills.
    for y in range(4, 26):
        for x in range(2, 28):
            edge = x in (2, 27) or y in (4, 25)
            inner = x in (3, 26) or y in (5, 24)
            if edge:
                put(x, y, BLACK)
            elif inner:
                put(x, y, WHITE)
            else:
                put(x, y, CYAN if y < 15 else GREEN)
    for y in range(7, 13):
        for x in range(18, 24):
            if (x - 20.5) ** 2 + (y - 9.5) ** 2 <= 7.5:
                put(x, y, YELLOW)
    for x in range(4, 26):
        top = int(15 - 5 * max(0.0, 1 - abs(x - 10) / 7.0))
        for y in range(top, 24):
            put(x, y, DARK_GREEN if y < 17 or x < 12 else GREEN)
    # Resize arrow from the middle towards the lower right corner.
    for i in range(14, 30):
        put(i, i, DARK_BLUE)
        put(i + 1, i, DARK_BLUE)
        put(i, i + 1, BLUE)
    for i in range(0, 7):
        put(30 - i, 30, DARK_BLUE)
        put(30, 30 - i, DARK_BLUE)
        put(29 - i, 29, BLUE)
        put(29, 29 - i, BLUE)
    return pixels


def ico(pixels):
    xor_rows = []
    and_rows = []
    for row in reversed(pixels):  # DIB rows go bottom-up
        xor = bytearray()
        for x in range(0, SIZE, 2):
            hi = row[x] if row[x] is not None else 0
            lo = row[x + 1] if row[x + 1] is not None else 0
            xor.append((hi << 4) | lo)
        xor_rows.append(bytes(xor))
        mask = 0
        for x in range(SIZE):
            mask = (mask << 1) | (1 if row[x] is None else 0)
        and_rows.append(struct.pack(">I", mask))
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0,
                         len(b"".join(xor_rows)) + len(b"".join(and_rows)), 0, 0, 16, 0)
    image = header + palette + b"".join(xor_rows) + b"".join(and_rows)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = os.path.join(here, "..", "app", "pictrim.ico")
    with open(target, "wb") as f:
        f.write(ico(draw()))


if __name__ == "__main__":
    main()
