// Font generator, run by hand (see README.md). Two jobs:
//   ztg_fontgen generate CONSOLEFONTS_DIR SETS_DIR
//     reads the console fonts the sets are derived from and writes the
//     thirteen text sources; hand edits made in those files afterwards are
//     lost when this runs again, so keep them in kOverrides below.
//   ztg_fontgen sheet SET.txt OUT.png
//     renders a text source as a PNG: sample text, then all 256 glyphs.
//   ztg_fontgen overview SETS_DIR OUT.png
//     renders a line of every text font, under its name.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fontfile.h"
#include "io/safe_write.h"
#include "vpc/cp437.h"

namespace {

using fontfile::Font;
using fontfile::Glyph;

// ---- console font (PSF 1 and 2) reading -------------------------------

struct Psf {
  int width = 0, height = 0;
  std::vector<std::vector<uint8_t>> glyphs;  // one byte per row
  std::map<char32_t, int> byCode;
};

bool ReadGz(const std::string& path, std::vector<uint8_t>& out) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
  gzclose(f);
  return n == 0;
}

uint32_t Le32(const std::vector<uint8_t>& d, size_t p) {
  return d[p] | d[p + 1] << 8 | d[p + 2] << 16 | static_cast<uint32_t>(d[p + 3]) << 24;
}

// Decodes one UTF-8 character at d[p], advancing p.
char32_t Utf8At(const std::vector<uint8_t>& d, size_t& p) {
  uint8_t b = d[p++];
  if (b < 0x80) return b;
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
  char32_t c = b & (0x3F >> extra);
  while (extra-- > 0 && p < d.size()) c = c << 6 | (d[p++] & 0x3F);
  return c;
}

bool LoadPsf(const std::string& path, Psf& psf) {
  std::vector<uint8_t> d;
  if (!ReadGz(path, d) || d.size() < 4) return false;
  size_t count, size, p;
  bool table;
  bool v2 = d[0] == 0x72 && d[1] == 0xB5 && d[2] == 0x4A && d[3] == 0x86;
  if (v2) {
    size_t header = Le32(d, 8);
    table = Le32(d, 12) & 1;
    count = Le32(d, 16);
    size = Le32(d, 20);
    psf.height = static_cast<int>(Le32(d, 24));
    psf.width = static_cast<int>(Le32(d, 28));
    p = header;
  } else if (d[0] == 0x36 && d[1] == 0x04) {
    count = d[2] & 1 ? 512 : 256;
    table = d[2] & 2;
    size = d[3];
    psf.height = d[3];
    psf.width = 8;
    p = 4;
  } else {
    return false;
  }
  if (psf.width > 8 || d.size() < p + count * size) return false;
  for (size_t i = 0; i < count; ++i)
    psf.glyphs.emplace_back(d.begin() + p + i * size, d.begin() + p + (i + 1) * size);
  p += count * size;
  if (!table) return true;
  for (size_t i = 0; i < count && p < d.size(); ++i) {
    bool inSequence = false;  // only single characters name a glyph
    while (p < d.size()) {
      char32_t c;
      if (v2) {
        if (d[p] == 0xFF) { ++p; break; }
        if (d[p] == 0xFE) { ++p; inSequence = true; continue; }
        c = Utf8At(d, p);
      } else {
        if (p + 1 >= d.size()) return false;
        c = d[p] | d[p + 1] << 8;
        p += 2;
        if (c == 0xFFFF) break;
        if (c == 0xFFFE) { inSequence = true; continue; }
      }
      if (!inSequence) psf.byCode.emplace(c, static_cast<int>(i));
    }
  }
  return true;
}

// A family: the same design in several console-font files, each covering a
// different character set; the first file that has a character wins.
struct Family {
  std::vector<Psf> files;
  bool Find(char32_t c, std::vector<uint8_t>& rows) const {
    for (const Psf& f : files) {
      auto it = f.byCode.find(c);
      if (it != f.byCode.end()) {
        rows = f.glyphs[it->second];
        return true;
      }
    }
    return false;
  }
};

bool LoadFamily(const std::string& dir, const char* design, Family& fam) {
  for (const char* set : {"FullGreek", "FullCyrSlav", "FullCyrAsia", "Uni2", "Lat15", "Uni1", "Uni3"}) {
    Psf psf;
    if (LoadPsf(dir + "/" + set + "-" + design + ".psf.gz", psf)) fam.files.push_back(std::move(psf));
  }
  if (fam.files.empty()) std::fprintf(stderr, "no %s console fonts in %s\n", design, dir.c_str());
  return !fam.files.empty();
}

// Characters some files name differently.
char32_t Alternate(char32_t c) {
  switch (c) {
    case 0x25BA: return 0x25B6;  // black right-pointing pointer / triangle
    case 0x25C4: return 0x25C0;
    case 0x00A0: return 0x0020;
    case 0x0020: return 0x00A0;
    default: return 0;
  }
}

// The family's glyphs at code page 437 positions; false names a gap.
bool Cp437Set(const Family& fam, Font& font, std::vector<int>& missing) {
  font = {};
  for (int code = 0; code < 256; ++code) {
    char32_t u = vpc::Cp437ToUnicode(static_cast<uint8_t>(code));
    std::vector<uint8_t> rows;
    if (!fam.Find(u, rows) && !(Alternate(u) && fam.Find(Alternate(u), rows))) {
      missing.push_back(code);
      continue;
    }
    for (size_t r = 0; r < 16 && r < rows.size(); ++r) font[code][r] = rows[r];
  }
  return missing.empty();
}

// ---- glyph transformations --------------------------------------------

bool At(const Glyph& g, int r, int c) {
  return r >= 0 && r < 16 && c >= 0 && c < 8 && (g[r] & (0x80 >> c));
}
void Put(Glyph& g, int r, int c, bool on) {
  if (r < 0 || r >= 16 || c < 0 || c >= 8) return;
  if (on) g[r] |= static_cast<uint8_t>(0x80 >> c);
  else g[r] &= static_cast<uint8_t>(~(0x80 >> c));
}

// Small deterministic noise so a regenerated set comes out the same.
uint32_t Hash(uint32_t a, uint32_t b, uint32_t c = 0) {
  uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

enum Corner { kTopLeft = 1, kTopRight = 2, kBottomLeft = 4, kBottomRight = 8 };
struct Dir { int corner, h, v; };  // h, v point from the corner into the shape
constexpr Dir kCorners[] = {{kTopLeft, 1, 1}, {kTopRight, -1, 1}, {kBottomLeft, 1, -1}, {kBottomRight, -1, -1}};

// Fills the notch of rounded outer corners, making curves square.
Glyph SquareCorners(const Glyph& g, int which) {
  Glyph out = g;
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 7; ++c) {
      if (At(g, r, c)) continue;
      for (const Dir& d : kCorners) {
        if (!(which & d.corner)) continue;
        if (At(g, r, c + d.h) && At(g, r + d.v, c) && !At(g, r, c - d.h) && !At(g, r - d.v, c) &&
            !At(g, r - d.v, c - d.h) && !At(g, r - d.v, c + d.h) && !At(g, r + d.v, c - d.h))
          Put(out, r, c, true);
      }
    }
  return out;
}

// Length of the vertical run of lit pixels through (r, c).
int RunLength(const Glyph& g, int r, int c) {
  if (!At(g, r, c)) return 0;
  int a = r, b = r;
  while (At(g, a - 1, c)) --a;
  while (At(g, b + 1, c)) ++b;
  return b - a + 1;
}

// Widens every vertical stroke of three rows or more by one column towards
// the middle of the cell, unless that would close a counter.
Glyph ThickenStems(const Glyph& g) {
  Glyph out = g;
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 7; ++c) {
      if (RunLength(g, r, c) < 3) continue;
      int step = c <= 3 ? 1 : -1;
      int t = c + step;
      if (t < 0 || t > 6 || At(g, r, t) || At(g, r, t + step) || At(out, r, t + step)) continue;
      Put(out, r, t, true);
    }
  return out;
}

// Two-pixel strokes drawn with one pixel, keeping the half that lies
// towards the outside of the glyph, so the shapes keep their width.
Glyph Hairline(const Glyph& g) {
  Glyph out = g;
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 7; ++c)
      if (At(g, r, c) && At(g, r, c + 1) && !At(g, r, c - 1) && !At(g, r, c + 2))
        Put(out, r, c <= 2 ? c + 1 : c, false);
  return out;
}

// Serifs at the free ends of vertical strokes: the end row grows by one
// pixel to each side where that touches nothing else.
// topLeftOnly gives the lowercase book form: stems that start at the
// x-height or ascender carry their serif on the left only. gap is the
// number of dark pixels a serif must leave before the next stroke on its
// row.
Glyph Serifs(const Glyph& g, bool topLeftOnly = false, int gap = 1) {
  Glyph out = g;
  for (int pass = 0; pass < 2; ++pass) {
    bool isBottom = pass == 1;
    int away = isBottom ? 1 : -1;  // row step away from the stroke
    for (int r = 0; r < 16; ++r) {
      for (int c = 0; c < 8; ++c) {
        // An end pixel: lit, part of a tall stroke, nothing beyond it.
        auto isEnd = [&](int col) {
          return RunLength(g, r, col) >= 3 && !At(g, r + away, col) && !At(g, r + away, col - 1) &&
                 !At(g, r + away, col + 1);
        };
        if (!isEnd(c) || (c > 0 && isEnd(c - 1))) continue;
        int c1 = c;
        while (c1 < 7 && isEnd(c1 + 1)) ++c1;
        int inward = -away;
        int left = c - 1, right = c1 + 1;
        if (left >= 0 && !At(g, r, left) && !At(out, r, left - 1) && (gap < 2 || !At(out, r, left - 2)) && !At(g, r + inward, left) &&
            !At(g, r + away, left) && !At(g, r + inward, left - 1))
          Put(out, r, left, true);
        if ((isBottom || !topLeftOnly) && right <= 6 && !At(g, r, right) && !At(out, r, right + 1) && (gap < 2 || !At(out, r, right + 2)) && !At(g, r + inward, right) &&
            !At(g, r + away, right) && !At(g, r + inward, right + 1))
          Put(out, r, right, true);
      }
    }
  }
  return out;
}

// Typewriter arm serifs: the free ends of the topmost and bottommost
// horizontal strokes bend towards the middle of the glyph.
Glyph ArmTicks(const Glyph& g) {
  int top = 0, bottom = 15;
  while (top < 16 && g[top] == 0) ++top;
  while (bottom >= 0 && g[bottom] == 0) --bottom;
  if (bottom - top < 4) return g;
  Glyph out = g;
  for (int pass = 0; pass < 2; ++pass) {
    int r = pass == 0 ? top : bottom;
    int in = pass == 0 ? 1 : -1;
    for (int c = 0; c < 8; ++c) {
      if (!At(g, r, c) || At(g, r, c - 1)) continue;
      int e = c;
      while (At(g, r, e + 1)) ++e;
      if (e - c + 1 >= 3) {
        for (int end : {c, e})
          if (!At(g, r + in, end) && !At(g, r + in, end - 1) && !At(g, r + in, end + 1) && !At(g, r + 2 * in, end))
            Put(out, r + in, end, true);
      }
      c = e;
    }
  }
  return out;
}

// Slants the glyph to the right about its baseline row, then moves it
// back inside the cell.
Glyph Shear(const Glyph& g, int baseline) {
  int wide[16][24] = {};
  int minC = 99, maxC = -99;
  for (int r = 0; r < 16; ++r) {
    int s = (baseline - r + 2) >= 0 ? (baseline - r + 2) / 4 : -1;
    for (int c = 0; c < 8; ++c)
      if (At(g, r, c)) {
        wide[r][c + s + 8] = 1;
        minC = std::min(minC, c + s);
        maxC = std::max(maxC, c + s);
      }
  }
  int shift = 0;
  if (maxC > 7) shift = 7 - maxC;
  if (minC + shift < 0) shift = -minC;
  Glyph out{};
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 8; ++c)
      if (wide[r][c - shift + 8]) Put(out, r, c, true);
  return out;
}

// Wobbles the strokes as a quick hand would: rows drift left and right,
// and some glyphs sit a line higher.
Glyph Wobble(const Glyph& g, int code) {
  Glyph out{};
  int offset = 0;
  int shifts[16];
  int bottom = 15;
  while (bottom > 0 && g[bottom] == 0) --bottom;
  for (int r = 0; r < 16; ++r) {
    uint32_t h = Hash(code, r, 77);
    if (r % 3 == 0) offset = std::clamp(offset + static_cast<int>(h % 3) - 1, -1, 1);
    shifts[r] = offset;
  }
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 8; ++c)
      if (At(g, r, c)) {
        int d = std::clamp(c + shifts[r], 0, 6);
        Put(out, r, d, true);
        // Pen drag: a stroke ending on the glyph's last row sometimes runs on.
        if (r == bottom && RunLength(g, r, c) >= 2 && Hash(code, r, c) % 3 == 0)
          Put(out, r + 1, std::clamp(d + 1, 0, 6), true);
      }
  if (Hash(code, 99) % 3 == 0 && out[0] == 0) {
    std::rotate(out.begin(), out.begin() + 1, out.end());
    out[15] = 0;
  }
  return out;
}

// Worn type: pixels on the edge of a two-pixel stroke drop out here and
// there, and some stroke ends spread.
Glyph Weather(const Glyph& g, int code) {
  Glyph out = g;
  for (int r = 1; r < 15; ++r)
    for (int c = 0; c < 8; ++c) {
      if (!At(g, r, c) || !At(g, r - 1, c) || !At(g, r + 1, c)) continue;
      // Only an outer edge pixel of a two-pixel stroke, whose partner
      // stays, and never in two rows running.
      bool leftEdge = !At(g, r, c - 1) && At(g, r, c + 1) && !At(g, r, c + 2);
      bool rightEdge = !At(g, r, c + 1) && At(g, r, c - 1) && !At(g, r, c - 2);
      if (!leftEdge && !rightEdge) continue;
      int partner = leftEdge ? c + 1 : c - 1;
      bool recent = false;
      for (int k = 1; k <= 3; ++k)
        recent |= (At(g, r - k, c) && !At(out, r - k, c)) || (At(g, r - k, partner) && !At(out, r - k, partner));
      if (!recent && At(out, r, partner) && Hash(code * 31 + 5, r, c) % 8 == 0) Put(out, r, c, false);
    }
  return out;
}

// Stretches a 6x12 glyph to 16 rows by doubling the rows that seldom hold
// a horizontal stroke, and centres it in the 8-column cell.
Glyph Tall(const std::vector<uint8_t>& rows12) {
  static constexpr int kFrom[15] = {0, 1, 2, 3, 3, 4, 5, 6, 7, 7, 8, 8, 9, 10, 11};
  Glyph out{};
  for (int r = 0; r < 15; ++r) out[r] = static_cast<uint8_t>(rows12[kFrom[r]] >> 1);
  return out;
}

// Moves the glyph one column left when its left column is free.
Glyph ShiftLeft(const Glyph& g) {
  uint8_t any = 0;
  for (uint8_t row : g) any |= row;
  if (any & 0x80) return g;
  Glyph out;
  for (int r = 0; r < 16; ++r) out[r] = static_cast<uint8_t>(g[r] << 1);
  return out;
}

// Number of separate marks in the glyph, touching corners joining.
int Components(const Glyph& g) {
  bool seen[16][8] = {};
  int count = 0;
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 8; ++c) {
      if (!At(g, r, c) || seen[r][c]) continue;
      ++count;
      std::vector<std::pair<int, int>> stack{{r, c}};
      seen[r][c] = true;
      while (!stack.empty()) {
        auto [y, x] = stack.back();
        stack.pop_back();
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            if (At(g, y + dy, x + dx) && !seen[y + dy][x + dx]) {
              seen[y + dy][x + dx] = true;
              stack.push_back({y + dy, x + dx});
            }
      }
    }
  return count;
}

// Pen spurs on one-pixel strokes: each stem starts with a lead-in to the
// left at its top and ends with a kick to the right at its foot.
Glyph Spurs(const Glyph& g) {
  Glyph out = g;
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 7; ++c) {
      if (RunLength(g, r, c) < 3) continue;
      bool top = !At(g, r - 1, c) && !At(g, r - 1, c - 1) && !At(g, r - 1, c + 1);
      bool bottom = !At(g, r + 1, c) && !At(g, r + 1, c - 1) && !At(g, r + 1, c + 1);
      if (top && c > 0 && !At(g, r, c - 1) && !At(g, r, c - 2) && !At(g, r + 1, c - 1)) Put(out, r, c - 1, true);
      if (bottom && c < 5 && !At(g, r, c + 1) && !At(g, r, c + 2) && !At(g, r - 1, c + 1)) Put(out, r, c + 1, true);
    }
  return out;
}

// Draws the glyph's one-pixel strokes with a broad pen held at 45 degrees:
// every pixel also inks its upper right neighbour, so stems come out two
// pixels wide with slanted ends and rising hairlines stay thin. Where that
// would join an accent or a dot to its letter, the strokes are only
// widened to the right.
Glyph Nib(const Glyph& g) {
  Glyph out = g;
  for (int r = 1; r < 16; ++r)
    for (int c = 0; c < 6; ++c)
      if (At(g, r, c)) Put(out, r - 1, c + 1, true);
  if (Components(out) == Components(g)) return out;
  out = g;
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 6; ++c)
      if (At(g, r, c)) Put(out, r, c + 1, true);
  return out;
}

// Lowercase letters get a lead-out stroke at the baseline, towards the
// next letter, as in a joined hand.
Glyph Flick(const Glyph& g, int baseline) {
  Glyph out = g;
  int c = 7;
  while (c >= 0 && !At(g, baseline, c)) --c;
  if (c < 0 || c >= 7 || At(g, baseline - 1, c + 1)) return out;
  Put(out, baseline, c + 1, true);
  return out;
}

bool IsUpper(int code) {
  char32_t u = vpc::Cp437ToUnicode(static_cast<uint8_t>(code));
  return (u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7);
}

bool IsLower(int code) {
  char32_t u = vpc::Cp437ToUnicode(static_cast<uint8_t>(code));
  return (u >= 'a' && u <= 'z') || (u >= 0xDF && u <= 0xFF && u != 0xF7);
}

bool IsLetter(int code) {
  if (IsUpper(code) || IsLower(code)) return true;
  char32_t u = vpc::Cp437ToUnicode(static_cast<uint8_t>(code));
  return (u >= 0x391 && u <= 0x3C9) || u == 0xAA || u == 0xBA;
}

// Glyphs that carry the style of a set: letters, digits, punctuation,
// accented letters, Greek and the signs among them. The pictures of
// 01h-1Fh, the house, the shades and lines of B0h-DFh, the square and the
// blank glyphs stay the display's own.
bool Styled(int code) {
  return (code >= 0x21 && code <= 0x7E) || (code >= 0x80 && code <= 0xAF) || (code >= 0xE0 && code <= 0xFD);
}

// ---- hand-drawn glyphs -------------------------------------------------

struct Override {
  const char* set;
  int code;
  const char* rows[16];
};

// Glyphs redrawn where a transformation gave a poor shape.
const Override kOverrides[] = {
    // Thinning the stubs of E and F made them look like B and P.
    {"roman", 'E', {"........", "........", "#######.", ".#....#.", ".#......", ".#...#..", ".#####..", ".#...#..",
                    ".#......", ".#......", ".#....#.", "#######.", "........", "........", "........", "........"}},
    {"roman", 'F', {"........", "........", "#######.", ".#....#.", ".#......", ".#...#..", ".#####..", ".#...#..",
                    ".#......", ".#......", ".#......", "####....", "........", "........", "........", "........"}},
    // The pen lost the middle strokes of M and N.
    {"medieval", 'M', {"........", "........", ".##.##..", "#######.", "##.#.##.", "##.#.##.", "##.#.##.", "##.#.##.",
                       "##.#.##.", "##.#.##.", "##.#.##.", "##.#.#..", "........", "........", "........", "........"}},
    {"medieval", 'N', {"........", "........", ".#...##.", "###..##.", "####.##.", "##.#.##.", "##.####.", "##..###.",
                       "##...##.", "##...##.", "##...##.", "##...#..", "........", "........", "........", "........"}},
    // The serifs alone left l the same as I.
    {"courier", 'l', {"........", "........", ".###....", "...#....", "...#....", "...#....", "...#....", "...#....",
                      "...#....", "...#....", "...#....", ".#####..", "........", "........", "........", "........"}},
};

bool ApplyOverrides(const std::string& set, Font& font) {
  for (const Override& o : kOverrides) {
    if (set != o.set) continue;
    Glyph g{};
    for (int r = 0; r < 16; ++r) {
      if (std::strlen(o.rows[r]) != 8) {
        std::fprintf(stderr, "override %s %02X row %d is not 8 columns\n", o.set, o.code, r);
        return false;
      }
      for (int c = 0; c < 8; ++c) Put(g, r, c, o.rows[r][c] == '#');
    }
    font[o.code] = g;
  }
  return true;
}

// ---- the sets ----------------------------------------------------------

struct Bases {
  Font vga, term, termBold;
  Family term6x12;
};

enum Base { kVga, kTerminus, kTerminusSmall };

struct SetSpec {
  const char* file;
  const char* name;
  Base base;
  const char* description;
};

constexpr SetSpec kSets[12] = {
    {"antique", "Antique", kTerminus, "Worn letterpress: a heavy face with serifs, its stroke edges eaten away."},
    {"brodway", "Brodway", kVga, "Heavy display face: three-pixel stems, hairline crossbars."},
    {"courier", "Courier", kTerminus, "Typewriter: monoline strokes, slab serifs on stems and arms."},
    {"lite", "Lite", kTerminus, "Light sans with one-pixel strokes."},
    {"medieval", "Medieval", kTerminus, "Scribe's hand: letters drawn with a broad pen at 45 degrees, stems with spurs."},
    {"modern", "Modern", kTerminusSmall, "Square condensed display face: tall narrow letters, every curve squared off."},
    {"roman", "Roman", kVga, "Book face: hairline strokes with thick stems left where they are long, serifs."},
    {"sans", "Sans", kTerminus, "Bold sans with two-pixel strokes."},
    {"scrawl", "Scrawl", kTerminus, "Quick handwriting: wobbling strokes and a bouncing line."},
    {"script", "Script", kTerminus, "Slanted joined hand."},
    {"standard", "Standard", kVga, "The display's own shapes."},
    {"thin", "Thin", kTerminusSmall, "Tall condensed face with hairline strokes."},
};

// The unaccented letter under a lowercase accented one, for the tall
// sets: the small design crowds its accents onto the letter.
char32_t AccentBase(int code) {
  switch (code) {
    case 0x81: case 0x96: case 0x97: case 0xA3: return 'u';
    case 0x82: case 0x88: case 0x89: case 0x8A: return 'e';
    case 0x83: case 0x84: case 0x85: case 0x86: case 0xA0: return 'a';
    case 0x8B: case 0x8C: case 0x8D: case 0xA1: return 0x131;  // dotless i
    case 0x93: case 0x94: case 0x95: case 0xA2: return 'o';
    case 0x98: return 'y';
    case 0xA4: return 'n';
    default: return 0;
  }
}

// A glyph of the tall sets: the 6x12 design stretched; lowercase accented
// letters are the stretched plain letter under the accent of the 8x16
// design, whose x-height row (5) the stretch keeps.
Glyph TallGlyph(int code, const Bases& b) {
  std::vector<uint8_t> rows;
  char32_t u = vpc::Cp437ToUnicode(static_cast<uint8_t>(code));
  char32_t base = AccentBase(code);
  if (base && b.term6x12.Find(base, rows)) {
    Glyph g = Tall(rows);
    // The narrow letter sits a column left of the wide one's middle.
    for (int r = 0; r < 5; ++r) g[r] = static_cast<uint8_t>(b.term[code][r] & 0x80 ? b.term[code][r] : b.term[code][r] << 1);
    return g;
  }
  if (b.term6x12.Find(u, rows)) return Tall(rows);
  return b.term[code];
}

Glyph Style(int set, int code, const Bases& b) {
  const Glyph& vga = b.vga[code];
  const Glyph& term = b.term[code];
  const Glyph& bold = b.termBold[code];
  switch (set) {
    case 0: return Weather(IsLetter(code) ? Serifs(bold, false, 2) : bold, code);
    case 1: return ThickenStems(vga);
    case 2: return IsLetter(code) ? ArmTicks(Serifs(term)) : term;
    case 3: return term;
    case 4: {
      Glyph g = SquareCorners(ShiftLeft(term), kTopRight | kBottomLeft);
      return Nib(IsLetter(code) ? Spurs(g) : g);
    }
    case 5: return Nib(SquareCorners(TallGlyph(code, b), kTopLeft | kTopRight | kBottomLeft | kBottomRight));
    case 6: return IsLetter(code) ? Serifs(Hairline(vga), !IsUpper(code)) : Hairline(vga);
    case 7: return bold;
    case 8: return Wobble(term, code);
    case 9: {
      Glyph g = Shear(term, 11);
      return IsLower(code) ? Flick(g, 11) : g;
    }
    case 10: return vga;
    case 11: return TallGlyph(code, b);
  }
  return vga;
}

const char* kSourceVga =
    "Derived from the VGA 8x16 console font (u_vga16, Copyright 2000, 2001 Dmitry\n"
    "Bolkhovityanov, MIT-style licence, see NOTICE) as shipped in Debian's\n"
    "console-setup-linux.";
const char* kSourceVga8 =
    "Taken from the VGA 8x8 console fonts (the *-VGA8 files) of Debian's\n"
    "console-setup-linux, public domain, see NOTICE.";
const char* kSourceTerminus =
    "Derived from Terminus Font (Copyright 2010 Dimitar Toshkov Zhekov), SIL Open "
    "Font License 1.1, see NOTICE, as shipped in Debian's console-setup-linux: its "
    "%s. This set is a Modified Version under that licence and is "
    "not named Terminus Font. Glyphs it lacks come from the VGA set.";

// Breaks a paragraph into lines of at most `width` characters.
std::string Wrap(const std::string& text, size_t width) {
  std::string out, line, word;
  auto flush = [&] {
    if (word.empty()) return;
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    word.clear();
  };
  for (char ch : text) {
    if (ch == ' ') flush();
    else word += ch;
  }
  flush();
  return out + line;
}

std::string Source(Base base, int set) {
  if (base == kVga) return kSourceVga;
  const char* which = base == kTerminusSmall ? "6x12 regular, stretched to 16 rows, and the accents of its 8x16 regular" : (set == 0 || set == 7) ? "8x16 bold" : "8x16 regular";
  char buf[512];
  std::snprintf(buf, sizeof buf, kSourceTerminus, which);
  return Wrap(buf, 76);
}

int Generate(const std::string& dir, const std::string& outDir) {
  Family vga, term, termBold;
  Bases b;
  if (!LoadFamily(dir, "VGA16", vga) || !LoadFamily(dir, "Terminus16", term) ||
      !LoadFamily(dir, "TerminusBold16", termBold) || !LoadFamily(dir, "Terminus12x6", b.term6x12))
    return 1;
  std::vector<int> missing;
  if (!Cp437Set(vga, b.vga, missing)) {
    for (int m : missing) std::fprintf(stderr, "VGA16 has no glyph for %02X\n", m);
    return 1;
  }
  // The Terminus designs fill in from the VGA shapes where they have a gap.
  for (auto [fam, font] : {std::pair{&term, &b.term}, std::pair{&termBold, &b.termBold}}) {
    missing.clear();
    Cp437Set(*fam, *font, missing);
    for (int m : missing) (*font)[m] = b.vga[m];
  }
  Font rom = b.vga;
  rom[0xFF] = {};
  rom[0x00] = {};
  // The console font leaves row 7 out of both half blocks; the halves meet.
  for (int r = 0; r < 16; ++r) {
    rom[0xDF][r] = r < 8 ? 0xFF : 0x00;
    rom[0xDC][r] = r < 8 ? 0x00 : 0xFF;
  }
  std::string error;
  if (!fontfile::WriteFile(outDir + "/rom.txt",
                           fontfile::Format(rom, std::string("The display's own character set, loaded at every mode set.\n") +
                                                     kSourceVga + "\nThe half blocks DCh and DFh are redrawn to meet at the middle."),
                           &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // The display's 8x8 set, for text in the graphics modes: the glyphs in
  // the top 8 rows of each block.
  Family vga8;
  if (!LoadFamily(dir, "VGA8", vga8)) return 1;
  Font rom8;
  missing.clear();
  // The five it lacks (9Eh, A9h, ECh, EFh, F0h) are the 8x16 shapes with
  // each pair of rows merged.
  Cp437Set(vga8, rom8, missing);
  for (int m : missing)
    for (int r = 0; r < 8; ++r) rom8[m][r] = static_cast<uint8_t>(rom[m][2 * r] | rom[m][2 * r + 1]);
  rom8[0x00] = {};
  rom8[0xFF] = {};
  if (!fontfile::WriteFile(outDir + "/rom8.txt",
                           fontfile::Format(rom8, std::string("The display's 8x8 character set, for text in the graphics modes; each glyph\n"
                                                              "is the top 8 rows of its block, the rest blank.\n") +
                                                      kSourceVga8 + "\n9Eh, A9h, ECh, EFh and F0h are the 8x16 shapes with each pair of rows merged."),
                           &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  for (int s = 0; s < 12; ++s) {
    Font f = rom;
    for (int code = 0; code < 256; ++code)
      if (Styled(code)) f[code] = Style(s, code, b);
    if (!ApplyOverrides(kSets[s].file, f)) return 1;
    std::string comment = std::string(kSets[s].name) + ": " + kSets[s].description + "\n" +
                          Source(kSets[s].base, s) +
                          "\nThe pictures 01h-1Fh, the house, B0h-DFh and FEh are the display's own.";
    std::string error;
    if (!fontfile::WriteFile(outDir + "/" + kSets[s].file + ".txt", fontfile::Format(f, comment), &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
  }
  return 0;
}

// ---- PNG sheets --------------------------------------------------------

void AppendPng(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
void FlushPng(png_structp) {}

// Writes an 8-bit grey image: encoded in memory, then through the safe writer.
bool WritePng(const std::string& outPath, const std::vector<uint8_t>& img, int width, int height) {
  std::vector<uint8_t> bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fprintf(stderr, "%s: cannot be encoded as PNG\n", outPath.c_str());
    return false;
  }
  png_set_write_fn(png, &bytes, AppendPng, FlushPng);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, &img[static_cast<size_t>(y) * width]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::string error;
  if (!io::WriteFileAtomic(outPath, bytes.data(), bytes.size(), &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  return true;
}

// One line per text font, its name and a sample, as on the text screen.
int Overview(const std::string& dir, const std::string& outPath) {
  const int scale = 2, cols = 64;
  int width = cols * 8 * scale, height = 12 * 16 * scale;
  std::vector<uint8_t> img(static_cast<size_t>(width) * height, 0);
  for (int s = 0; s < 12; ++s) {
    Font font;
    std::string error, path = dir + "/" + kSets[s].file + ".txt";
    if (!fontfile::ReadFile(path, font, error)) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
      return 1;
    }
    char line[80];
    std::snprintf(line, sizeof line, "%-8s \xB3 The quick brown fox jumps. BOXES \xDA\xC4\xC2\xBF\xC9\xCD\xBB\xB0\xB1\xB2\xDB 0123", kSets[s].name);
    for (int col = 0; col < cols && line[col]; ++col)
      for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 8; ++c) {
          uint8_t v = At(font[static_cast<uint8_t>(line[col])], r, c) ? 255 : 0;
          for (int dy = 0; dy < scale; ++dy)
            for (int dx = 0; dx < scale; ++dx)
              img[static_cast<size_t>((s * 16 + r) * scale + dy) * width + (col * 8 + c) * scale + dx] = v;
        }
  }
  return WritePng(outPath, img, width, height) ? 0 : 1;
}


int Sheet(const std::string& in, const std::string& outPath) {
  Font font;
  std::string error;
  if (!fontfile::ReadFile(in, font, error)) {
    std::fprintf(stderr, "%s: %s\n", in.c_str(), error.c_str());
    return 1;
  }
  const int scale = 2;
  const char* sample[] = {
      "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB",
      "\xBA The quick brown fox jumps over the  \xBA",
      "\xBA lazy dog. THE QUICK BROWN FOX JUMPS \xBA",
      "\xBA OVER THE LAZY DOG! 0123456789 (ok?) \xBA",
      "\xBA Gr\x81\xE1""e, caf\x82, na\x8Bve \xA8Qu\x82 tal? 50% \x9C""3 \xBA",
      "\xCC\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xB9",
      "\xBA \xDA\xC4\xC4\xC2\xC4\xC4\xBF \xB0\xB0\xB1\xB1\xB2\xB2\xDB\xDB \xDC\xDC\xDF\xDF\xDD\xDE  {[<|>]} @#$&*  \xBA",
      "\xBA \xC3\xC4\xC4\xC5\xC4\xC4\xB4 minimum wave: jig, quiz, \xBA",
      "\xBA \xC0\xC4\xC4\xC1\xC4\xC4\xD9 Hamburg Illinois Mmmm... \xBA",
      "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC",
  };
  const int textCols = 40, textRows = 10;
  const int gridCell = 10;  // 8 columns and a gap of two
  int width = std::max(textCols * 8, 16 * gridCell) * scale;
  int height = (textRows * 16 + 8 + 16 * 18) * scale;
  std::vector<uint8_t> img(static_cast<size_t>(width) * height, 0);
  auto plot = [&](int x, int y, uint8_t v) {
    for (int dy = 0; dy < scale; ++dy)
      for (int dx = 0; dx < scale; ++dx) img[static_cast<size_t>(y * scale + dy) * width + x * scale + dx] = v;
  };
  auto glyph = [&](int code, int x0, int y0, uint8_t bg) {
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 8; ++c) plot(x0 + c, y0 + r, At(font[code], r, c) ? 255 : bg);
  };
  for (int row = 0; row < textRows; ++row)
    for (int col = 0; col < textCols; ++col) {
      const char* line = sample[row];
      int code = col < static_cast<int>(std::strlen(line)) ? static_cast<uint8_t>(line[col]) : ' ';
      glyph(code, col * 8, row * 16, 0);
    }
  for (int code = 0; code < 256; ++code)
    glyph(code, (code % 16) * gridCell, textRows * 16 + 8 + (code / 16) * 18, 40);
  return WritePng(outPath, img, width, height) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 4 && std::string(argv[1]) == "generate") return Generate(argv[2], argv[3]);
    if (argc == 4 && std::string(argv[1]) == "sheet") return Sheet(argv[2], argv[3]);
    if (argc == 4 && std::string(argv[1]) == "overview") return Overview(argv[2], argv[3]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[2], e.what());
    return 1;
  }
  std::fprintf(stderr,
               "usage: %s generate CONSOLEFONTS_DIR SETS_DIR\n"
               "       %s sheet SET.txt OUT.png\n"
               "       %s overview SETS_DIR OUT.png\n",
               argv[0], argv[0], argv[0]);
  return 2;
}
