#!/usr/bin/env python3
"""Synthesises the issue's ten sound effects into sfx/NN.wav (16-bit mono,
22,050 Hz; the issue builder converts them to the card's rate). Deterministic:
running it again gives the same files."""
import math
import os
import struct
import wave

RATE = 22050
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, '..', 'sfx')


class Noise:
    """A small linear congruential generator: the same noise every run."""

    def __init__(self, seed):
        self.s = seed

    def __call__(self):
        self.s = (self.s * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.s / 0x3FFFFFFF) - 1.0


def env(t, dur, attack=0.004, power=1.0):
    """Fast attack, then a decay to zero at dur."""
    if t < attack:
        return t / attack
    return max(0.0, 1.0 - (t - attack) / (dur - attack)) ** power


def render(dur, fn):
    n = int(dur * RATE)
    return [fn(i / RATE) for i in range(n)]


def sweep(f0, f1, dur, shape=math.sin, power=1.0):
    """A tone gliding from f0 to f1 (exponentially)."""
    phase = [0.0]

    def fn(t):
        f = f0 * (f1 / f0) ** (t / dur)
        phase[0] += 2 * math.pi * f / RATE
        return shape(phase[0]) * env(t, dur, power=power)
    return render(dur, fn)


def square(p):
    return 1.0 if math.sin(p) >= 0 else -1.0


def tones(notes, note_dur, shape=math.sin, power=1.5):
    out = []
    for f in notes:
        out += render(note_dur, lambda t, f=f: shape(2 * math.pi * f * t) * env(t, note_dur, power=power))
    return out


def mix(*parts):
    n = max(len(p) for p in parts)
    return [sum(p[i] for p in parts if i < len(p)) for i in range(n)]


def gain(samples, g):
    return [s * g for s in samples]


def effects():
    noise = Noise(25)
    fx = {}
    # 1: a turtle comes out of the pipe: a rising wobble.
    fx[1] = render(0.32, lambda t: math.sin(2 * math.pi * (220 + 500 * t / 0.32) * t
                                            + 3 * math.sin(2 * math.pi * 18 * t)) * env(t, 0.32, power=0.7))
    # 2: the player is hit: a falling buzz.
    fx[2] = gain(sweep(700, 140, 0.42, shape=square, power=0.8), 0.6)
    # 3: a bump from below or a shake: a low thump with a little noise.
    fx[3] = mix(sweep(160, 60, 0.16, power=2.0), render(0.05, lambda t: 0.4 * noise() * env(t, 0.05)))
    # 4: a kick: a short snap.
    fx[4] = mix(render(0.06, lambda t: 0.8 * noise() * env(t, 0.06, attack=0.001, power=2)),
                sweep(1200, 600, 0.09, power=2.0))
    # 5: hit with the last life: a long fall in two voices.
    fx[5] = mix(gain(sweep(520, 65, 0.75, shape=square, power=0.6), 0.45), gain(sweep(390, 50, 0.75, power=0.6), 0.5))
    # 6: a thousand points: a rising arpeggio.
    fx[6] = tones([523.25, 659.25, 783.99, 1046.5, 1318.5], 0.09, shape=square, power=1.0)
    fx[6] = gain(fx[6], 0.55)
    # 7: the menu cursor moves: a crisp tick.
    fx[7] = mix(render(0.035, lambda t: math.sin(2 * math.pi * 1760 * t) * env(t, 0.035, attack=0.0005, power=2)),
                render(0.012, lambda t: 0.5 * noise() * env(t, 0.012, attack=0.0005)))
    # 8: an entry opens: a two-note chime.
    fx[8] = mix(tones([880.0], 0.28, power=2.0),
                [0.0] * int(0.07 * RATE) + tones([1318.5], 0.24, power=2.0),
                gain(tones([1760.0], 0.2, power=3.0), 0.3))
    fx[8] = gain(fx[8], 0.7)
    # 9: the introduction and the closing: a long swell with a shimmer.
    def swell(t, dur=1.6):
        a = math.sin(math.pi * t / dur) ** 2
        return a * (0.5 * math.sin(2 * math.pi * 110 * t * (1 + 0.5 * t))
                    + 0.3 * math.sin(2 * math.pi * 330 * t * (1 + 0.5 * t))
                    + 0.15 * math.sin(2 * math.pi * 7 * t) * math.sin(2 * math.pi * 990 * t))
    fx[9] = render(1.6, swell)
    # 10: a jump, and a new effects volume: a short rising blip.
    fx[10] = gain(sweep(400, 1400, 0.13, shape=square, power=1.0), 0.5)
    return fx


def write(path, samples):
    peak = max(abs(s) for s in samples) or 1.0
    scale = 0.9 * 32767 / peak
    frames = b''.join(struct.pack('<h', int(round(s * scale))) for s in samples)
    with wave.open(path, 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames)


def main():
    os.makedirs(OUT, exist_ok=True)
    for n, samples in effects().items():
        write(os.path.join(OUT, '%02d.wav' % n), samples)


if __name__ == '__main__':
    main()
