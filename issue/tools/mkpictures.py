#!/usr/bin/env python3
"""Draws the pictures of issue 25 as palette PNGs in issue/pictures/: the
introduction's brick texture, the title after the introduction, the closing
picture and the picture after the reader's letter form (320x200), and the
gallery of the Features menu (a kiln fire at 320x200, the harbour at dusk
at 320x240, the tallow spiral at 640x480).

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
    def __init__(self, w=W, h=H):
        self.w, self.h = w, h
        self.px = bytearray(w * h)
        self.pal = [(0, 0, 0)] * 256

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y * self.w + x] = c

    def get(self, x, y):
        return self.px[y * self.w + x]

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
            x = (self.w - width) // 2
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
        w, h = self.w, self.h
        raw = b''.join(b'\0' + bytes(self.px[y * w:(y + 1) * w]) for y in range(h))
        def chunk(tag, body):
            c = struct.pack('>I', len(body)) + tag + body
            return c + struct.pack('>I', zlib.crc32(tag + body) & 0xffffffff)
        data = b'\x89PNG\r\n\x1a\n'
        data += chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 3, 0, 0, 0))
        data += chunk(b'PLTE', b''.join(bytes(c) for c in self.pal))
        data += chunk(b'IDAT', zlib.compress(raw, 9))
        data += chunk(b'IEND', b'')
        open(path, 'wb').write(data)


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


def kiln():
    """The gallery's 320x200: the mouth of a kiln, a brick arch around a
    fire grown upwards from a row of embers, each pixel the cooled average
    of the three below it."""
    p = Picture()
    p.ramp(0, 64, (0, 0, 0), (0, 0, 0))
    p.ramp(1, 20, (20, 0, 0), (170, 20, 0))            # fire: red
    p.ramp(21, 24, (180, 30, 0), (255, 170, 20))       # orange
    p.ramp(45, 19, (255, 180, 40), (255, 255, 220))    # yellow to white
    p.ramp(64, 32, (50, 24, 16), (200, 100, 60))       # bricks
    p.ramp(96, 8, (30, 26, 24), (90, 84, 76))          # mortar
    p.ramp(104, 8, (120, 80, 10), (255, 210, 60))      # lettering
    rnd = random.Random(1925)
    heat = [[0] * W for _ in range(H + 2)]
    for _ in range(240):
        for x in range(W):
            heat[H + 1][x] = rnd.choice((0, 63, 63, 40))
        for y in range(H - 80, H + 1):
            below, below2 = heat[y + 1], heat[min(H + 1, y + 2)]
            row = heat[y]
            for x in range(W):
                v = (below[x - 1] + below[x] + below[(x + 1) % W] + below2[x]) // 4
                row[x] = max(0, v - (1 if rnd.random() < 0.45 else 0))
    for y in range(H):
        for x in range(W):
            p.set(x, y, min(63, heat[y + 1][x]))
    # the arch: bricks outside an ellipse over the fire
    cx, cy, rx, ry = W // 2, H, 118, 150
    bw, bh = 24, 12
    for y in range(H):
        for x in range(W):
            if ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 < 1:
                continue
            off = (bw // 2) * ((y // bh) % 2)
            if y % bh == 0 or (x + off) % bw == 0:
                p.set(x, y, 96 + rnd.randrange(4))
            else:
                brick = ((x + off) // bw) * 7 + (y // bh) * 13
                glow = max(0, 1 - abs(math.hypot((x - cx) / rx, (y - cy) / ry) - 1) * 3)
                p.set(x, y, 64 + min(31, brick % 9 + int(glow * 20) + rnd.randrange(3)))
    p.text(None, 8, 'IN THE KILN', 111, scale=2, shadow=96)
    return p


def harbour():
    """The gallery's 320x240: Tallow Point harbour at dusk, hills in three
    ranges, the low sun on the water, the lighthouse at the end of the mole."""
    w, h = 320, 240
    p = Picture(w, h)
    p.ramp(0, 40, (40, 20, 70), (250, 150, 80))        # sky, top to horizon
    p.ramp(40, 8, (255, 210, 120), (255, 250, 220))    # the sun
    p.ramp(48, 8, (70, 30, 60), (120, 60, 80))         # far hills
    p.ramp(56, 8, (40, 20, 40), (80, 40, 60))          # middle hills
    p.ramp(64, 8, (15, 8, 20), (40, 20, 30))           # near hills, the mole
    p.ramp(72, 40, (30, 20, 60), (200, 120, 90))       # water, deep to shining
    p.ramp(112, 8, (255, 230, 150), (255, 255, 255))   # the lamp
    p.ramp(120, 8, (120, 80, 10), (255, 210, 60))      # lettering
    horizon = 150
    sx, sy, sr = 210, 132, 16
    for y in range(horizon):
        for x in range(w):
            c = y * 40 // horizon
            if math.hypot(x - sx, y - sy) < sr:
                c = 40 + min(7, int(8 * (1 - math.hypot(x - sx, y - sy) / sr)))
            p.set(x, y, c)
    rnd = random.Random(240)
    ranges = ((48, 110, 14, 0.021, 1.0), (56, 125, 11, 0.034, 2.3), (64, 140, 8, 0.055, 4.1))
    for first, base, amp, freq, phase in ranges:
        for x in range(w):
            top = base - int(amp * (math.sin(x * freq + phase) + 0.5 * math.sin(x * freq * 2.7 + phase * 1.7)))
            for y in range(top, horizon):
                p.set(x, y, first + min(7, (y - top) // 5))
    for y in range(horizon, h):
        depth = (y - horizon) / (h - horizon)
        for x in range(w):
            # the sun's road: bright ripples under it, narrowing far out
            spread = 12 + 60 * depth
            ripple = math.sin(y * 1.7 + math.sin(x * 0.15) * 2) * 0.5 + 0.5
            road = max(0.0, 1 - abs(x - sx) / spread) * ripple
            c = 72 + int(10 + 10 * (1 - depth) + road * 19)
            p.set(x, y, min(111, c))
    # the mole and the lighthouse
    for y in range(horizon - 3, horizon + 4):
        for x in range(0, 120 - (y - horizon) * 2):
            p.set(x, y, 64)
    lx = 100
    for y in range(horizon - 52, horizon - 3):
        half = 5 - (horizon - 3 - y) // 14
        for x in range(lx - half, lx + half + 1):
            p.set(x, y, 65 if ((y // 8) % 2) else 68)
    for y in range(horizon - 60, horizon - 52):
        for x in range(lx - 4, lx + 5):
            p.set(x, y, 112 + min(7, 7 - abs(x - lx)))
    for k in range(60):                                 # the beam, to the left
        for t in range(-1 - k // 15, 2 + k // 15):
            x, y = lx - 6 - k * 2, horizon - 56 + t + k // 6
            if 0 <= x < w and p.get(x, y) < 40:
                p.set(x, y, min(39, p.get(x, y) + 6))
    for _ in range(3):                                  # boats
        bx, by = rnd.randrange(150, 300), rnd.randrange(horizon + 20, h - 40)
        for x in range(bx - 8, bx + 9):
            p.set(x, by, 64)
            if abs(x - bx) < 6:
                p.set(x, by + 1, 64)
        for y in range(by - 12, by):
            p.set(bx, y, 64)
    p.text(None, 8, 'TALLOW POINT AT DUSK', 127, scale=1, shadow=64)
    return p


def spiral():
    """The gallery's 640x480: the tallow spiral, a Julia set of
    z*z + (-0.79 + 0.15i) coloured by the steps a point takes to escape,
    from soot through flame to wax."""
    w, h = 640, 480
    p = Picture(w, h)
    p.ramp(0, 16, (0, 0, 0), (60, 8, 4))
    p.ramp(16, 48, (70, 10, 4), (230, 90, 20))
    p.ramp(64, 64, (235, 100, 24), (255, 230, 120))
    p.ramp(128, 32, (255, 232, 130), (255, 255, 245))
    p.ramp(160, 8, (120, 80, 10), (255, 210, 60))
    p.pal[255] = (12, 4, 16)                            # the set itself
    c = complex(-0.79, 0.15)
    limit = 160
    for y in range(h):
        zy = (y - h / 2) / (h / 2) * 1.15
        for x in range(w):
            z = complex((x - w / 2) / (h / 2) * 1.15, zy)
            n = 0
            while n < limit and z.real * z.real + z.imag * z.imag < 4:
                z = z * z + c
                n += 1
            p.px[y * w + x] = 255 if n == limit else min(159, int(math.sqrt(n / limit) * 159))
    p.text(None, 12, 'THE TALLOW SPIRAL', 167, scale=3, shadow=255)
    p.text(None, 452, 'DRAWN BY THE GAZETTE', 166, scale=2, shadow=255)
    return p


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), '..', 'pictures')
    os.makedirs(out, exist_ok=True)
    pictures = (('title', title), ('snuffed', snuffed), ('letter', letter),
                ('kiln', kiln), ('harbour', harbour), ('spiral', spiral))
    for name, make in pictures:
        make().png(os.path.join(out, name + '.png'))
    print(f"wrote {len(pictures)} pictures to {out}")


if __name__ == '__main__':
    main()
