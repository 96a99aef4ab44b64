#!/usr/bin/env python3
"""Writes the example register logs for oplrender (text format: one
`sample register value` a line). Run from this folder; the logs are
committed beside it."""

RATE = 3579545 / 72
MOD = [0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12]


def fnum(freq, block):
    return round(freq * (1 << (20 - block)) / RATE)


class Log:
    def __init__(self, title):
        self.lines = [f"# {title}", "# sample register value (hex register and value)"]

    def w(self, t, reg, val, note=""):
        s = round(t * RATE)
        self.lines.append(f"{s} 0x{reg:02X} 0x{val:02X}" + (f"  # {note}" if note else ""))

    def op(self, t, ch, carrier, am=0, vib=0, egt=1, ksr=0, mult=1, ksl=0, tl=0,
           ar=15, dr=0, sl=0, rr=0, wave=0):
        o = MOD[ch] + (3 if carrier else 0)
        self.w(t, 0x20 + o, am << 7 | vib << 6 | egt << 5 | ksr << 4 | mult)
        self.w(t, 0x40 + o, ksl << 6 | tl)
        self.w(t, 0x60 + o, ar << 4 | dr)
        self.w(t, 0x80 + o, sl << 4 | rr)
        self.w(t, 0xE0 + o, wave)

    def key(self, t, ch, f, block, on, note=""):
        self.w(t, 0xA0 + ch, f & 0xFF)
        self.w(t, 0xB0 + ch, (0x20 if on else 0) | block << 2 | f >> 8, note)

    def save(self, path):
        with open(path, "w") as fh:
            fh.write("\n".join(self.lines) + "\n")


def scale():
    log = Log("C major scale up and down on an organ-like patch "
              "(additive: a sine and its octave, with a touch of feedback)")
    log.w(0, 0x01, 0x20, "waveform select on")
    log.op(0, 0, False, mult=2, tl=0x12, ar=14, dr=2, sl=2, rr=6)
    log.op(0, 0, True, mult=1, tl=0x00, ar=14, dr=1, sl=1, rr=6)
    log.w(0, 0xC0, 0x03, "feedback 1, additive")
    notes = [261.63, 293.66, 329.63, 349.23, 392.00, 440.00, 493.88, 523.25]
    t = 0.1
    for f in notes + notes[-2::-1]:
        block = 4
        log.key(t, 0, fnum(f, block), block, True, f"{f} Hz")
        log.key(t + 0.30, 0, fnum(f, block), block, False)
        t += 0.36
    log.save("scale_organ.txt")


def sweep():
    log = Log("Envelope sweep: one sine note with attack rates 15, 12, 9, 6, "
              "then decays to sustain levels 0..12 dB, then release rates 10, 7, 4")
    log.op(0, 0, False, tl=63, ar=0)
    f, block = fnum(440, 4), 4
    t = 0.1
    for ar in (15, 12, 9, 6):
        log.op(t, 0, True, ar=ar, rr=12)
        log.key(t, 0, f, block, True, f"attack rate {ar}")
        log.key(t + 0.8, 0, f, block, False)
        t += 1.0
    for sl in (0, 2, 4):
        log.op(t, 0, True, ar=15, dr=6, sl=sl, rr=12)
        log.key(t, 0, f, block, True, f"decay rate 6 to sustain level {sl * 3} dB")
        log.key(t + 0.8, 0, f, block, False)
        t += 1.0
    for rr in (10, 7, 4):
        log.op(t, 0, True, ar=15, rr=rr)
        log.key(t, 0, f, block, True)
        log.key(t + 0.3, 0, f, block, False, f"release rate {rr}")
        t += 0.3 + {10: 0.4, 7: 1.0, 4: 4.0}[rr]
    log.save("envelope_sweep.txt")


def vibrato():
    log = Log("A held A4 with deep vibrato (14 cents), then deep tremolo (4.8 dB) "
              "added halfway through")
    log.w(0, 0xBD, 0xC0, "deep tremolo and vibrato")
    log.op(0, 0, False, vib=1, mult=1, tl=0x20, ar=15, sl=0)
    log.op(0, 0, True, vib=1, mult=1, tl=0x00, ar=13, sl=0, rr=5)
    log.w(0, 0xC0, 0x04, "feedback 2, FM")
    f, block = fnum(440, 4), 4
    log.key(0.1, 0, f, block, True, "vibrato")
    log.op(2.6, 0, True, am=1, vib=1, mult=1, tl=0x00, ar=13, sl=0, rr=5)
    log.w(2.6, 0x40 + 3, 0x00, "tremolo from here on")
    log.key(5.1, 0, f, block, False)
    log.save("vibrato_note.txt")


if __name__ == "__main__":
    scale()
    sweep()
    vibrato()
