"""Text-screen grids and their ANSI form: the small library behind
mkscreens.py (which composes the issue's screens) and showscreen.py (which
reads .ANS files back for checking)."""
import gzip
import struct
import zlib

STOP = 0xFF  # a left entry's highlight stops before a cell holding this byte


class Grid:
    """Rows of 80 (character byte, attribute) cells, blank = space on 07h."""

    def __init__(self, rows, width=80):
        self.width = width
        self.cells = [[(0x20, 0x07) for _ in range(width)] for _ in range(rows)]

    @property
    def rows(self):
        return len(self.cells)

    def put(self, row, col, text, attr):
        """Writes text at 1-based (row, col); text is str (code page 437
        characters) or bytes. Cells past the right edge are an error."""
        data = text if isinstance(text, (bytes, bytearray)) else text.encode('cp437')
        if col < 1 or col - 1 + len(data) > self.width or not 1 <= row <= self.rows:
            raise ValueError(f"text {text!r} at {row},{col} leaves the screen")
        for k, b in enumerate(data):
            self.cells[row - 1][col - 1 + k] = (b, attr)

    def centre(self, row, text, attr, left=1, right=80):
        n = len(text)
        self.put(row, left + (right - left + 1 - n) // 2, text, attr)

    def fill(self, row, col, n, ch, attr):
        self.put(row, col, ch * n, attr)

    def box(self, top, left, bottom, right, attr, double=False):
        h, v, tl, tr, bl, br = ('═║╔╗╚╝' if double else '─│┌┐└┘')
        self.put(top, left, tl + h * (right - left - 1) + tr, attr)
        self.put(bottom, left, bl + h * (right - left - 1) + br, attr)
        for r in range(top + 1, bottom):
            self.put(r, left, v, attr)
            self.put(r, right, v, attr)

    def attrs(self, row, col, n, attr):
        for k in range(n):
            ch, _ = self.cells[row - 1][col - 1 + k]
            self.cells[row - 1][col - 1 + k] = (ch, attr)


ANSI_COLOUR = [0, 4, 2, 6, 1, 5, 3, 7]  # VGA colour number -> ANSI colour


def sgr(attr):
    fg, bg = attr & 0x0F, (attr >> 4) & 0x07
    parts = ['0']
    if fg & 8:
        parts.append('1')
    if attr & 0x80:
        parts.append('5')
    parts.append(str(30 + ANSI_COLOUR[fg & 7]))
    parts.append(str(40 + ANSI_COLOUR[bg]))
    return b'\x1b[' + ';'.join(parts).encode() + b'm'


def to_ansi(grid, title, author, group, date):
    """The grid as ANSI art: colours by SGR, runs of blank cells skipped with
    cursor-forward, CR LF after every row, Ctrl-Z and a SAUCE record."""
    out = bytearray()
    cur = None
    for row in grid.cells:
        last = len(row)
        while last > 0 and row[last - 1] == (0x20, 0x07):
            last -= 1
        k = 0
        while k < last:
            ch, attr = row[k]
            if (ch, attr) == (0x20, 0x07):
                run = k
                while run < last and row[run] == (0x20, 0x07):
                    run += 1
                if run - k >= 4:
                    out += b'\x1b[%dC' % (run - k)
                    k = run
                    continue
            if attr != cur:
                out += sgr(attr)
                cur = attr
            out.append(ch)
            k += 1
        out += b'\r\n'
    out += b'\x1b[0m'
    size = len(out)
    sauce = bytearray(b'SAUCE00')
    for text, n in ((title, 35), (author, 20), (group, 20)):
        sauce += text.encode('cp437')[:n].ljust(n, b' ')
    sauce += date.encode()[:8]
    sauce += struct.pack('<IBBHHHHBB', size, 1, 1, grid.width, grid.rows, 0, 0, 0, 0)
    sauce += b'IBM VGA'.ljust(22, b'\0')
    assert len(sauce) == 128
    return bytes(out) + b'\x1a' + bytes(sauce)


def from_ansi(data):
    """Reads ANSI art back into a Grid (the subset to_ansi writes, plus
    cursor positioning), for checking the screens."""
    if len(data) >= 128 and data[-128:-121] == b'SAUCE00':
        width = struct.unpack('<H', data[-128 + 96:-128 + 98])[0] or 80
        data = data[:-128]
    else:
        width = 80
    end = data.find(b'\x1a')
    if end >= 0:
        data = data[:end]
    rows = []
    def cell(r, c, v):
        while len(rows) <= r:
            rows.append([(0x20, 0x07)] * width)
        rows[r][c] = v
    r = c = 0
    attr = 0x07
    i = 0
    while i < len(data):
        b = data[i]
        if b == 0x1b and data[i + 1:i + 2] == b'[':
            j = i + 2
            while data[j] < 0x40:
                j += 1
            params, cmd = data[i + 2:j].decode(), chr(data[j])
            nums = [int(p) if p else 0 for p in params.split(';')]
            if cmd == 'm':
                for n in nums:
                    if n == 0:
                        attr = 0x07
                    elif n == 1:
                        attr |= 0x08
                    elif n == 5:
                        attr |= 0x80
                    elif 30 <= n <= 37:
                        attr = (attr & 0xF8) | ANSI_COLOUR.index(n - 30)
                    elif 40 <= n <= 47:
                        attr = (attr & 0x8F) | (ANSI_COLOUR.index(n - 40) << 4)
            elif cmd == 'C':
                c += nums[0] or 1
            elif cmd in 'Hf':
                r, c = (nums + [1, 1])[0] - 1, (nums + [1, 1])[1] - 1
            else:
                raise ValueError(f"escape {cmd} not handled")
            i = j + 1
            continue
        if b == 0x0d:
            c = 0
        elif b == 0x0a:
            r += 1
        else:
            if c >= width:
                r, c = r + 1, 0
            cell(r, c, (b, attr))
            c += 1  # at the width, the next character wraps; CR LF does not
        i += 1
    while rows and len(rows) < r:
        rows.append([(0x20, 0x07)] * width)
    g = Grid(0, width)
    g.cells = rows
    return g


PALETTE = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0),
           (170, 0, 170), (170, 85, 0), (170, 170, 170), (85, 85, 85),
           (85, 85, 255), (85, 255, 85), (85, 255, 255), (255, 85, 85),
           (255, 85, 255), (255, 255, 85), (255, 255, 255)]


def load_psf(path):
    """Glyphs of a PSF1 or PSF2 font, keyed by Unicode character."""
    raw = gzip.open(path).read()
    if raw[:2] == b'\x36\x04':
        mode, h = raw[2], raw[3]
        count = 512 if mode & 1 else 256
        glyphs = [raw[4 + k * h: 4 + (k + 1) * h] for k in range(count)]
        table, pos, k = {}, 4 + count * h, 0
        while k < count and pos + 1 < len(raw):
            u = struct.unpack('<H', raw[pos:pos + 2])[0]
            pos += 2
            if u == 0xFFFF:
                k += 1
            elif u != 0xFFFE:
                table.setdefault(chr(u), glyphs[k])
        return table, 8, h
    magic, ver, hsize, flags, count, size, h, w = struct.unpack('<8I', raw[:32])
    glyphs = [raw[hsize + k * size: hsize + (k + 1) * size] for k in range(count)]
    table = {}
    pos = hsize + count * size
    k = 0
    while k < count and pos < len(raw):
        end = raw.index(b'\xff', pos)
        for ch in raw[pos:end].split(b'\xfe')[0].decode('utf-8', 'replace'):
            table.setdefault(ch, glyphs[k])
        pos = end + 1
        k += 1
    return table, w, h


def to_png(grid, path, font='/usr/share/consolefonts/Unifont-APL8x16.psf.gz'):
    glyphs, w, h = load_psf(font)
    blank = bytes(h * ((w + 7) // 8))
    lines = []
    for row in grid.cells:
        for y in range(h):
            line = bytearray([0])
            for ch, attr in row:
                u = bytes([ch]).decode('cp437') if ch != 0xFF else ' '
                g = glyphs.get(u, blank)
                bits = g[y * ((w + 7) // 8)]
                # block characters drawn exactly: console fonts vary here
                if ch == 0xDB:
                    bits = 0xFF
                elif ch == 0xDF:
                    bits = 0xFF if y < h // 2 else 0
                elif ch == 0xDC:
                    bits = 0xFF if y >= h // 2 else 0
                elif ch == 0xDD:
                    bits = 0xF0
                elif ch == 0xDE:
                    bits = 0x0F
                elif ch in (0xB0, 0xB1, 0xB2):
                    bits = {0xB0: (0x88, 0x22), 0xB1: (0xAA, 0x55), 0xB2: (0x77, 0xDD)}[ch][y % 2]
                fg, bg = PALETTE[attr & 15], PALETTE[(attr >> 4) & 7]
                for x in range(8):
                    line += bytes(fg if bits & (0x80 >> x) else bg)
            lines.append(bytes(line))
    width, height = 8 * grid.width, h * grid.rows
    def chunk(tag, body):
        c = struct.pack('>I', len(body)) + tag + body
        return c + struct.pack('>I', zlib.crc32(tag + body) & 0xffffffff)
    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(b''.join(lines), 9)) + chunk(b'IEND', b'')
    open(path, 'wb').write(png)


def to_text(grid):
    out = []
    for row in grid.cells:
        out.append(''.join(bytes([c]).decode('cp437') if c != 0xFF else '¤' for c, _ in row).rstrip())
    return '\n'.join(out)
