#!/usr/bin/env python3
"""Composes the menu screens and the credits screen of issue 25 and writes
them as ANSI art into issue/screens/. The .ans files are the sources the
issue is built from; this program is how they were drawn.

Usage: mkscreens.py [OUTDIR]"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ansi import Grid, STOP, to_ansi  # noqa: E402

DATE = '19960301'
AUTHOR = 'Ochre'
GROUP = 'Tallow Crew'

# Big letters, 8 pixels wide and 10 high, drawn two pixel rows to a text row
# with half blocks.
BIG = {
    'Z': ['########', '########', '.....###', '....###.', '...###..',
          '..###...', '.###....', '###.....', '########', '########'],
    'T': ['########', '########', '...##...', '...##...', '...##...',
          '...##...', '...##...', '...##...', '...##...', '...##...'],
    'G': ['.######.', '########', '###.....', '##......', '##..####',
          '##..####', '##....##', '###..###', '########', '.######.'],
    '2': ['.######.', '########', '##....##', '.....###', '...####.',
          '.####...', '###.....', '##......', '########', '########'],
    '5': ['########', '########', '##......', '#######.', '########',
          '......##', '......##', '##...###', '########', '.######.'],
}


def big_text(g, row, col, text, colours, gap=2):
    """Draws text in big letters from (row, col); colours gives one
    attribute per text row (five rows)."""
    for ch in text:
        bitmap = BIG[ch]
        for tr in range(5):
            top, bottom = bitmap[2 * tr], bitmap[2 * tr + 1]
            cells = ''
            for x in range(8):
                t, b = top[x] == '#', bottom[x] == '#'
                cells += '█' if t and b else '▀' if t else '▄' if b else ' '
            for x, c in enumerate(cells):
                if c != ' ':
                    g.put(row + tr, col + x, c, colours[tr])
        col += 8 + gap
    return col


def candle(g, row, col):
    """A candle three cells wide and five rows high."""
    g.put(row, col + 1, '▄', 0x0E)
    g.put(row + 1, col, '▐', 0x0C)
    g.put(row + 1, col + 1, '█', 0x0E)
    g.put(row + 1, col + 2, '▌', 0x0C)
    g.put(row + 2, col, '▄█▄', 0x0F)
    g.put(row + 3, col, '███', 0x07)
    g.put(row + 4, col, '███', 0x08)


def logo(g, row):
    """The magazine's logo: ZTG and 25 in big letters between two candles."""
    start = 8
    candle(g, row, start)
    warm = [0x0E, 0x0E, 0x06, 0x06, 0x04]
    hot = [0x0F, 0x0C, 0x0C, 0x04, 0x04]
    big_text(g, row, start + 7, 'ZTG', warm)
    big_text(g, row, start + 40, '25', hot)
    candle(g, row, start + 62)


def spaced(text):
    return ' '.join(text)


def left_entry(g, row, x, width, key, text, key_attr=0x0E, text_attr=0x07,
               tail='', tail_attr=0x08):
    """A left entry: key at x, a dash, the text from x + 4, then the 0FFh
    stop and a dim tail (dots or a note) up to the entry's width."""
    room = width - 4
    if len(text) + 1 + len(tail) > room:
        raise ValueError(f"entry {text!r} does not fit in {room} cells")
    g.put(row, x, key, key_attr)
    g.put(row, x + 2, '─', 0x08)
    g.put(row, x + 4, text, text_attr)
    g.put(row, x + 4 + len(text), bytes([STOP]), text_attr)
    if tail:
        g.put(row, x + 4 + len(text) + 1, tail, tail_attr)


def right_entry(g, row, x, width, key, text, key_attr=0x0E, text_attr=0x07):
    if len(text) > width - 4:
        raise ValueError(f"entry {text!r} does not fit in {width - 4} cells")
    g.put(row, x, key, key_attr)
    g.put(row, x + 2, '─', 0x08)
    g.put(row, x + 4, text, text_attr)


def free_row(g, row, x, width):
    """A row kept free for an entry of a later issue, drawn as dim dots."""
    g.put(row, x, '·', 0x08)
    g.put(row, x + 4, '·' * (width - 4), 0x08)


def dots(text, width):
    return '·' * (width - 4 - len(text) - 1)


# --- the main menu --------------------------------------------------------

MAIN_LEFT = ['Editorial', 'News', 'Features', "Coder's Corner", 'Reviews',
             'Letters', 'Charts', "Readers' Corner", 'Fun and Games']
MAIN_RIGHT = ['Search the issue', 'The Scene Diary', "Tallowfest '96 report",
              'Where to find us', 'Scene words', 'The Notice Board',
              'Write for the Gazette', 'Next issue', 'Leave the Gazette']


def main_menu():
    g = Grid(24)
    logo(g, 2)
    g.centre(8, spaced('ZYMARA') + '   ' + spaced('TALLOW') + '   ' + spaced('GAZETTE'), 0x0F)
    g.centre(9, 'issue 25  ·  March 1996  ·  the magazine of the Zymara scene', 0x06)
    g.box(10, 2, 21, 79, 0x06)
    g.put(10, 45, '┬', 0x06)
    g.put(21, 45, '┴', 0x06)
    for r in range(11, 21):
        g.put(r, 45, '│', 0x06)
    g.put(10, 5, '┤ sections ├', 0x06)
    g.attrs(10, 7, 8, 0x0B)
    g.put(10, 50, '┤ in this issue ├', 0x06)
    g.attrs(10, 52, 13, 0x0B)
    for i, text in enumerate(MAIN_LEFT):
        left_entry(g, 12 + i, 7, 30, str(i + 1), text, tail=' ' + dots(text, 30)[1:])
    for i, text in enumerate(MAIN_RIGHT):
        right_entry(g, 12 + i, 52, 26, chr(ord('A') + i), text)
    g.centre(23, 'digits and letters choose  ·  Enter opens  ·  Esc leaves  ·  F1 options', 0x08)
    return g


# --- the sub-menus --------------------------------------------------------

SUB_LEFT_X, SUB_LEFT_W, SUB_RIGHT_X, SUB_RIGHT_W, SUB_FIRST = 6, 38, 50, 26, 9


def banner(g, title, subtitle, colour):
    g.fill(2, 3, 76, '▄', colour)
    g.put(3, 3, '█', colour)
    g.put(3, 78, '█', colour)
    t = spaced(title.upper())
    g.centre(3, '▓▒░   ' + t + '   ░▒▓', colour)
    g.centre(3, t, 0x0F)
    g.fill(4, 3, 76, '▀', colour)
    g.centre(5, subtitle, 0x07)
    g.centre(6, 'Zymara Tallow Gazette  ·  issue 25', 0x08)


def sub_menu(title, subtitle, colour, left, free=(), back_label='Back to main menu'):
    """A two-column sub-menu: entries on the left (text and a dim note after
    the 0FFh stop), rows kept free under them, the back entry on the right."""
    g = Grid(22)
    banner(g, title, subtitle, colour)
    g.box(8, 3, 19, 78, colour)
    g.put(8, 47, '┬', colour)
    g.put(19, 47, '┴', colour)
    for r in range(9, 19):
        g.put(r, 47, '│', colour)
    row = SUB_FIRST
    for i, (text, note) in enumerate(left):
        left_entry(g, row, SUB_LEFT_X, SUB_LEFT_W, str(i + 1), text, tail=' ' + note if note else '')
        row += 1
    for label in free:
        free_row(g, row, SUB_LEFT_X, SUB_LEFT_W)
        g.put(row, SUB_LEFT_X + SUB_LEFT_W - len(label), label, 0x08)
        row += 1
    right_entry(g, SUB_FIRST, SUB_RIGHT_X, SUB_RIGHT_W, 'A', back_label)
    g.centre(21, 'Enter opens  ·  A or Esc returns to the main menu  ·  F1 options', 0x08)
    return g


TUTORIALS = [
    ('Fading Without Tears', 'palette fades through the DAC, 3C8h/3C9h'),
    ('Silk-Smooth Scrolling', 'CRT controller start address and row scan'),
    ('Inside a GIF', 'LZW decoding: code sizes, clear and end'),
    ('Two Operators', 'FM synthesis: modulator, carrier, feedback'),
    ('Eight Voices', 'mixing digitised sound, clip and volume'),
    ('Back to main menu', 'return to the main menu'),
]
TUT_LEFT_X, TUT_LEFT_W, TUT_RIGHT_X, TUT_RIGHT_W, TUT_FIRST = 5, 28, 35, 43, 9


def tutorials_menu():
    """The one-column menu: the description on the right of each entry
    lights up with it."""
    g = Grid(22)
    banner(g, "Coder's Corner", 'five lessons in the techniques this magazine is made of', 0x02)
    g.box(8, 3, 16, 78, 0x02)
    g.put(8, 33, '┬', 0x02)
    g.put(16, 33, '┴', 0x02)
    for r in range(9, 16):
        g.put(r, 33, '│', 0x02)
    for i, (text, desc) in enumerate(TUTORIALS):
        left_entry(g, TUT_FIRST + i, TUT_LEFT_X, TUT_LEFT_W, str(i + 1), text)
        if len(desc) > TUT_RIGHT_W:
            raise ValueError(f"description {desc!r} too long")
        g.put(TUT_FIRST + i, TUT_RIGHT_X, desc, 0x03)
    g.centre(18, 'the description lights up with its lesson', 0x08)
    g.centre(21, 'Enter opens  ·  6 or Esc returns to the main menu  ·  F1 options', 0x08)
    return g


SUB_MENUS = {
    'news': ('News', 'the scene week by week, rumours and the party calendar', 0x01,
             [('Scene News', 'searchable'), ('The Party Calendar', ''),
              ('The Rumour Mill', '')], ()),
    'features': ('Features', 'interviews and the long reads', 0x05,
                 [('Interview: Rivet', 'Copperlight'), ('Interview: Ochre', 'Tallow Crew'),
                  ('Four Years in Zymara', 'a history'), ('Gallery: In the Kiln', '320x200'),
                  ('Gallery: Tallow Point', '320x240'), ('Gallery: The Spiral', '640x480 VESA')], ()),
    'reviews': ('Reviews', 'demos, intros, music and tools, watched at home', 0x04,
                [('The Big Three', 'demos'), ('Small Wonders', 'intros'),
                 ('Night Ferries', 'music disk'), ('Loomtracker 2.1', 'tool')], ()),
    'letters': ('Letters', 'your questions, and our best answers', 0x03,
                [('The Mailbag', 'searchable'), ('Ask the Coder', '')], ()),
    'charts': ('Charts', "the readers' votes, now and then", 0x06,
               [('The Charts', 'issue 25'), ('The Charts Archive', 'searchable'),
                ('Vote for the Charts', 'issue 26')], ()),
    'readers': ("Readers' Corner", 'written by you', 0x02,
                [('The Last Byte', 'a story'), ("Readers' Tips", ''),
                 ('Write a Letter', 'a form'), ('Join the Crew', 'a form')], ()),
    'fun': ('Fun and Games', 'not for the text version', 0x05,
            [('The Scene Horoscope', ''), ('The Puzzle Page', ''),
             ('The Scene Quiz', 'ten questions'), ('Candleflame', 'a program of ours')],
            ('the game', 'the vault', 'a keyed page')),
}


# --- the credits ----------------------------------------------------------

CONTACT = 'ztg@tallowpoint.example'


def credits_screen():
    g = Grid(62)
    logo(g, 2)
    g.centre(8, spaced('THANK YOU FOR READING'), 0x0F)
    g.centre(9, 'Zymara Tallow Gazette  ·  issue 25  ·  March 1996', 0x06)

    g.box(11, 6, 23, 75, 0x06)
    g.put(11, 9, '┤ the crew ├', 0x06)
    g.attrs(11, 11, 8, 0x0B)
    crew = [('Editor', 'Marrow'), ('News and reports', 'Quinch'),
            ('Code', 'Dovetail, Brassfinch'), ('Sound Lab', 'Kettle'),
            ('Music', 'Fennick'), ('Logo and menus', 'Ochre'),
            ('Letters', 'Auntie Static'), ('Charts', 'Tally'),
            ('Fun page', 'Madame Interrupt'), ('Testing', 'all of us, twice')]
    for i, (role, who) in enumerate(crew):
        r = 13 + i
        g.put(r, 10, role, 0x07)
        g.put(r, 10 + len(role) + 1, '·' * (32 - len(role)), 0x08)
        g.put(r, 44, who, 0x0F)

    g.box(25, 6, 37, 75, 0x06)
    g.put(25, 9, '┤ with the help of ├', 0x06)
    g.attrs(25, 11, 16, 0x0B)
    helpers = [
        ('Rivet of Copperlight', 'for the interview and the tea'),
        ('Cormorant', 'for "The Last Byte"'),
        ('Limpet, Periwinkle, Grebe', 'for their tips'),
        ('Wrasse and Tern', 'for theirs'),
        ('Haddock and 23 volunteers', 'for Tallowfest'),
        ('Lamplighter', 'for the Tallow Point BBS'),
        ('The bakery on the corner', 'for everything'),
        ('A firefighter', 'who stayed for tea (honorary)'),
        ('Every reader who wrote', 'all 111 of you'),
    ]
    for i, (who, why) in enumerate(helpers):
        r = 27 + i
        g.put(r, 10, who, 0x0F)
        g.put(r, 40, why, 0x07)

    g.box(39, 6, 48, 75, 0x06)
    g.put(39, 9, '┤ greetings ├', 0x06)
    g.attrs(39, 11, 9, 0x0B)
    greet = ['Copperlight', 'Nullpoint', 'Pale Orbit', 'Orrery', 'Vexbyte',
             'Moth Choir', 'Saltmarsh', 'Lanternfish', 'Fathom Eight', 'Brine',
             'The Lamp Post', 'Kilnworks Daily', 'The Rust Cellar', 'Hollow Moon',
             'The Bellows', 'Quay Side', 'Ninth Circle', 'The Undercroft']
    for i, name in enumerate(greet):
        r, c = 41 + i // 3, 10 + (i % 3) * 22
        g.put(r, c, '·', 0x06)
        g.put(r, c + 2, name, 0x07)

    g.box(50, 6, 56, 75, 0x0E, double=True)
    g.put(50, 9, '╡ write to us ╞', 0x0E)
    g.attrs(50, 11, 11, 0x0F)
    g.centre(52, 'by e-mail:  ' + CONTACT, 0x0F, 7, 74)
    g.centre(53, 'on the Tallow Point BBS, in the crew area', 0x07, 7, 74)
    g.centre(54, "by post:  Zymara Tallow Gazette, 25 Chandlers' Row, Zymara", 0x07, 7, 74)

    candle(g, 57, 15)
    candle(g, 57, 63)
    g.centre(59, 'Keep the tallow burning.', 0x0E)
    g.centre(61, 'Enter or Esc leaves', 0x08)
    return g


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), '..', 'screens')
    os.makedirs(out, exist_ok=True)
    screens = {'main': (main_menu(), 'Zymara Tallow Gazette 25'),
               'tutorials': (tutorials_menu(), "Coder's Corner"),
               'credits': (credits_screen(), 'ZTG 25 credits')}
    for name, (title, sub, colour, left, free) in SUB_MENUS.items():
        screens[name] = (sub_menu(title, sub, colour, left, free), title)
    for name, (grid, title) in screens.items():
        with open(os.path.join(out, name + '.ans'), 'wb') as f:
            f.write(to_ansi(grid, title, AUTHOR, GROUP, DATE))
    print(f"wrote {len(screens)} screens to {out}")


if __name__ == '__main__':
    main()
