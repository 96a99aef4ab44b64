#!/usr/bin/env python3
"""Draws the ANSI art files the importer is compared on, written the way
the scene's editors write them: rows of 80 with no line end after them,
runs skipped with cursor-forward (also right after a full row), positioning
and save/restore, modes and attributes that set no cell, a SAUCE record. Strings hold code page 437 bytes as
U+0000..U+00FF."""
import struct

E = '\x1b['


def sauce(width, rows, ice, title):
    s = b'SAUCE00' + title.encode('cp437').ljust(35) + b'ztg crew'.ljust(20) + b'ztg'.ljust(20) + b'19931201'
    s += struct.pack('<IBBHHHHBB', 0, 1, 1, width, rows, 0, 0, 0, 1 if ice else 0)
    s += b'IBM VGA'.ljust(22, b'\0')
    assert len(s) == 128
    return b'\x1a' + s


def skyline():
    """A night town: sky shades, block houses, lit windows; TheDraw style."""
    out = E + '0m' + E + '2J' + E + '?7h'
    out += E + '0;34m' + '\xb0' * 80                       # full row, no line end
    out += E + '12C' + E + '1;33m*' + E + '30C' + E + '1;37m\xfa' + E + '20C' + E + '0;36m\xf9'
    out += '\r\n'
    for r in range(6):
        out += E + '0;34;44m' + '\xb1' * (10 + 5 * r) + E + '0m' + E + '%dC' % (8 - r) + E + '1;30;40m'
        out += '\xdb' * (80 - (10 + 5 * r) - (8 - r))      # full again: wrap pending
        out += E + '%dC' % (3 + r) + E + '0;35m\xdc\xdf'    # moves from the next row
        out += E + '%dD' % 2 + E + '1;35m\xfe' + '\r\n'
    out += E + 's' + E + '4;60H' + E + '1;33;43m' + '\xdb' + E + 'u'
    out += E + '5;31;47m' + ' BLINK ' + E + '0m' + E + '1;32m' + ' bright green ' + E + '0;30;46m' + ' black on cyan ' + E + '0m'
    out += '\r\n' + E + '1A' + E + '2B' + E + '60C' + E + '7m' + 'reverse' + E + '27;1;37;41m' + '!' + E + '0m\r\n'
    return out.encode('latin-1') + sauce(80, 12, False, 'skyline')


def ice():
    """Bright backgrounds (iCE colours), modes, underline, NULs."""
    out = E + '0m' + E + '?33h' + E + '=7h'
    for bg in range(8):
        out += E + '5;%dm' % (40 + bg) + E + '%dm' % (30 + (7 - bg)) + ('iCE %d ' % bg).ljust(10)
    out += E + '0m'                                        # a full row of 80
    out += E + '4C' + E + '1;4;36munderlined' + E + '24m'
    out += E + '0m' + ' and \x00\x00 NULs' + E + '5;42;30m' + ' green ' + E + '0m\r\n'
    for r in range(4):
        out += E + '1;3%d;4%dm' % (r + 1, 7 - r) + '\xdb\xb2\xb1\xb0' * 20
    out += E + '6;33mrapid' + E + '25m' + E + '0m\r\n'
    return out.encode('latin-1') + sauce(80, 7, True, 'ice')


open('skyline.ans', 'wb').write(skyline())
open('ice.ans', 'wb').write(ice())
