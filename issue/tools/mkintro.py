#!/usr/bin/env python3
"""Draws the introduction's picture, issue/pictures/intro.png: six square
stone tiles, the faces of the introduction's cubes, carved with Z, T, G,
a candle, 25 and a spiral. The introduction reads only the picture's
colour numbers and shows them in its own palette, whose warm greys run
from colour 128 (lightest) to 230 (darkest); the PNG carries that palette
so that it looks the same in a viewer.

Usage: mkintro.py [OUT.png]"""
import math
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mkpictures import FONT, Picture  # noqa: E402

TILE = 89
LIGHT, DARK = 128, 230


def palette():
    pal = [(0, 0, 0)] * 256
    for i in range(32):
        pal[i] = (2 * i + 1, 0, 0)
        pal[32 + i] = (63, 2 * i + 1, 0)
        pal[64 + i] = (63, 63, 2 * i + 1)
        pal[96 + i] = (63, 63, 63)
    for i in range(LIGHT, DARK + 1):
        t = (i - LIGHT) / (DARK - LIGHT)
        pal[i] = tuple(int(math.floor(a + (b - a) * t + 0.5)) for a, b in zip((58, 49, 50), (2, 1, 1)))
    return [tuple(min(255, v * 255 // 63) for v in c) for c in pal]


def shade(v):
    """Brightness 0..1 to a colour of the ramp."""
    return DARK - int(round(max(0.0, min(1.0, v)) * (DARK - LIGHT)))


def glyph_mask(text, scale):
    """The 5x7 letters of text side by side (one column apart), scaled."""
    cols = len(text) * 6 - 1
    mask = [[False] * (cols * scale) for _ in range(7 * scale)]
    for n, ch in enumerate(text):
        rows = FONT[ch].split()
        for y in range(7):
            for x in range(5):
                if rows[y][x] == '1':
                    for dy in range(scale):
                        for dx in range(scale):
                            mask[y * scale + dy][(n * 6 + x) * scale + dx] = True
    return mask


def tile(p, c, r, carve, rnd):
    """A tile: a bevelled stone slab with a motif cut into it. carve(x, y)
    tells for a point of the tile (0..88) whether it is cut away."""
    x0, y0 = TILE * c, TILE * r
    for y in range(TILE):
        for x in range(TILE):
            edge = min(x, y, TILE - 1 - x, TILE - 1 - y)
            v = 0.62 + 0.08 * rnd.random() - 0.0025 * (x + y) / 2
            if edge < 5:                     # the bevel, lit from the top left
                lit = (x == edge or y == edge) and x + y < TILE - 1
                v = 0.92 - 0.05 * edge if lit else 0.22 + 0.04 * edge
            elif edge < 7:
                v = 0.45
            elif carve(x, y):
                v = 0.30 + 0.05 * rnd.random()
                # the cut's walls: lit where the stone above-left is whole
                if not carve(x - 1, y - 1):
                    v = 0.18
                elif not carve(x + 1, y + 1):
                    v = 0.85
            p.set(x0 + x, y0 + y, shade(v))


def from_mask(mask):
    h, w = len(mask), len(mask[0])
    ox, oy = (TILE - w) // 2, (TILE - h) // 2

    def carve(x, y):
        x, y = x - ox, y - oy
        return 0 <= x < w and 0 <= y < h and mask[y][x]
    return carve


def candle(x, y):
    body = 36 <= x <= 52 and 38 <= y <= 74
    wick = 43 <= x <= 45 and 31 <= y <= 37
    flame = math.hypot((x - 44) / 7.0, (y - 22) / 11.0) < 1 and y <= 30
    base = 28 <= x <= 60 and 75 <= y <= 79
    return body or wick or flame or base


def spiral(x, y):
    dx, dy = x - 44, y - 44
    r = math.hypot(dx, dy)
    if r > 36 or r < 3:
        return False
    a = math.atan2(dy, dx)
    turn = (r / 9.0 - a / (2 * math.pi)) % 1.0
    return turn < 0.45


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), '..', 'pictures', 'intro.png')
    p = Picture()
    p.pal = palette()
    rnd = random.Random(1925)
    for y in range(p.h):
        for x in range(p.w):
            p.set(x, y, shade(0.12 + 0.05 * rnd.random()))
    motifs = [from_mask(glyph_mask('Z', 10)), from_mask(glyph_mask('T', 10)), from_mask(glyph_mask('G', 10)),
              candle, from_mask(glyph_mask('25', 6)), spiral]
    for n, carve in enumerate(motifs):
        tile(p, n % 3, n // 3, carve, rnd)
    # Beyond the tiles, the name, not part of any face.
    p.text(None, 186, 'ZYMARA TALLOW GAZETTE', LIGHT + 10, scale=1)
    p.png(out)
    print(f"wrote {out}")


if __name__ == '__main__':
    main()
