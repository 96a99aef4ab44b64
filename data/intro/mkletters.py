#!/usr/bin/env python3
"""Draws the caption of the introduction, PROUDLY PRESENTS, as sixteen
letters 39 pixels high in the introduction's reds and yellows, and writes
them to letters.txt (the source the build compiles). Each letter is a set
of pen strokes, filled bright along the stroke's spine and darker towards
its edge, yellow at the top and red at the bottom, with a dark rim.

Usage: mkletters.py [OUT]"""
import math
import os
import sys

HEIGHT = 39
# (letter, width of its image); the eighth is the gap between the words.
CAPTION = [('P', 28), ('R', 32), ('O', 40), ('U', 30), ('D', 34), ('L', 27), ('Y', 44), (' ', 40),
           ('P', 28), ('R', 32), ('E', 26), ('S', 30), ('E', 26), ('N', 32), ('T', 32), ('S', 31)]
PEN = 3.9        # half the stroke's width
TOP, BOTTOM = 5.5, 33.0
MARGIN = 6.5


def arc(cx, cy, rx, ry, a0, a1, steps=24):
    """Points of an elliptic arc, angles in degrees, y pointing down."""
    return [(cx + rx * math.cos(math.radians(a0 + (a1 - a0) * i / steps)),
             cy + ry * math.sin(math.radians(a0 + (a1 - a0) * i / steps))) for i in range(steps + 1)]


# Strokes in a unit box: x 0..1 left to right, y 0..1 top to bottom.
def glyph(ch):
    bowl = [(0, 0), (0.5, 0)] + arc(0.5, 0.27, 0.5, 0.27, -90, 90) + [(0, 0.54)]
    return {
        'P': [[(0, 0), (0, 1)], bowl],
        'R': [[(0, 0), (0, 1)], bowl, [(0.42, 0.54), (1, 1)]],
        'O': [arc(0.5, 0.5, 0.5, 0.5, 0, 360, 48)],
        'U': [[(0, 0), (0, 0.55)] + arc(0.5, 0.55, 0.5, 0.45, 180, 0) + [(1, 0)]],
        'D': [[(0, 0), (0, 1)], [(0, 0), (0.35, 0)] + arc(0.35, 0.5, 0.65, 0.5, -90, 90) + [(0, 1)]],
        'L': [[(0, 0), (0, 1), (1, 1)]],
        'Y': [[(0, 0), (0.5, 0.5), (1, 0)], [(0.5, 0.5), (0.5, 1)]],
        'E': [[(1, 0), (0, 0), (0, 1), (1, 1)], [(0, 0.5), (0.8, 0.5)]],
        'S': [arc(0.5, 0.25, 0.5, 0.25, -15, -270) + arc(0.5, 0.75, 0.5, 0.25, -90, 165)],
        'N': [[(0, 1), (0, 0), (1, 1), (1, 0)]],
        'T': [[(0, 0), (1, 0)], [(0.5, 0), (0.5, 1)]],
        ' ': [],
    }[ch]


def segment_distance(px, py, a, b):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    n = dx * dx + dy * dy
    t = 0 if n == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / n))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def draw(ch, width):
    left, right = MARGIN, width - 1 - MARGIN
    strokes = [[(left + x * (right - left), TOP + y * (BOTTOM - TOP)) for x, y in s] for s in glyph(ch)]
    rows = []
    for y in range(HEIGHT):
        row = []
        for x in range(width):
            d = min((segment_distance(x, y, s[i], s[i + 1]) for s in strokes for i in range(len(s) - 1)),
                    default=99)
            if d <= PEN:
                spine = 1 - (d / PEN) ** 2          # 1 on the spine, 0 at the edge
                up = 1 - y / (HEIGHT - 1)           # 1 at the top
                c = int(14 + 36 * up + 40 * spine * (0.45 + 0.55 * up))
                row.append(min(95, max(1, c)) | 1)   # odd: the ramps step by two
            elif d <= PEN + 1.3:
                row.append(3)                       # the rim
            else:
                row.append(0)
        rows.append(row)
    return rows


# One character a colour: '.' is 0, then the key below.
KEY = '.abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+*'


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                 'letters.txt')
    images = [(ch, w, draw(ch, w)) for ch, w in CAPTION]
    used = sorted({c for _, _, rows in images for row in rows for c in row})
    if len(used) > len(KEY):
        sys.exit(f"{len(used)} colours, the key has {len(KEY)}")
    names = {c: KEY[i] for i, c in enumerate(used)}
    lines = ["; The caption of the introduction: sixteen letters 39 pixels high.",
             "; Written by mkletters.py; edit the pixels here or the strokes there.",
             "; 'key C N' names colour N of the introduction's palette C; 0 is the",
             "; background (the palette's darkest red, as the cleared screen).", ""]
    lines += [f"key {names[c]} {c}" for c in used]
    for ch, w, rows in images:
        lines += ["", f"letter {ch if ch != ' ' else '_'} {w}"]
        lines += [''.join(names[c] for c in row) for row in rows]
    with open(out, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    print(f"wrote {len(images)} letters to {out}")


if __name__ == '__main__':
    main()
