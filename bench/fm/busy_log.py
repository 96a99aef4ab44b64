#!/usr/bin/env python3
# Writes, as an oplrender text log, the music of bench_fm's NineBusyChannels:
# the same patch and the same notes struck ten times a second, for a time.
#   bench/fm/busy_log.py [SECONDS] > busy.txt
#   farm-bench -- build/oplrender busy.txt -o busy.wav
import sys

MOD = [0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12]
STEP = 4972  # a tenth of a second, in chip samples


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 60
    out = ["# nine busy channels (bench_fm NineBusyChannels)"]

    def w(sample, reg, value):
        out.append(f"{sample} 0x{reg:02X} 0x{value:02X}")

    w(0, 0x01, 0x20)
    w(0, 0xBD, 0xC0)
    for ch in range(9):
        m = MOD[ch]
        for reg, value in ((0x20, 0xE0 | (1 + ch % 3)), (0x23, 0x61), (0x40, 0x40 | (10 + ch)), (0x43, 0x00),
                           (0x60, 0xF4), (0x63, 0xD3), (0x80, 0x35), (0x83, 0x27), (0xE0, ch & 3)):
            w(0, reg + m, value)
        w(0, 0xC0 + ch, ((ch % 7) << 1) | (ch == 4))
    for step in range(int(seconds * 10)):
        for ch in range(9):
            fnum = 0x158 + 23 * ((step + ch * 5) % 17)
            block = 2 + (ch + step) % 4
            # a sample after the patch, which reaches some slots a sample late
            at = step * STEP + 1
            w(at, 0xB0 + ch, (block << 2) | (fnum >> 8))
            w(at, 0xA0 + ch, fnum & 0xFF)
            w(at, 0xB0 + ch, 0x20 | (block << 2) | (fnum >> 8))
    print("\n".join(out))


main()
