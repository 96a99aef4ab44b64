#!/usr/bin/env python3
"""Writes the seeds the fixtures lack: small PNGs of each colour type, a DRO
capture, a text log and a script. Run from tests/fuzz/seeds."""
import struct
import zlib


def png(path, w, h, ctype, depth, rows, plte=None):
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    raw = b''.join(b'\x01' + r for r in rows)  # every row with the Sub filter
    out = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, depth, ctype, 0, 0, 0))
    if plte:
        out += chunk(b'PLTE', plte)
    out += chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b'')
    open(path, 'wb').write(out)


png('fuzz_png/palette8.png', 320, 200, 3, 8, [bytes([1] + [0] * 319) for _ in range(200)],
    plte=bytes(c for i in range(16) for c in (i * 16, 255 - i * 16, i * 8)))
png('fuzz_png/palette4.png', 320, 200, 3, 4, [bytes(160) for _ in range(200)], plte=b'\x00\x00\x00\xff\xff\xff')
# Some 500 colours: more than 256, so the quantizer's median cut runs.
png('fuzz_png/rgb.png', 320, 200, 2, 8, [bytes([1, min(y, 1), 0] + [1, 0, 0] * 319) for y in range(200)])
png('fuzz_png/grey16a.png', 320, 200, 4, 16, [bytes(4 * 320) for _ in range(200)])

dro = b'DBRAWOPL' + struct.pack('<HHII', 2, 0, 5, 100) + bytes([0, 0, 0, 0xFE, 0xFF, 3]) + bytes([0x20, 0xA0, 0xB0])
open('fuzz_dro/two_notes.dro', 'wb').write(dro + bytes([0, 0x21, 1, 0x44, 0xFE, 9, 2, 0x32, 0xFF, 1]))
open('fuzz_opl_text/notes.txt', 'w').write(
    "# a comment\n\n0 0x20 0x21\r\n  12\t64 255  # trailing\n12 0XB0 0x2a\n1000 0xB0 0x12\n")
open('fuzz_script/tour.txt', 'w').write('''# a tour
wait 1.5
key Esc Enter a "typed \\"text\\"" F12
hold Down 2
press LShift
release LShift
click 40 12 right
move -3 8
until-text "Press F1" 20
expect-text 1 "  Press F1 for Options"
screenshot shot.png
dump-text page.txt
dump-cells cells.txt
''')
