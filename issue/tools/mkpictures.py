#!/usr/bin/env python3
"""Draws the four pictures of issue 25 (the introduction's brick texture,
the title after the introduction, the closing picture and the picture after
the reader's letter form) as 320x200 palette PNGs in issue/pictures/.

Usage: mkpictures.py [OUTDIR]"""
import math
import os
import random
import struct
import sys
import zlib

W, H = 320, 200

# A 5x7 pixel font of our own for the lettering.
FONT = {
    'A': '01110 10001 10001 11111 10001 10001 10001',
    'B': '11110 10001 10001 11110 10001 10001 11110',
    'C': '01111 10000 10000 10000 10000 10000 01111',
    'D': '11110 10001 10001 10001 10001 10001 11110',
    'E': '11111 10000 10000 11110 10000 10000 11111',
    'F': '11111 10000 10000 11110 10000 10000 10000',
    'G': '01111 10000 10000 10011 10001 10001 01111',
    'H': '10001 10001 10001 11111 10001 10001 10001',
    'I': '01110 00100 00100 00100 00100 00100 01110',
    'K': '10001 10010 10100 11000 10100 10010 10001',
    'L': '10000 10000 10000 10000 10000 10000 11111',
    'M': '10001 11011 10101 10101 10001 10001 10001',
    'N': '10001 11001 10101 10011 10001 10001 10001',
    'O': '01110 10001 10001 10001 10001 10001 01110',
    'P': '11110 10001 10001 11110 10000 10000 10000',
    'R': '11110 10001 10001 11110 10100 10010 10001',
    'S': '01111 10000 10000 01110 00001 00001 11110',
    'T': '11111 00100 00100 00100 00100 00100 00100',
    'U': '10001 10001 10001 10001 10001 10001 01110',
    'V': '10001 10001 10001 10001 10001 01010 00100',
    'W': '10001 10001 10001 10101 10101 10101 01010',
    'Y': '10001 10001 01010 00100 00100 00100 00100',
    'Z': '11111 00001 00010 00100 01000 10000 11111',
    '2': '01110 10001 00001 00110 01000 10000 11111',
    '5': '11111 10000 11110 00001 00001 10001 01110',
    '6': '00110 01000 10000 11110 10001 10001 01110',
    '9': '01110 10001 10001 01111 00001 00010 01100',
    '1': '00100 01100 00100 00100 00100 00100 01110',
    "'": '00100 00100 01000 00000 00000 00000 00000',
    '.': '00000 00000 00000 00000 00000 01100 01100',
    ' ': '00000 00000 00000 00000 00000 00000 00000',
}


class Picture:
    def __init__(self):
        self.px = bytearray(W * H)
        self.pal = [(0, 0, 0)] * 256

    def set(self, x, y, c):
        if 0 <= x < W and 0 <= y < H:
            self.px[y * W + x] = c

    def get(self, x, y):
        return self.px[y * W + x]

    def ramp(self, first, count, a, b):
        for k in range(count):
            t = k / max(1, count - 1)
            self.pal[first + k] = tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1):
            for x in range(x0, x1):
                self.set(x, y, c)

    def text(self, x, y, s, c, scale=1, shadow=None):
        width = len(s) * 6 * scale - scale
        if x is None:
            x = (W - width) // 2
        for k, ch in enumerate(s):
            rows = FONT[ch].split()
            for ry, bits in enumerate(rows):
                for rx, bit in enumerate(bits):
                    if bit == '1':
                        for dy in range(scale):
                            for dx in range(scale):
                                px, py = x + (k * 6 + rx) * scale + dx, y + ry * scale + dy
                                if shadow is not None:
                                    self.set(px + scale, py + scale, shadow)
                                self.set(px, py, c)
        return x

    def png(self, path):
        raw = b''.join(b'\0' + bytes(self.px[y * W:(y + 1) * W]) for y in range(H))
        def chunk(tag, body):
            c = struct.pack('>I', len(body)) + tag + body
            return c + struct.pack('>I', zlib.crc32(tag + body) & 0xffffffff)
        data = b'\x89PNG\r\n\x1a\n'
        data += chunk(b'IHDR', struct.pack('>IIBBBBB', W, H, 8, 3, 0, 0, 0))
        data += chunk(b'PLTE', b''.join(bytes(c) for c in self.pal))
        data += chunk(b'IDAT', zlib.compress(raw, 9))
        data += chunk(b'IEND', b'')
        open(path, 'wb').write(data)


def bricks():
    """The introduction's texture: a wall of the Kilnworks, bricks in 48
    shades of fired clay, mortar in 16 greys."""
    p = Picture()
    p.ramp(0, 16, (40, 36, 32), (150, 140, 128))        # mortar
    p.ramp(16, 48, (70, 20, 10), (230, 120, 60))        # clay
    rnd = random.Random(25)
    bw, bh = 32, 16
    for row in range(H // bh + 1):
        offset = (bw // 2) * (row % 2)
        for col in range(-1, W // bw + 1):
            x0, y0 = col * bw + offset, row * bh
            base = 24 + rnd.randrange(20)
            for y in range(y0, y0 + bh):
                for x in range(x0, x0 + bw):
                    if y == y0 or x == x0:
                        p.set(x, y, 4 + rnd.randrange(6))
                    else:
                        shade = base + rnd.randrange(5) - (2 if y > y0 + bh - 4 else 0)
                        p.set(x, y, 16 + max(0, min(47, shade)))
    return p


def night(p, lit):
    """Sky, stars, the hall's roof and a big candle; lit or snuffed."""
    p.ramp(0, 32, (0, 0, 12), (24, 28, 80))             # sky, top to horizon
    p.ramp(32, 8, (30, 20, 20), (70, 40, 30))           # roof and ground
    p.ramp(40, 8, (200, 200, 190), (255, 255, 240))     # candle wax
    p.ramp(48, 32, (80, 10, 0), (255, 250, 180))        # flame and glow
    p.ramp(80, 8, (60, 60, 70), (160, 160, 170))        # smoke
    p.ramp(88, 8, (120, 80, 10), (255, 210, 60))        # gold lettering
    p.pal[96] = (255, 255, 255)
    p.ramp(100, 16, (16, 18, 56), (230, 140, 50))      # candle glow
    for y in range(H):
        for x in range(W):
            p.set(x, y, min(31, y * 32 // 150))
    rnd = random.Random(1996)
    for _ in range(90):
        x, y = rnd.randrange(W), rnd.randrange(120)
        p.set(x, y, 96 if rnd.random() < 0.3 else 28)
    # the Kilnworks roof, an upturned boat, along the bottom
    for x in range(W):
        top = 160 + int(12 * math.cos((x - W / 2) / W * math.pi))
        for y in range(top, H):
            p.set(x, y, 32 + min(7, (y - top) // 4))
    cx = W // 2
    if lit:
        for y in range(40, 150):
            for x in range(cx - 60, cx + 60):
                d = math.hypot((x - cx) * 1.0, (y - 78) * 1.3)
                if d < 58 and p.get(x, y) < 32:
                    # blend from the sky's own shade towards the flame
                    t = (1 - d / 58) ** 1.6
                    k = 100 + int(t * 15)
                    p.set(x, y, k)
        for y in range(52, 90):
            half = int(9 * math.sin((y - 52) / 38 * math.pi) ** 0.8)
            for x in range(cx - half, cx + half + 1):
                heat = 1 - abs(x - cx) / (half + 1)
                p.set(x, y, 48 + int(14 + heat * 17 * (y - 52) / 38))
    else:
        for t in range(160):
            y = 88 - t * 0.4
            x = cx + 6 * math.sin(t / 14) * (t / 60)
            for dx in (-1, 0, 1):
                p.set(int(x) + dx, int(y), 80 + min(7, 7 - t // 24))
    p.rect(cx - 1, 88, cx + 1, 96, 33)                  # the wick
    for y in range(96, 160):
        for x in range(cx - 14, cx + 15):
            p.set(x, y, 40 + min(7, 7 - abs(x - cx) // 2))
    for x in range(cx - 16, cx + 17):                   # wax drips
        p.set(x, 96, 47)
    p.set(cx - 12, 100, 45)
    p.set(cx + 9, 103, 45)
    return p


def title():
    p = night(Picture(), True)
    p.text(None, 12, 'ZTG 25', 95, scale=4, shadow=33)
    p.text(None, 172, 'ZYMARA TALLOW GAZETTE', 96, scale=1)
    p.text(None, 184, 'ISSUE 25', 92, scale=1)
    return p


def snuffed():
    p = night(Picture(), False)
    p.text(None, 16, 'SEE YOU IN', 95, scale=2, shadow=33)
    p.text(None, 36, 'ISSUE 26', 95, scale=3, shadow=33)
    p.text(None, 180, 'KEEP THE TALLOW BURNING', 96, scale=1)
    return p


def letter():
    """An envelope sealed with a drop of red wax."""
    p = Picture()
    p.ramp(0, 32, (10, 30, 40), (30, 80, 90))           # table
    p.ramp(32, 16, (180, 170, 140), (250, 245, 225))    # paper
    p.ramp(48, 16, (90, 0, 0), (240, 60, 40))           # wax
    p.ramp(64, 8, (60, 50, 40), (120, 100, 80))         # folds
    p.ramp(88, 8, (120, 80, 10), (255, 210, 60))
    p.pal[96] = (255, 255, 255)
    for y in range(H):
        for x in range(W):
            p.set(x, y, (x + y) * 31 // (W + H))
    x0, y0, x1, y1 = 70, 50, 250, 160
    for y in range(y0, y1):
        for x in range(x0, x1):
            p.set(x, y, 32 + 10 + (x - x0) * 5 // (x1 - x0))
    cx = (x0 + x1) // 2
    for x in range(x0, x1):                             # the flap
        yy = y0 + int((1 - abs(x - cx) / (cx - x0)) * 60)
        p.set(x, yy, 66)
        p.set(x, yy + 1, 65)
    for y in range(100, 126):
        for x in range(cx - 13, cx + 14):
            d = math.hypot(x - cx, y - 112)
            if d < 12 + 1.5 * math.sin(math.atan2(y - 112, x - cx) * 5):
                p.set(x, y, 48 + max(0, min(15, int(15 - d + (cx - x) * 0.3))))
    p.text(None, 16, 'THANK YOU', 95, scale=3, shadow=1)
    p.text(None, 176, 'YOUR LETTER IS SAVED', 96, scale=1)
    return p


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), '..', 'pictures')
    os.makedirs(out, exist_ok=True)
    for name, make in (('bricks', bricks), ('title', title),
                       ('snuffed', snuffed), ('letter', letter)):
        make().png(os.path.join(out, name + '.png'))
    print(f"wrote 4 pictures to {out}")


if __name__ == '__main__':
    main()
