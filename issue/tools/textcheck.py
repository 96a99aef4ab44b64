#!/usr/bin/env python3
"""Lays out article sources the way the issue builder does and reports each
one's rows and stored size, so an author sees lengths and markup errors
before building. Usage: textcheck.py [--show] FILE...

--show prints the laid-out rows (characters only)."""
import re
import sys

WIDTH = 80


class Article:
    def __init__(self, path):
        self.path = path
        self.rows = [[(' ', 0x07)] * WIDTH]  # reserved hint-line row
        self.default = 0x07
        self.sections = []
        self.errors = []

    def err(self, line, msg):
        self.errors.append(f"{self.path}:{line}: {msg}")

    def spans(self, text, lineno):
        """Splits text with {XX} markup into (char, attr) cells."""
        out, attr, i = [], self.default, 0
        while i < len(text):
            c = text[i]
            if c == '{':
                if text.startswith('{{', i):
                    out.append(('{', attr)); i += 2; continue
                if text.startswith('{/}', i):
                    attr = self.default; i += 3; continue
                m = re.match(r'\{([0-9A-Fa-f]{2})\}', text[i:])
                if m:
                    attr = int(m.group(1), 16); i += 4; continue
                self.err(lineno, "stray '{'")
            try:
                c.encode('cp437')
            except UnicodeEncodeError:
                self.err(lineno, f"character {c!r} is not in code page 437")
            out.append((c, attr)); i += 1
        return out

    def row(self, cells, col=1):
        r = [(' ', 0x07)] * WIDTH
        for k, cell in enumerate(cells):
            if col + k < WIDTH:
                r[col + k] = cell
        self.rows.append(r)

    def wrap(self, cells, width):
        lines, cur, word = [], [], []
        def flush_word():
            nonlocal cur, word
            if not word:
                return
            if cur and len(cur) + 1 + len(word) > width:
                lines.append(cur); cur = []
            if cur:
                cur.append((' ', word[0][1]))
            cur.extend(word); word = []
        for cell in cells:
            if cell[0] == ' ':
                flush_word()
            else:
                word.append(cell)
        flush_word()
        if cur:
            lines.append(cur)
        for ln in lines:
            if len(ln) > width:
                self.err(0, "word longer than a line")
        return lines

    def emit_para(self, cells, mode, width=78, box=False):
        for ln in self.wrap(cells, width):
            if mode == 'centre':
                self.row(ln, (WIDTH - len(ln)) // 2)
            elif box:
                self.boxrow(ln, 3)
            else:
                self.row(ln, 1)

    def boxrow(self, cells, col):
        r = [(' ', 0x07)] * WIDTH
        r[1] = ('│', 0x07); r[78] = ('│', 0x07)
        for k, cell in enumerate(cells):
            if col + k < 77:
                r[col + k] = cell
        self.rows.append(r)

    def pre(self, line, lineno, box=False):
        expanded, col = [], 0
        cells = self.spans(line, lineno)
        for ch, a in cells:
            if ch == '\t':
                n = 8 - col % 8
                expanded.extend([(' ', a)] * n); col += n
            else:
                expanded.append((ch, a)); col += 1
        limit = 74 if box else WIDTH
        if len(expanded) > limit:
            self.err(lineno, f"preformatted line is {len(expanded)} columns")
        if box:
            self.boxrow(expanded, 3)
        else:
            r = [(' ', 0x07)] * WIDTH
            for k, c in enumerate(expanded[:WIDTH]):
                r[k] = c
            self.rows.append(r)

    def parse(self, text):
        para, mode, inbox = [], None, False
        def end_para():
            nonlocal para, mode
            if para:
                cells = []
                for k, (t, n) in enumerate(para):
                    if k:
                        cells.append((' ', self.default))
                    cells.extend(self.spans(t, n))
                self.emit_para(cells, mode, 74 if inbox else 78, inbox)
            para, mode = [], None
        for n, line in enumerate(text.split('\n'), 1):
            line = line.rstrip('\r')
            if line.startswith('%'):
                continue
            if line.strip() == '':
                end_para()
                if inbox:
                    self.boxrow([], 3)
                else:
                    self.row([])
                continue
            if line[0] in ' \t':
                end_para(); self.pre(line, n, inbox); continue
            if line.startswith('.box'):
                end_para(); inbox = True
                self.rows.append([(' ', 7)] + [('┌', 7)] + [('─', 7)] * 76 + [('┐', 7), (' ', 7)])
                continue
            if line.startswith('.endbox'):
                end_para(); inbox = False
                self.rows.append([(' ', 7)] + [('└', 7)] + [('─', 7)] * 76 + [('┘', 7), (' ', 7)])
                continue
            if line.startswith('.attr '):
                end_para(); self.default = int(line[6:].strip(), 16); continue
            if line.startswith('.page'):
                end_para()
                while len(self.rows) % 25:
                    self.row([])
                continue
            if line.startswith('.section '):
                end_para()
                label = line[9:].strip()
                if len(label) > 12:
                    self.err(n, f"section label {label!r} longer than 12")
                self.sections.append((label, len(self.rows) * 160))
                continue
            if line.strip() == '---':
                end_para(); self.row([('─', 0x08)] * 78); continue
            if line.startswith('## '):
                end_para(); self.row([(c, 0x0E) for c, _ in self.spans(line[3:], n)]); continue
            if line.startswith('# '):
                end_para(); c = [(ch, 0x0F) for ch, _ in self.spans(line[2:], n)]
                self.row(c, (WIDTH - len(c)) // 2); continue
            if line.startswith('> '):
                if mode != 'centre':
                    end_para()
                mode = 'centre'; para.append((line[2:], n)); continue
            if mode == 'centre':
                end_para()
            para.append((line, n))
        end_para()


def main():
    show = '--show' in sys.argv
    files = [a for a in sys.argv[1:] if not a.startswith('--')]
    total, bad = 0, 0
    for f in files:
        a = Article(f)
        a.parse(open(f, encoding='utf-8').read())
        size = len(a.rows) * 160
        total += size
        for e in a.errors:
            print(e); bad += 1
        sec = ' '.join(f"[{l}@{o}]" for l, o in a.sections)
        print(f"{len(a.rows):5d} rows {size:7d} bytes  {f} {sec}")
        if show:
            for r in a.rows:
                print(''.join(c for c, _ in r).rstrip())
    print(f"total {total} bytes in {len(files)} files")
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
