#!/usr/bin/env python3
"""Writes the thirteen tune sources of the issue (NN-name.tune) from the
arrangements below: a melody, chords per bar and a style for the bass,
chord and drum channels. Run by hand; the sources are what the build
compiles. Every melody is our own arrangement of music in the public
domain (the original is named in each tune's credit) or traditional."""
import os
import sys

# Eleven register bytes: carrier 20h, modulator 20h, carrier 40h,
# modulator 40h, carrier 60h, modulator 60h, carrier 80h, modulator 80h,
# C0h, carrier E0h, modulator E0h.
PATCHES = {
    'lead':   '21 21 00 1B F3 D3 25 14 0A 00 01',
    'flute':  '61 21 02 24 A4 C2 15 13 06 00 00',
    'echo':   '21 21 0E 1B F3 D3 25 14 0A 00 01',
    'bass':   '21 21 00 12 F5 F7 38 47 0C 00 00',
    'pad':    '22 21 14 18 83 83 14 14 01 00 00',
    'string': '61 61 0C 1E 64 72 15 15 0C 00 00',
    'piano':  '01 01 00 1A F3 F3 53 74 06 00 00',
    'harpsi': '01 05 02 1C F3 F5 53 55 0A 00 01',
    'bell':   '02 07 00 20 F2 F3 F3 F4 04 00 00',
    'kick':   '00 00 00 0D F7 F8 F6 F7 00 00 00',
    'snare':  '02 0F 02 00 F8 F8 F7 F7 0E 00 00',
    'hihat':  '0F 0F 0A 00 FA FA FA FA 0E 00 00',
}

NOTE_INDEX = {'C': 0, 'C#': 1, 'Db': 1, 'D': 2, 'D#': 3, 'Eb': 3, 'E': 4, 'F': 5, 'F#': 6, 'Gb': 6,
              'G': 7, 'G#': 8, 'Ab': 8, 'A': 9, 'A#': 10, 'Bb': 10, 'B': 11}
NAMES = ['C-', 'C#', 'D-', 'D#', 'E-', 'F-', 'F#', 'G-', 'G#', 'A-', 'A#', 'B-']


def midi(name):
    """'F#4' -> semitone number (C0 = 0)."""
    octave = int(name[-1])
    return NOTE_INDEX[name[:-1]] + 12 * octave


def note_text(m):
    return NAMES[m % 12] + str(m // 12)


CHORD_SHAPES = {'': (0, 4, 7), 'm': (0, 3, 7), '7': (0, 4, 7, 10), 'm7': (0, 3, 7, 10), 'dim': (0, 3, 6),
                'sus': (0, 5, 7)}


def chord(name):
    root = name[:2] if len(name) > 1 and name[1] in '#b' else name[:1]
    return NOTE_INDEX[root], CHORD_SHAPES[name[len(root):]]


def parse_melody(text, transpose=0):
    """'F#4:4 r:2 ^G4:4 /A4:2' -> [(midi or None, 16ths, mark)]."""
    out = []
    for tok in text.split():
        if tok == '|':
            continue
        mark = ''
        if tok[0] in '^/':
            mark, tok = tok[0], tok[1:]
        n, d = tok.split(':')
        out.append((None if n == 'r' else midi(n) + transpose, int(d), mark))
    return out


class Cell:
    def __init__(self, note=None, ins=None, fx=None):
        self.note, self.ins, self.fx = note, ins, fx

    def text(self):
        n = '...' if self.note is None else ('===' if self.note == 'off' else note_text(self.note))
        i = '..' if self.ins is None else '%02d' % self.ins
        f = '...' if self.fx is None else self.fx
        return '%s %s %s' % (n, i, f)


class Tune:
    def __init__(self, number, slug, name, speed, slow, r16, bar16, description, credit_note):
        self.number, self.slug, self.name = number, slug, name
        self.speed, self.slow, self.r16, self.bar16 = speed, slow, r16, bar16
        self.description = description
        self.credit_note = credit_note
        self.rows = []  # global rows: list of 9 cells
        self.ins = {}
        self.bars_per_pattern = max(1, 64 // (bar16 * r16))
        self.order_tail = None  # position to jump back to at the end

    def instrument(self, patch):
        if patch not in self.ins:
            self.ins[patch] = len(self.ins) + 1
        return self.ins[patch]

    def ensure(self, n):
        while len(self.rows) < n:
            self.rows.append([None] * 9)

    def put(self, row, ch, cell):
        self.ensure(row + 1)
        self.rows[row][ch] = cell

    def section(self, melody, chords, style, start_bar=None, lead='lead', bass='bass', pad='pad',
                echo=True, drums=True, arp=False, harmony=None, pad_fade=True, hats=2):
        """Lays a melody with its chords from the current end (whole bars)."""
        base = len(self.rows) if start_bar is None else start_bar * self.bar16 * self.r16
        # Start on a bar line.
        bar_rows = self.bar16 * self.r16
        base = (base + bar_rows - 1) // bar_rows * bar_rows
        t = base
        li = self.instrument(lead)
        ei = self.instrument('echo') if echo else None
        prev = None
        for m, d, mark in melody:
            rows = d * self.r16
            if m is not None:
                if mark == '^' and prev is not None:
                    self.put(t, 0, Cell(m, None, '310'))
                else:
                    fx = '102' if mark == '/' else None
                    self.put(t, 0, Cell(m, li, fx))
                    if rows > 2:
                        self.put(t + rows - 1, 0, Cell('off'))
                if echo:
                    delay = 3 * self.r16
                    self.put(t + delay, 1, Cell(m, ei, 'C18'))
                elif harmony is not None:
                    h = harmony_note(m, harmony)
                    self.put(t, 1, Cell(h, self.instrument(harmony[2]), None))
                prev = m
            t += rows
        end = t
        nbars = (end - base + bar_rows - 1) // bar_rows
        self.ensure(base + nbars * bar_rows)
        bars = chords.split('|')
        bi = self.instrument(bass)
        pi = self.instrument(pad)
        ki, si, hi = self.instrument('kick'), self.instrument('snare'), self.instrument('hihat')
        for b in range(nbars):
            names = bars[b % len(bars)].split()
            bar0 = base + b * bar_rows
            part = bar_rows // len(names)
            for k, cname in enumerate(names):
                root, shape = chord(cname)
                c0 = bar0 + k * part
                # Chord channels 3..5.
                if arp:
                    tones = [48 + root + s for s in shape[:3]]
                    step = self.r16 if arp == 3 else 2 * self.r16
                    for j, r in enumerate(range(c0, c0 + part, step)):
                        self.put(r, 3 + j % 3, Cell(tones[j % 3] + (12 if j % 6 >= 3 else 0), pi, None))
                else:
                    for j, s in enumerate(shape[:3]):
                        self.put(c0, 3 + j, Cell(48 + root + s, pi, None))
                        if pad_fade:
                            for r in range(c0 + 1, min(c0 + part, c0 + 4)):
                                self.put(r, 3 + j, Cell(None, None, 'A02'))
                # Bass, channel 2.
                bass_line(self, style, c0, part, root, shape, bi)
            if drums:
                drum_bar(self, style, bar0, bar_rows, ki, si, hi, hats)
        return nbars

    def write(self, path):
        bar_rows = self.bar16 * self.r16
        prows = self.bars_per_pattern * bar_rows
        patterns, order = [], []
        for p0 in range(0, len(self.rows), prows):
            rows = self.rows[p0:p0 + prows]
            while len(rows) < prows:
                rows.append([None] * 9)
            rows = [list(r) for r in rows]
            if prows < 64:
                last = rows[-1]
                if last[8] is None:
                    last[8] = Cell(None, None, 'D00')
                else:
                    # Channel 8 busy: put the jump on the first free channel.
                    for c in range(9):
                        if last[c] is None:
                            last[c] = Cell(None, None, 'D00')
                            break
            key = '\n'.join('|'.join(c.text() if c else '' for c in r) for r in rows)
            keys = [k for k, _ in patterns]
            if key in keys:
                order.append(keys.index(key))
            else:
                patterns.append((key, rows))
                order.append(len(patterns) - 1)
        assert len(patterns) <= 32, (self.slug, len(patterns))
        with open(path, 'w') as f:
            f.write('; %s\n' % self.credit_note)
            f.write('; Written by data/tunes/compose.py.\n')
            f.write('name: %s\n' % self.name)
            for d in self.description:
                f.write('description: %s\n' % d)
            f.write('speed: %d\n' % self.speed)
            f.write('slow: %s\n\n' % ('yes' if self.slow else 'no'))
            for patch, n in sorted(self.ins.items(), key=lambda x: x[1]):
                f.write('instrument %d %s: %s\n' % (n, patch, PATCHES[patch]))
            tail = ''
            if self.order_tail is not None:
                tail = ' >%d' % self.order_tail
            f.write('\norder: %s%s\n' % (' '.join(str(o) for o in order), tail))
            for n, (_, rows) in enumerate(patterns):
                f.write('\npattern %d\n' % n)
                for i, r in enumerate(rows):
                    cells = [c.text() if c else '... .. ...' for c in r]
                    while len(cells) > 1 and cells[-1] == '... .. ...':
                        cells.pop()
                    f.write('%02d | %s\n' % (i, ' | '.join(cells)))
                f.write('end\n')


def harmony_note(m, harmony):
    return m - harmony[1]


def bass_line(t, style, c0, part, root, shape, bi):
    r16 = t.r16
    low = 36 + root  # octave 3 root
    if low > 43:
        low -= 12
    if style in ('rock', 'march'):
        step = 2 * r16
        for j, r in enumerate(range(c0, c0 + part, step)):
            t.put(r, 2, Cell(low + (12 if j % 2 else 0), bi, None))
    elif style == 'waltz':
        t.put(c0, 2, Cell(low, bi, None))
        if part > 4 * r16:
            t.put(c0 + 4 * r16, 2, Cell(low + shape[2], bi, None))
            t.put(c0 + 8 * r16, 2, Cell(low + 12, bi, None))
    elif style == 'walk':
        step = 4 * r16
        seq = [0, shape[1], shape[2], 12]
        for j, r in enumerate(range(c0, c0 + part, step)):
            t.put(r, 2, Cell(low + seq[j % 4], bi, None))
    elif style == 'slow':
        t.put(c0, 2, Cell(low, bi, None))
        if part >= 8 * r16:
            t.put(c0 + part // 2, 2, Cell(low + shape[2], bi, None))
    elif style == 'gallop':
        step = 2 * r16
        for j, r in enumerate(range(c0, c0 + part, step)):
            t.put(r, 2, Cell(low + (shape[2] if j % 2 else 0), bi, None))


def drum_bar(t, style, bar0, bar_rows, ki, si, hi, hats):
    r16 = t.r16
    beat = 4 * r16
    if style == 'waltz':
        t.put(bar0, 6, Cell(midi('C3'), ki, '208'))
        for b in (1, 2):
            t.put(bar0 + b * beat, 7, Cell(midi('C5'), si, 'C20'))
        for r in range(bar0, bar0 + bar_rows, 2 * r16):
            t.put(r, 8, Cell(midi('C7'), hi, 'C24' if (r - bar0) % beat else None))
        return
    beats = bar_rows // beat
    for b in range(beats):
        r = bar0 + b * beat
        if style == 'slow':
            if b % 2 == 0:
                t.put(r, 6, Cell(midi('C3'), ki, '208'))
            else:
                t.put(r, 7, Cell(midi('C5'), si, 'C28'))
        elif style in ('rock', 'walk', 'march', 'gallop'):
            if b % 2 == 0:
                t.put(r, 6, Cell(midi('C3'), ki, '208'))
                if style == 'rock' and b == beats - 2:
                    t.put(r + 3 * r16 - r16 if r16 > 1 else r + 3, 6, Cell(midi('C3'), ki, '208'))
            else:
                t.put(r, 7, Cell(midi('C5'), si, None))
    step = {1: beat, 2: 2 * r16, 4: r16, 8: 1}[hats]
    for r in range(bar0, bar0 + bar_rows, step):
        accent = (r - bar0) % beat == 0
        t.put(r, 8, Cell(midi('C7'), hi, None if accent else 'C20'))


def build():
    tunes = []

    # 0 Drunken Sailor (traditional), speed 3.
    t = Tune(0, 'sailor', 'Drunken Sailor - Trad.', 3, False, 2, 16,
             ['What shall we do with the drunken sailor?', 'Traditional sea shanty, arranged for FM.'],
             'Drunken Sailor, a traditional sea shanty; our arrangement.')
    verse = ('A4:4 A4:2 A4:2 A4:4 A4:2 A4:2 A4:4 D4:4 F4:4 A4:4 | '
             'G4:4 G4:2 G4:2 G4:4 G4:2 G4:2 G4:4 C4:4 E4:4 G4:4 | '
             'A4:4 A4:2 A4:2 A4:4 A4:2 A4:2 A4:4 B4:4 C5:4 D5:4 | '
             'C5:4 A4:4 G4:4 E4:4 D4:8 D4:8')
    chorus = ('/A4:8 A4:4 A4:4 D4:4 F4:4 A4:4 r:4 | /G4:8 G4:4 G4:4 C4:4 E4:4 G4:4 r:4 | '
              'A4:8 A4:4 A4:4 A4:4 B4:4 C5:4 D5:4 | C5:4 A4:4 G4:4 E4:4 D4:8 D4:8')
    ch = 'Dm | Dm | C | C | Dm | Dm | C | Dm'
    t.section(parse_melody('r:16'), 'Dm', 'rock', echo=False)
    t.section(parse_melody(verse, 12), ch, 'rock')
    t.section(parse_melody(chorus, 12), ch, 'rock', hats=4)
    t.section(parse_melody(verse, 12), ch, 'rock', arp=1)
    t.section(parse_melody(chorus, 12), ch, 'rock', arp=1, hats=4)
    t.section(parse_melody(verse, 0), ch, 'rock', lead='bell', arp=1, hats=4)
    t.section(parse_melody(chorus, 24), ch, 'rock', lead='flute', arp=1, hats=4)
    t.order_tail = 1
    tunes.append(t)

    # 1 Ode to Joy (Beethoven), slow timer at speed 2.
    t = Tune(1, 'ode', 'Ode to Joy - Beethoven', 2, True, 1, 16,
             ['Ode to Joy', 'From the ninth symphony of Ludwig van Beethoven (1824).'],
             'Ode to Joy, from Symphony No. 9 by Ludwig van Beethoven (1770-1827); our arrangement.')
    a = 'F#4:4 F#4:4 G4:4 A4:4 A4:4 G4:4 F#4:4 E4:4 D4:4 D4:4 E4:4 F#4:4 '
    ode = (a + 'F#4:6 E4:2 E4:8 ' + a + 'E4:6 D4:2 D4:8 '
           'E4:4 E4:4 F#4:4 D4:4 E4:4 F#4:2 G4:2 F#4:4 D4:4 E4:4 F#4:2 G4:2 F#4:4 E4:4 D4:4 E4:4 A3:8 '
           + a + 'E4:6 D4:2 D4:8')
    ch = 'D | A | D | A | D | A | D | A D | A D | A D | A D | E A | D | A | D | A D'
    t.section(parse_melody(ode, 12), ch, 'slow', lead='flute')
    t.section(parse_melody(ode, 12), ch, 'march', lead='lead', arp=1)
    tunes.append(t)

    # 2 Greensleeves (traditional), speed 3, 3/4.
    t = Tune(2, 'greensleeves', 'Greensleeves - Trad.', 3, False, 2, 12,
             ['Greensleeves', 'English folk tune of the sixteenth century.'],
             'Greensleeves, a traditional English tune; our arrangement.')
    verse = ('r:8 A4:4 | C5:8 D5:4 | E5:6 F5:2 E5:4 | D5:8 B4:4 | G4:6 A4:2 B4:4 | C5:8 A4:4 | '
             'A4:6 G#4:2 A4:4 | B4:8 G#4:4 | E4:8 A4:4 | C5:8 D5:4 | E5:6 F5:2 E5:4 | D5:8 B4:4 | '
             'G4:6 A4:2 B4:4 | C5:6 B4:2 A4:4 | G#4:6 F#4:2 G#4:4 | A4:12 | A4:8 r:4')
    chorus = ('G5:12 | G5:6 F#5:2 E5:4 | D5:8 B4:4 | G4:6 A4:2 B4:4 | C5:8 A4:4 | A4:6 ^G#4:2 A4:4 | '
              'B4:8 G#4:4 | E4:12 | G5:12 | G5:6 F#5:2 E5:4 | D5:8 B4:4 | G4:6 A4:2 B4:4 | C5:6 B4:2 A4:4 | '
              'G#4:6 F#4:2 G#4:4 | A4:12 | A4:12')
    vch = 'Am | Am | C | G | Em | Am | Am | E | E | Am | C | G | Em | Am E | E | Am | Am'
    cch = 'C | C | G | Em | Am | Am | E | E | C | C | G | Em | Am E | E | Am | Am'
    t.section(parse_melody(verse), vch, 'waltz', lead='flute')
    t.section(parse_melody(chorus), cch, 'waltz', lead='flute')
    t.section(parse_melody(verse), vch, 'waltz', lead='lead', arp=1)
    t.section(parse_melody(chorus), cch, 'waltz', lead='lead', arp=1)
    tunes.append(t)

    # 3 Can-Can (Offenbach), speed 4, 2/4.
    t = Tune(3, 'cancan', 'Can-Can - Offenbach', 4, False, 1, 8,
             ['Galop infernal', 'From Orpheus in the Underworld by Jacques Offenbach (1858).'],
             'Galop infernal (Can-Can) from Orphee aux enfers by Jacques Offenbach (1819-1880); our arrangement.')
    p1 = ('C5:8 D5:2 F5:2 E5:2 D5:2 | G5:4 G5:4 G5:2 A5:2 E5:2 F5:2 | D5:4 D5:4 D5:2 F5:2 E5:2 D5:2 | '
          'C5:2 /C6:2 B5:2 A5:2 G5:2 F5:2 E5:2 D5:2 | ')
    p2 = ('C5:8 D5:2 F5:2 E5:2 D5:2 | G5:4 G5:4 G5:2 A5:2 E5:2 F5:2 | D5:4 D5:2 F5:2 E5:2 D5:2 C5:2 G5:2 | '
          'D5:2 E5:2 C5:4 r:8 | ')
    ch = 'C | C | G | C | G | G | C | G | C | C | G | C | G | C | G C | C'
    t.section(parse_melody(p1 + p2, -12), ch, 'gallop')
    t.section(parse_melody(p1 + p2), ch, 'gallop', arp=1)
    t.section(parse_melody(p1 + p2, -12), ch, 'gallop', lead='bell')
    tunes.append(t)

    # 4 Canon in D (Pachelbel), slow timer at speed 2.
    t = Tune(4, 'canon', 'Canon in D - Pachelbel', 2, True, 2, 16,
             ['Canon in D', 'Johann Pachelbel, around 1700.'],
             'Canon in D by Johann Pachelbel (1653-1706); our arrangement.')
    ch = 'D A | Bm F#m | G D | G A'
    v1 = 'F#5:8 E5:8 D5:8 C#5:8 B4:8 A4:8 B4:8 C#5:8'
    v2 = 'D5:8 C#5:8 B4:8 A4:8 G4:8 F#4:8 G4:8 E4:8'
    v3 = ('D4:4 F#4:4 A4:4 G4:4 F#4:4 D4:4 F#4:4 E4:4 D4:4 B3:4 D4:4 A4:4 G4:4 B4:4 A4:4 G4:4')
    v4 = ('F#4:2 D4:2 E4:2 F#4:2 G4:2 A4:2 B4:2 C#5:2 | D5:4 F#5:4 A5:4 G5:4 | F#5:4 D5:4 F#5:4 E5:4 | '
          'D5:4 B4:4 D5:4 A5:4 | G5:4 B5:4 A5:4 G5:4 | F#5:4 E5:4 D5:4 C#5:4 | B4:4 A4:4 G4:4 F#4:4 | E4:16')
    t.section(parse_melody('r:64'), ch, 'slow', echo=False, drums=False, pad='string')
    t.section(parse_melody(v1), ch, 'slow', lead='string', drums=False, pad='string')
    t.section(parse_melody(v2), ch, 'slow', lead='flute', pad='string', drums=False)
    t.section(parse_melody(v3), ch, 'slow', lead='flute', pad='string', arp=2)
    t.section(parse_melody(v4), ch, 'slow', lead='bell', pad='string', arp=2)
    t.order_tail = 1
    tunes.append(t)

    # 5 In the Hall of the Mountain King (Grieg), slow timer at speed 2, no
    # description; speeds up towards the end.
    t = Tune(5, 'mountain', 'Mountain King - Grieg', 2, True, 1, 16, [],
             'In the Hall of the Mountain King from Peer Gynt by Edvard Grieg (1843-1907); our arrangement.')
    theme = ('B3:2 C#4:2 D4:2 E4:2 F#4:2 D4:2 F#4:4 | F4:2 C#4:2 F4:4 E4:2 C4:2 E4:4 | '
             'B3:2 C#4:2 D4:2 E4:2 F#4:2 D4:2 F#4:2 B4:2 | A4:2 F#4:2 D4:2 F#4:2 /A4:8 | ')
    ch = 'Bm | F#7 | Bm | F#7 Bm'
    t.section(parse_melody(theme * 2), ch, 'march', lead='harpsi', echo=False, pad_fade=False)
    # Every pass starts at the tune's own speed.
    t.put(0, 1, Cell(None, None, 'F02'))
    t.section(parse_melody(theme * 2), ch, 'march', lead='piano', hats=4)
    t.section(parse_melody(theme * 2, 12), ch, 'march', lead='lead', hats=4)
    # Faster and faster: the last pass at one tick a row.
    fast = len(t.rows)
    t.section(parse_melody(theme * 2, 12), ch, 'march', lead='lead', arp=1, hats=4, echo=False)
    t.put(fast, 1, Cell(None, None, 'F01'))
    tunes.append(t)

    # 6 Fur Elise (Beethoven), speed 6, 3/8.
    t = Tune(6, 'elise', 'Fur Elise - Beethoven', 6, False, 1, 6,
             ['Fur Elise', 'Bagatelle in A minor by Ludwig van Beethoven (1810).'],
             'Fur Elise, Bagatelle WoO 59 by Ludwig van Beethoven (1770-1827); our arrangement.')
    a = ('E5:1 D#5:1 | E5:1 D#5:1 E5:1 B4:1 D5:1 C5:1 | A4:2 r:1 C4:1 E4:1 A4:1 | B4:2 r:1 E4:1 G#4:1 B4:1 | '
         'C5:2 r:1 E4:1 E5:1 D#5:1 | E5:1 D#5:1 E5:1 B4:1 D5:1 C5:1 | A4:2 r:1 C4:1 E4:1 A4:1 | '
         'B4:2 r:1 E4:1 C5:1 B4:1 | A4:4 ')
    b = ('B4:1 C5:1 D5:1 | E5:3 G4:1 F5:1 E5:1 | D5:3 F4:1 E5:1 D5:1 | C5:3 E4:1 D5:1 C5:1 | B4:2 r:4')
    # Starts on the upbeat: the phrase begins with its pickup, which falls in
    # the last two sixteenths of the bar before.
    body = a[:a.rindex('A4:4')]
    mel = 'r:4 ' + body + 'A4:4 ' + body + 'A4:2 r:1 ' + b
    ch = 'Am | Am | E | Am | E | Am | E | Am | Am | Am | E | Am | E | Am | E | Am | C | G | Am | E'
    t.section(parse_melody(mel), 'Am | ' + ch, 'slow', lead='piano', echo=False, drums=False, pad='string')
    t.section(parse_melody(mel), 'Am | ' + ch, 'slow', lead='piano', pad='string', drums=False, arp=1)
    t.section(parse_melody(mel, 12), 'Am | ' + ch, 'slow', lead='bell', pad='string', arp=1)
    tunes.append(t)

    # 7 Frere Jacques (traditional), speed 6: a round in three voices.
    t = Tune(7, 'jacques', 'Frere Jacques - Trad.', 6, False, 1, 16,
             ['Frere Jacques', 'French nursery round, sung in three voices here.'],
             'Frere Jacques, a traditional French round; our arrangement.')
    fj = ('C4:4 D4:4 E4:4 C4:4 C4:4 D4:4 E4:4 C4:4 E4:4 F4:4 G4:8 E4:4 F4:4 G4:8 '
          'G4:2 A4:2 G4:2 F4:2 E4:4 C4:4 G4:2 A4:2 G4:2 F4:2 E4:4 C4:4 C4:4 G3:4 C4:8 C4:4 G3:4 C4:8 ')
    ch = 'C | C | C G | C G | C G | C G | C G | C G'
    base = len(t.rows)
    t.section(parse_melody(fj * 2, 12), ch, 'walk', lead='bell', echo=False)
    # The second and third voices come in two and four bars later.
    voice = parse_melody(fj, 12)
    for k, (ins, chn, start) in enumerate((('flute', 1, 32), ('piano', 7, 64))):
        r = base + start
        n = t.instrument(ins)
        for m, d, _ in voice:
            if m is not None:
                t.put(r, chn, Cell(m - 12 * k, n, None))
            r += d
    t.section(parse_melody(fj, 24), ch, 'walk', lead='bell', echo=True, arp=1)
    t.order_tail = 0
    tunes.append(t)

    # 8 Minuet in G (Petzold), slow timer at speed 2, 3/4.
    t = Tune(8, 'minuet', 'Minuet in G - Petzold', 2, True, 1, 12,
             ['Minuet in G', 'Christian Petzold, from the notebook for Anna Magdalena Bach.'],
             'Minuet in G major by Christian Petzold (1677-1733); our arrangement.')
    m1 = ('D5:4 G4:2 A4:2 B4:2 C5:2 | D5:4 G4:4 G4:4 | E5:4 C5:2 D5:2 E5:2 F#5:2 | G5:4 G4:4 G4:4 | '
          'C5:4 D5:2 C5:2 B4:2 A4:2 | B4:4 C5:2 B4:2 A4:2 G4:2 | F#4:4 G4:2 A4:2 B4:2 G4:2 | B4:4 A4:8 | ')
    m2 = ('D5:4 G4:2 A4:2 B4:2 C5:2 | D5:4 G4:4 G4:4 | E5:4 C5:2 D5:2 E5:2 F#5:2 | G5:4 G4:4 G4:4 | '
          'C5:4 D5:2 C5:2 B4:2 A4:2 | B4:4 C5:2 B4:2 A4:2 G4:2 | A4:4 B4:2 A4:2 G4:2 F#4:2 | G4:12')
    ch = 'G | G | C | G | C | G | D | D | G | G | C | G | C | G | D | G'
    t.section(parse_melody(m1 + m2), ch, 'waltz', lead='harpsi', echo=False, pad='harpsi', pad_fade=False)
    t.section(parse_melody(m1 + m2), ch, 'waltz', lead='flute', pad='string')
    tunes.append(t)

    # 9 Scarborough Fair (traditional), speed 4, 3/4.
    t = Tune(9, 'scarborough', 'Scarborough Fair - Trad.', 4, False, 2, 12,
             ['Scarborough Fair', 'English ballad in the Dorian mode.'],
             'Scarborough Fair, a traditional English ballad; our arrangement.')
    sf = ('D4:8 D4:4 | A4:8 A4:4 | E4:6 F4:2 E4:4 | D4:12 | r:4 A4:4 C5:4 | D5:8 C5:4 | A4:4 B4:4 G4:4 | '
          'A4:12 | r:8 D5:4 | D5:8 D5:4 | C5:8 A4:4 | A4:4 ^G4:4 F4:4 | E4:4 C4:8 | D4:8 A4:4 | G4:8 F4:4 | '
          'E4:4 D4:4 C4:4 | D4:12 | r:12')
    ch = 'Dm | Dm | C | Dm | Dm | F | G | Am | Dm | F | C | Dm | C | Dm | C | C | Dm | Dm'
    t.section(parse_melody(sf), ch, 'waltz', lead='flute', pad='string', drums=False)
    t.section(parse_melody(sf), ch, 'waltz', lead='flute', pad='string')
    t.order_tail = 1
    tunes.append(t)

    # 10 Morning Mood (Grieg), speed 4, 6/8.
    t = Tune(10, 'morning', 'Morning Mood - Grieg', 4, False, 2, 12,
             ['Morning Mood', 'From Peer Gynt by Edvard Grieg (1875).'],
             'Morning Mood from Peer Gynt by Edvard Grieg (1843-1907); our arrangement.')
    mm = ('G5:2 E5:2 D5:2 C5:2 D5:2 E5:2 | G5:2 E5:2 D5:2 C5:2 D5:2 E5:2 | D5:2 E5:2 G5:2 E5:2 G5:2 A5:2 | '
          'E5:2 A5:2 G5:2 E5:2 D5:2 ^C5:2 | ')
    ch = 'C | C | C | F C | C | C | Am | G'
    t.section(parse_melody(mm * 2, -12), ch, 'slow', lead='flute', drums=False, pad='string')
    t.section(parse_melody(mm * 2, -8), 'E | E | E | A E | E | E | C#m | B', 'slow', lead='flute',
              pad='string')
    t.section(parse_melody(mm * 2, -12), ch, 'slow', lead='bell', pad='string', arp=1)
    tunes.append(t)

    # 11 Ah vous dirai-je (traditional), speed 3: theme and variations.
    t = Tune(11, 'dirai', 'Ah vous dirai-je - Trad.', 3, False, 2, 16,
             ['Ah! vous dirai-je, maman', 'French folk tune with variations.'],
             'Ah! vous dirai-je, maman, a traditional French tune; our arrangement and variations.')
    theme = ('C4:4 C4:4 G4:4 G4:4 A4:4 A4:4 G4:8 F4:4 F4:4 E4:4 E4:4 D4:4 D4:4 C4:8 '
             'G4:4 G4:4 F4:4 F4:4 E4:4 E4:4 D4:8 G4:4 G4:4 F4:4 F4:4 E4:4 E4:4 D4:8 '
             'C4:4 C4:4 G4:4 G4:4 A4:4 A4:4 G4:8 F4:4 F4:4 E4:4 E4:4 D4:4 D4:4 C4:8')
    ch = 'C | F C | F C | G C | C G | C G | C G | C G | C | F C | F C | G C'
    var1 = []
    for m, d, _ in parse_melody(theme, 12):
        # Sixteenths around each note of the theme.
        for k in range(d):
            var1.append((m + (0, 2, 0, -1)[k % 4] if m is not None else None, 1, ''))
    t.section(parse_melody(theme, 12), ch, 'walk', lead='piano', echo=False)
    t.section(var1, ch, 'walk', lead='harpsi', echo=False, hats=4)
    t.section(parse_melody(theme, 12), ch, 'rock', lead='lead', arp=3, hats=8)
    t.section(var1, ch, 'rock', lead='bell', arp=3, hats=8)
    var2 = []
    for m, d, _ in parse_melody(theme, 12):
        # Broken thirds and sixths against the theme.
        for k in range(d):
            var2.append((m + (0, 4, 7, 4)[k % 4] if m is not None else None, 1, ''))
    t.section(var2, ch, 'rock', lead='flute', arp=3, hats=8)
    t.section(var2, ch, 'walk', lead='harpsi', arp=3, hats=8)
    t.section(parse_melody(theme, 24), ch, 'rock', lead='bell', arp=3, hats=8)
    t.order_tail = 0
    tunes.append(t)

    # 12 Amazing Grace (traditional), slow timer at speed 2, 3/4.
    t = Tune(12, 'grace', 'Amazing Grace - Trad.', 2, True, 2, 12,
             ['Amazing Grace', 'The American hymn tune New Britain.'],
             'Amazing Grace, the traditional hymn tune New Britain; our arrangement.')
    ag = ('r:8 G4:4 | C5:8 E5:2 C5:2 | E5:8 D5:4 | C5:8 A4:4 | G4:8 G4:4 | C5:8 E5:2 C5:2 | E5:8 D5:4 | '
          'G5:12 | r:8 E5:4 | G5:6 E5:2 G5:2 E5:2 | C5:8 G4:4 | A4:6 C5:2 C5:2 A4:2 | G4:8 G4:4 | '
          'C5:8 E5:2 C5:2 | E5:8 D5:4 | C5:12 | r:12')
    ch = 'C | C | C G | F | C | C | C | G | G | C | C | F | C | C | G | C | C'
    t.section(parse_melody(ag, -12), ch, 'waltz', lead='string', pad='pad', drums=False)
    t.section(parse_melody(ag, -12), ch, 'waltz', lead='flute', pad='string')
    t.order_tail = 1
    tunes.append(t)
    return tunes


def main():
    out = os.path.dirname(os.path.abspath(__file__))
    for t in build():
        t.write(os.path.join(out, '%02d-%s.tune' % (t.number, t.slug)))


if __name__ == '__main__':
    sys.exit(main())
