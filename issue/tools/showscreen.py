#!/usr/bin/env python3
"""Reads .ANS screens back and prints them as text (0FFh stops shown as ¤),
or renders them to PNG with a console font, to check them by eye.

Usage: showscreen.py FILE.ans...        (text)
       showscreen.py --png DIR FILE.ans...  (one PNG per screen)"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ansi import from_ansi, to_png, to_text  # noqa: E402

args = sys.argv[1:]
png = None
if args and args[0] == '--png':
    png, args = args[1], args[2:]
for path in args:
    g = from_ansi(open(path, 'rb').read())
    if png:
        os.makedirs(png, exist_ok=True)
        to_png(g, os.path.join(png, os.path.basename(path)[:-4] + '.png'))
    else:
        print(f"== {path}: {g.rows} rows")
        print(to_text(g))
