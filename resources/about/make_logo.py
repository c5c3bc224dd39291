#!/usr/bin/env python3
"""Draws the about window's logo: a 92 x 61, 16-colour picture of the product name, and the same
drawing at twice the size for high-density screens. Run it after changing the drawing:
    python3 make_logo.py   (writes logo.png and logo@2x.png beside it)
"""
import pathlib
import struct
import zlib

WIDTH, HEIGHT = 92, 61
SUBSAMPLES = 4

WHITE = (255, 255, 255)
BLUE = (47, 98, 192)
NAVY = (29, 43, 83)
ORANGE = (240, 140, 30)


def blend(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


# Sixteen colours: the four inks and their blends into the white ground.
PALETTE = [WHITE, BLUE, NAVY, ORANGE]
for ink in (BLUE, NAVY, ORANGE):
    PALETTE += [blend(WHITE, ink, t) for t in (0.25, 0.5, 0.75)]
PALETTE += [blend(BLUE, WHITE, 0.9), blend(BLUE, NAVY, 0.5), (200, 200, 200)]
assert len(PALETTE) == 16

# The name in a 7 x 9 pixel alphabet of its own (rows from the top; "#" is ink).
GLYPHS = {
    "Q": [".#####.", "##...##", "##...##", "##...##", "##...##", "##.#.##", "##..##.", ".####.#",
          "......."],
    "u": [".......", ".......", "##...##", "##...##", "##...##", "##...##", "##...##", ".######",
          "......."],
    "o": [".......", ".......", ".#####.", "##...##", "##...##", "##...##", "##...##", ".#####.",
          "......."],
    "r": [".......", ".......", "##.###.", "###..##", "##.....", "##.....", "##.....", "##.....",
          "......."],
    "v": [".......", ".......", "##...##", "##...##", "##...##", ".##.##.", ".##.##.", "..###..",
          "......."],
    "a": [".......", ".......", ".#####.", ".....##", ".######", "##...##", "##...##", ".######",
          "......."],
    "l": ["###....", ".##....", ".##....", ".##....", ".##....", ".##....", ".##....", "..###..",
          "......."],
    "e": [".......", ".......", ".#####.", "##...##", "#######", "##.....", "##...##", ".#####.",
          "......."],
    "n": [".......", ".......", "##.###.", "###.###", "##...##", "##...##", "##...##", "##...##",
          "......."],
}
NAME = "Quorvalen"
LETTER_GAP = 1
NAME_TOP = 41


def inside_badge(x, y):
    """The rounded square of the mark, in logical pixels."""
    left, top, size, radius = 30, 3, 32, 7
    cx = min(max(x, left + radius), left + size - radius)
    cy = min(max(y, top + radius), top + size - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2 and left <= x <= left + size \
        and top <= y <= top + size


def near_segment(x, y, a, b, half_width):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    px, py = ax + t * dx, ay + t * dy
    return (x - px) ** 2 + (y - py) ** 2 <= half_width ** 2


def on_check(x, y):
    return near_segment(x, y, (37.5, 19.5), (43.5, 26.5), 2.4) or \
        near_segment(x, y, (43.5, 26.5), (55.5, 11.5), 2.4)


def name_ink(x, y):
    width = len(NAME) * 7 + (len(NAME) - 1) * LETTER_GAP
    left = (WIDTH - width) // 2
    column, row = int(x) - left, int(y) - NAME_TOP
    if column < 0 or row < 0 or row >= 9:
        return False
    letter, offset = divmod(column, 7 + LETTER_GAP)
    if letter >= len(NAME) or offset >= 7:
        return False
    return GLYPHS[NAME[letter]][row][offset] == "#"


def on_underline(x, y):
    return 18 <= x < 74 and 53 <= y < 55


def colour_at(x, y):
    if on_check(x, y) and inside_badge(x, y):
        return WHITE
    if inside_badge(x, y):
        return BLUE
    if name_ink(x, y):
        return NAVY
    if on_underline(x, y):
        return ORANGE
    return WHITE


def nearest(colour):
    return min(range(16), key=lambda i: sum((a - b) ** 2 for a, b in zip(PALETTE[i], colour)))


def draw(scale):
    rows = []
    for py in range(HEIGHT * scale):
        row = bytearray([0])
        for px in range(WIDTH * scale):
            total = [0, 0, 0]
            for sy in range(SUBSAMPLES):
                for sx in range(SUBSAMPLES):
                    x = (px + (sx + 0.5) / SUBSAMPLES) / scale
                    y = (py + (sy + 0.5) / SUBSAMPLES) / scale
                    total = [t + c for t, c in zip(total, colour_at(x, y))]
            row.append(nearest(tuple(t / SUBSAMPLES ** 2 for t in total)))
        rows.append(bytes(row))
    return WIDTH * scale, HEIGHT * scale, b"".join(rows)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + \
        struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def write_png(path, width, height, pixels):
    header = struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0)
    palette = b"".join(bytes(c) for c in PALETTE)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"PLTE", palette) +
                     chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    here = pathlib.Path(__file__).resolve().parent
    write_png(here / "logo.png", *draw(1))
    write_png(here / "logo@2x.png", *draw(2))
