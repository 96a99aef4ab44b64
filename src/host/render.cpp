/*
 * Reads the emulated VGA's registers, DAC and memory and produces either pixels or a description
 * of the text page. RenderFrame picks one renderer by mode, and each of them resizes the caller's
 * Frame and fills it. The text functions share the helpers for addresses, colours, blink and the
 * pointer cell, so cells, cursor and pixels follow the same rules. ScreenWatch keeps a byte copy
 * of the state that affects the picture and compares it with the current state, so a caller can
 * skip rendering. What a renderer reads must therefore also be covered by ScreenWatch::Changed, or
 * a change would go unnoticed.
 */
#include "host/render.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "vpc/cp437.h"
#include "vpc/memory.h"
#include "vpc/mouse.h"
#include "vpc/vga.h"

namespace host {
namespace {

// DAC entries hold 6 bits a channel. Repeating the top two bits at the bottom spreads them over
// the full 8-bit range: 63 becomes 252 | 3 = 255, 32 becomes 128 | 2 = 130, and 0 stays 0.
uint32_t DacColour(const vpc::VgaState& vga, int index) {
  auto c8 = [](uint8_t v) { return static_cast<uint32_t>(((v & 0x3F) << 2) | ((v & 0x3F) >> 4)); };
  const uint8_t* d = &vga.dac[(index & 0xFF) * 3];
  return c8(d[0]) << 16 | c8(d[1]) << 8 | c8(d[2]);
}

// Attribute colour index -> DAC index through the palette registers.
int PaletteIndex(const vpc::VgaState& vga, int colour) {
  // The palette register gives the low six bits and bits 2-3 of register 14h become bits 6-7. With
  // a palette entry of 07h and 04h in register 14h the result is 47h.
  return (vga.attr[colour & 15] & 0x3F) | ((vga.attr[0x14] & 0x0C) << 4);
}

// Cell addresses count character and attribute pairs; which is 0 for the character and 1 for the
// attribute. The mask wraps within the 32 KB text window, so cell 16384 reads the same bytes as
// cell 0.
uint8_t TextByte(uint32_t cell_addr, int which) {
  return *vpc::MemAt(0xB8000 + ((cell_addr * 2 + which) & 0x7FFF));
}

// The offset register counts units of two cells: 40 gives 80 cells. Zero falls back to 80, which
// also keeps ShownCursor from dividing by zero.
int CellsPerRow(const vpc::VgaState& vga) { return vga.crtc[0x13] ? vga.crtc[0x13] * 2 : 80; }

bool CharBlinkOn(const vpc::VgaState& vga) { return (vga.frames / 16) % 2 == 0; }  // 32-frame period
bool CursorBlinkOn(const vpc::VgaState& vga) { return (vga.frames / 8) % 2 == 0; }  // 16-frame period

// The cell the mouse driver's text pointer is on, or -1.
int PointerCell() {
  // The cell is counted on the screen, not in video memory, so callers compare it with row *
  // kTextCols + col even when rows lie further apart in memory. Position (639, 199) gives 24 * 80
  // + 79 = 1999.
  return vpc::MousePointerShown() ? (vpc::MouseY() / 8) * kTextCols + vpc::MouseX() / 8 : -1;
}

// A cell's shown attribute: the driver's text pointer inverts the colours
// (screen mask 77FFh, cursor mask 7700h).
uint8_t ShownAttr(uint8_t attr, int cell, int pointer_cell) {
  return cell == pointer_cell ? attr ^ 0x77 : attr;
}

struct CellColours {
  int fg, bg;
  bool fg_visible;
};

// Bit 7 is either blink or the background's high bit. Attribute 9Eh has foreground 14; with blink
// on its background is 1 and the character vanishes in the off phase, with blink off its
// background is 9 and the character stays.
CellColours Colours(uint8_t attr, bool blink, bool blink_on) {
  CellColours c{attr & 15, attr >> 4, true};
  if (blink) {
    c.bg &= 7;
    if ((attr & 0x80) && !blink_on) c.fg_visible = false;
  }
  return c;
}

// A glyph line's eight dots as masks, leftmost first: all ones for a set
// dot, so that a dot's colour is picked without a branch.
constexpr auto kBitMasks = [] {
  std::array<std::array<uint32_t, 8>, 256> t{};
  for (int v = 0; v < 256; ++v)
    for (int b = 0; b < 8; ++b) t[v][b] = (v & (0x80 >> b)) ? 0xFFFFFFFFu : 0u;
  return t;
}();

void RenderText(const vpc::VgaState& vga, Frame& f) {
  f.width = 720;
  f.height = 400;
  f.pixels.resize(static_cast<size_t>(f.width) * f.height);
  const uint32_t start = vpc::VgaStartAddress();
  const int scan = vpc::VgaPresetRowScan();
  const int per_row = CellsPerRow(vga);
  const bool blink = vpc::VgaBlinkEnabled();
  const bool blink_on = CharBlinkOn(vga);
  const bool line_graphics = vga.attr[0x10] & 0x04;
  const uint8_t* font = &vga.font[(vga.seq[3] & 3) * 8192];
  const uint32_t cursor = vpc::VgaCursorAddress();
  const bool cursor_shown = vpc::VgaCursorEnabled() && CursorBlinkOn(vga);
  const int cursor_start = vpc::VgaCursorStart(), cursor_end = vpc::VgaCursorEnd();
  const int pointer_cell = PointerCell();
  uint32_t palette[16];
  for (int i = 0; i < 16; ++i) palette[i] = DacColour(vga, PaletteIndex(vga, i));
  struct Cell {
    const uint8_t* glyph;  // null: foreground hidden by blink
    uint32_t fg, bg;
    bool ninth, cursor;
  } cells[80];
  int cells_row = -1;
  for (int y = 0; y < 400; ++y) {
    const int vy = y + scan;
    const int row = vy / 16, line = vy % 16;
    if (row != cells_row) {  // work out a character row once for its 16 lines
      cells_row = row;
      for (int col = 0; col < 80; ++col) {
        const uint32_t addr = start + static_cast<uint32_t>(row * per_row + col);
        const uint8_t ch = TextByte(addr, 0);
        const CellColours c = Colours(ShownAttr(TextByte(addr, 1), row * kTextCols + col, pointer_cell), blink, blink_on);
        // Glyphs lie 32 bytes apart in the font although 16 lines of each are drawn, hence ch *
        // 32.
        cells[col] = {c.fg_visible ? font + ch * 32 : nullptr, palette[c.fg], palette[c.bg],
                      line_graphics && ch >= 0xC0 && ch <= 0xDF, cursor_shown && addr == cursor};
      }
    }
    uint32_t* out = &f.pixels[static_cast<size_t>(y) * 720];
    for (int col = 0; col < 80; ++col, out += 9) {
      const Cell& c = cells[col];
      uint8_t bits = c.glyph ? c.glyph[line] : 0;
      // This comes after the blink test, so the cursor shows even over a character hidden by
      // blink. A start line beyond the end line matches nothing and draws no cursor.
      if (c.cursor && line >= cursor_start && line <= cursor_end) bits = 0xFF;
      const uint32_t* m = kBitMasks[bits].data();
      const uint32_t diff = c.fg ^ c.bg;
      // Where the mask is all ones, bg ^ (fg ^ bg) gives fg; where it is zero, bg remains.
      for (int b = 0; b < 8; ++b) out[b] = c.bg ^ (diff & m[b]);
      // The ninth dot repeats the eighth for the line-drawing codes so that horizontal lines join
      // between cells; other cells get a background gap, under the cursor too.
      out[8] = c.ninth && (bits & 1) ? c.fg : c.bg;
    }
  }
}

// The driver's graphics pointer: an arrow, '#' drawn in white, '.' its black
// outline, hot spot at the top left.
constexpr const char* kArrow[] = {
    ".",          "..",         ".#.",        ".##.",       ".###.",      ".####.",
    ".#####.",    ".######.",   ".#######.",  ".########.", ".#####....", ".##.##.",
    ".#. .##.",   "..  .##.",   "     .##.",  "     ...",
};

void DrawGraphicsPointer(Frame& f) {
  // The mouse column is halved to match frames 320 pixels wide: 300 lands on pixel 150. Rows are
  // taken as they are.
  const int x0 = vpc::MouseX() / 2, y0 = vpc::MouseY();
  for (int dy = 0; dy < 16; ++dy) {
    for (int dx = 0; kArrow[dy][dx]; ++dx) {
      const char m = kArrow[dy][dx];
      const int x = x0 + dx, y = y0 + dy;
      // Spaces in the arrow leave the picture beneath as it is, and dots past the right or bottom
      // edge are dropped.
      if (m == ' ' || x >= f.width || y >= f.height) continue;
      f.pixels[static_cast<size_t>(y) * f.width + x] = m == '#' ? 0xFFFFFF : 0x000000;
    }
  }
}

void Render13(const vpc::VgaState& vga, Frame& f) {
  f.width = 320;
  f.height = 200;
  f.pixels.resize(320 * 200);
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = DacColour(vga, i);
  const uint8_t* mem = vpc::MemAt(0xA0000);
  for (int i = 0; i < 320 * 200; ++i) f.pixels[i] = colours[mem[i]];
  if (vpc::MousePointerShown()) DrawGraphicsPointer(f);
}

// Unchained 256 colours: pixel x of a row in plane x mod 4 at byte x / 4,
// rows the offset register apart from the display start, as many as the
// display end and the scan lines per row give (240 in the picture mode).
void RenderPlanar(const vpc::VgaState& vga, Frame& f) {
  f.width = 320;
  // The clamp gives at least one row and bounds the frame; ShownSize repeats it and has to agree.
  f.height = std::clamp(vpc::VgaShownRows(), 1, 480);
  f.pixels.resize(static_cast<size_t>(f.width) * f.height);
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = DacColour(vga, i);
  const uint32_t start = vpc::VgaStartAddress();
  const uint32_t line = static_cast<uint32_t>(vpc::VgaLineBytes());
  for (int y = 0; y < f.height; ++y) {
    uint32_t* out = &f.pixels[static_cast<size_t>(y) * f.width];
    const uint32_t row = start + static_cast<uint32_t>(y) * line;
    for (int x = 0; x < f.width; ++x) {
      // The wrap is applied to the byte offset before the plane's base is added, so a row running
      // off the end continues at the start of the same plane. The mask works as long as kPlaneSize
      // is a power of two.
      const uint32_t at = (row + static_cast<uint32_t>(x >> 2)) & (vpc::kPlaneSize - 1);
      out[x] = colours[vga.planes[static_cast<uint32_t>(x & 3) * vpc::kPlaneSize + at]];
    }
  }
  if (vpc::MousePointerShown()) DrawGraphicsPointer(f);
}

// VESA mode 101h: 640 x 480 bytes from the start of its memory.
void RenderVesa(const vpc::VgaState& vga, Frame& f) {
  f.width = 640;
  f.height = 480;
  f.pixels.resize(640 * 480);
  uint32_t colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = DacColour(vga, i);
  const uint8_t* mem = vga.vesa_memory.data();
  for (int i = 0; i < 640 * 480; ++i) f.pixels[i] = colours[mem[i]];
}

}  // namespace

bool ShowsText() { return vpc::Vga().mode != 0x13 && vpc::Vga().vesa_mode == 0; }

// These sizes must match what the renderers set. For text the outputs are left unwritten, so
// callers need to check the result first.
bool ShownSize(int* width, int* height) {
  const vpc::VgaState& vga = vpc::Vga();
  if (ShowsText()) return false;
  *width = vga.vesa_mode ? 640 : 320;
  *height = vga.vesa_mode ? 480 : vpc::VgaUnchained() ? std::clamp(vpc::VgaShownRows(), 1, 480) : 200;
  return true;
}

void RenderFrame(Frame& frame) {
  const vpc::VgaState& vga = vpc::Vga();
  // The order matters: VESA takes precedence over the other state, and an unchained picture can
  // still carry mode 13h, so it has to be tested before the plain 13h case.
  if (vga.vesa_mode) {
    RenderVesa(vga, frame);
  } else if (vpc::VgaUnchained()) {
    RenderPlanar(vga, frame);
  } else if (vga.mode == 0x13) {
    Render13(vga, frame);
  } else {
    RenderText(vga, frame);
  }
}

void ShownTextCells(std::vector<TextCell>& cells) {
  const vpc::VgaState& vga = vpc::Vga();
  cells.resize(kTextCols * kTextRows);
  const uint32_t start = vpc::VgaStartAddress();
  const int per_row = CellsPerRow(vga);
  const bool blink = vpc::VgaBlinkEnabled();
  const bool blink_on = CharBlinkOn(vga);
  const int pointer_cell = PointerCell();
  uint32_t palette[16];
  for (int i = 0; i < 16; ++i) palette[i] = DacColour(vga, PaletteIndex(vga, i));
  for (int row = 0; row < kTextRows; ++row) {
    for (int col = 0; col < kTextCols; ++col) {
      const uint32_t addr = start + static_cast<uint32_t>(row * per_row + col);
      const int cell = row * kTextCols + col;
      const CellColours c = Colours(ShownAttr(TextByte(addr, 1), cell, pointer_cell), blink, blink_on);
      TextCell& t = cells[cell];
      // A character in its hidden blink phase is reported as a space, so equal cells mean an equal
      // look without knowing the phase. The cursor is not included; ShownCursor gives it.
      t.ch = c.fg_visible ? TextByte(addr, 0) : ' ';
      t.fg = palette[c.fg];
      t.bg = palette[c.bg];
    }
  }
}

bool ShownCursor(int* col, int* row) {
  if (!vpc::VgaCursorEnabled() || vpc::VgaCursorStart() > vpc::VgaCursorEnd()) return false;
  const int per_row = CellsPerRow(vpc::Vga());
  // The distance is taken modulo 16384 cells, so a page that wraps is handled and a cursor before
  // the start becomes a large offset that fails the row test. With 80 cells a row, start 80 and
  // cursor 245 give 165: row 2, column 5.
  const int offset = (vpc::VgaCursorAddress() - vpc::VgaStartAddress()) & 0x3FFF;
  if (offset / per_row >= kTextRows || offset % per_row >= kTextCols) return false;
  *row = offset / per_row;
  *col = offset % per_row;
  return true;
}

namespace {

// The screen's state piece by piece against the last: compared in place
// while it matches (a waiting screen costs no copy), kept from the first
// difference on.
class Snapshot {
 public:
  // Borrows the vector and updates it in place, so it has to outlive this object. Pieces are
  // matched by position alone and must be added in a fixed order.
  explicit Snapshot(std::vector<uint8_t>& last) : last_(last) {}
  void Add(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    if (same_) {
      if (at_ + n <= last_.size() && std::memcmp(last_.data() + at_, b, n) == 0) {
        at_ += n;
        return;
      }
      // From the first difference on, the old tail is cut off and this and later pieces are
      // appended, so the vector ends up as a full copy of the new state.
      same_ = false;
      last_.resize(at_);
    }
    last_.insert(last_.end(), b, b + n);
  }
  // Whether the pieces differed from the last ones (they are the last now).
  bool Changed() {
    // Pieces that all matched but ended sooner than last time are a change too; the leftover tail
    // is dropped.
    if (same_ && at_ != last_.size()) {
      last_.resize(at_);
      same_ = false;
    }
    return !same_;
  }

 private:
  std::vector<uint8_t>& last_;
  size_t at_ = 0;
  bool same_ = true;
};

}  // namespace

// Even after a difference the remaining pieces are still added, since the copy must be complete
// for the next call. The mode and geometry go in before the video memory, because they decide
// which memory follows. An empty copy, as at first or after Invalidate, reports a change.
bool ScreenWatch::Changed() {
  const vpc::VgaState& vga = vpc::Vga();
  Snapshot now(last_);
  now.Add(&vga.mode, 1);
  now.Add(vga.crtc.data(), vga.crtc.size());
  now.Add(vga.attr.data(), vga.attr.size());
  now.Add(vga.seq.data(), vga.seq.size());
  now.Add(vga.dac.data(), vga.dac.size());
  const bool shown = vpc::MousePointerShown();
  // A hidden pointer's position is stored as zeros, so moving it causes no redraw.
  const int pointer[3] = {shown, shown ? vpc::MouseX() : 0, shown ? vpc::MouseY() : 0};
  now.Add(pointer, sizeof pointer);
  const int geometry[2] = {vga.vesa_mode, vpc::VgaUnchained()};
  now.Add(geometry, sizeof geometry);
  if (vga.vesa_mode) {
    now.Add(vga.vesa_memory.data(), 640 * 480);
  } else if (vpc::VgaUnchained()) {
    now.Add(vga.planes.data(), vga.planes.size());
  } else if (vga.mode == 0x13) {
    now.Add(vpc::MemAt(0xA0000), 320 * 200);
  } else {
    const uint32_t start = vpc::VgaStartAddress();
    const int per_row = CellsPerRow(vga);
    // One row more than the page: the preset row scan can show part of it.
    // The blink bits matter only while blinking characters are hidden.
    const bool blink_phase = vpc::VgaBlinkEnabled() && CharBlinkOn(vga);
    uint8_t attrs = 0;
    for (int row = 0; row <= kTextRows; ++row) {
      const uint32_t first = (start + static_cast<uint32_t>(row * per_row)) * 2 & 0x7FFF;
      const uint8_t* p = vpc::MemAt(0xB8000 + first);
      // A row that crosses the end of the 32 KB window is added in two parts: from 7FC0h, 64 bytes
      // come up to the end and the other 96 from the window's start.
      const size_t n = std::min<size_t>(kTextCols * 2, 0x8000 - first);
      now.Add(p, n);
      if (n < kTextCols * 2) now.Add(vpc::MemAt(0xB8000), kTextCols * 2 - n);
      if (blink_phase)
        for (size_t i = 1; i < n; i += 2) attrs |= p[i];
    }
    const bool any_blink = (attrs & 0x80) != 0;
    const int block = vga.seq[3] & 3;
    now.Add(&vga.font[block * 8192], 8192);
    int col, row;
    // The phases are stored as they affect the picture, not as raw frame counts. The first byte
    // changes with the blink phase when bit 7 was found in the attributes, the second when the
    // cursor lies on the page; otherwise both stay constant and the screen counts as unchanged.
    const uint8_t phases[2] = {static_cast<uint8_t>(any_blink),
                               static_cast<uint8_t>(ShownCursor(&col, &row) && CursorBlinkOn(vga))};
    now.Add(phases, sizeof phases);
  }
  return now.Changed();
}

TextLook ShownTextLook() {
  const vpc::VgaState& vga = vpc::Vga();
  TextLook look;
  for (int i = 0; i < 16; ++i) look.palette[i] = DacColour(vga, PaletteIndex(vga, i));
  look.blink = vpc::VgaBlinkEnabled();
  const bool line_graphics = vga.attr[0x10] & 0x04;
  const uint8_t* font = &vga.font[(vga.seq[3] & 3) * 8192];
  for (int ch = 0; ch < 256; ++ch) {
    const bool ninth = line_graphics && ch >= 0xC0 && ch <= 0xDF;
    for (int line = 0; line < 16; ++line) {
      const uint8_t bits = font[ch * 32 + line];
      // The eight font bits move up to make room for the ninth dot in bit 0: 81h becomes 102h, or
      // 103h where the eighth dot is repeated.
      look.glyphs[ch][line] = static_cast<uint16_t>(bits << 1 | (ninth ? bits & 1 : 0));
    }
  }
  return look;
}

std::vector<std::string> VisibleTextRows() {
  std::vector<std::string> rows;
  const uint32_t start = vpc::VgaStartAddress();
  const int per_row = CellsPerRow(vpc::Vga());
  for (int r = 0; r < 25; ++r) {
    std::string line;
    for (int c = 0; c < 80; ++c) {
      // Characters outside ASCII take several bytes, so a byte index into the row is not its
      // column.
      vpc::AppendUtf8(line, vpc::Cp437ToUnicode(TextByte(start + static_cast<uint32_t>(r * per_row + c), 0)));
    }
    rows.push_back(line);
  }
  return rows;
}

std::string VisibleTextCodes() {
  // Read straight from the text page: the headless host asks this at every
  // step of a wait for text.
  std::string codes(25 * 80, '\0');
  const uint8_t* page = vpc::MemAt(0xB8000);
  const uint32_t start = vpc::VgaStartAddress();
  const int per_row = CellsPerRow(vpc::Vga());
  for (int r = 0; r < 25; ++r) {
    const uint32_t first = (start + static_cast<uint32_t>(r * per_row)) * 2 & 0x7FFF;
    char* out = codes.data() + r * 80;
    // A row starting at 7F60h ends exactly at 8000h and still takes the plain path; a later start
    // needs the mask on each access.
    if (first + 2 * 80 <= 0x8000) {  // the row does not wrap: a plain stride
      const uint8_t* row = page + first;
      for (int c = 0; c < 80; ++c) out[c] = static_cast<char>(row[2 * c]);
    } else {
      for (int c = 0; c < 80; ++c) out[c] = static_cast<char>(page[(first + 2 * static_cast<uint32_t>(c)) & 0x7FFF]);
    }
  }
  return codes;
}

std::vector<std::string> VisibleCellRows() {
  std::vector<std::string> rows;
  const uint32_t start = vpc::VgaStartAddress();
  const int per_row = CellsPerRow(vpc::Vga());
  // Room for the separating space, four hex digits and the terminator. An A in attribute 07h
  // prints as 4107, and a row comes to 80 * 5 - 1 = 399 characters.
  char hex[6];
  for (int r = 0; r < 25; ++r) {
    std::string line;
    for (int c = 0; c < 80; ++c) {
      const uint32_t addr = start + static_cast<uint32_t>(r * per_row + c);
      std::snprintf(hex, sizeof hex, "%s%02X%02X", c ? " " : "", TextByte(addr, 0), TextByte(addr, 1));
      line += hex;
    }
    rows.push_back(line);
  }
  return rows;
}

}  // namespace host
