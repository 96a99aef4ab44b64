// The terminal's picture: a grid of character cells with 24-bit or
// 256-colour foreground and background, brought up to date by sending only
// the cells that changed (moving rows when the picture scrolled), inside
// one synchronised update per frame.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/render.h"

namespace host::term {

struct Cell {
  char32_t ch = ' ';
  uint32_t fg = 0xAAAAAA, bg = 0;  // 0x00RRGGBB
  bool operator==(const Cell&) const = default;
};

// The xterm 256-colour index nearest to a colour (the 6 x 6 x 6 cube or
// the grey ramp).
int Xterm256(uint32_t rgb);

// The text page as cells: code page 437 as the IBM glyphs in Unicode.
void TextGrid(const std::vector<TextCell>& cells, std::vector<Cell>& grid);

// Where a graphics picture sits on the terminal, in cells; every cell
// holds two pixels, one above the other.
struct PicturePlace {
  int col = 0, row = 0, cols = 0, rows = 0;
};
// A frame as half-block cells filling a cols x rows terminal, the picture
// at 4:3 in the middle (each pixel the average of the frame pixels it
// covers).
PicturePlace HalfBlockGrid(const Frame& frame, int cols, int rows, std::vector<Cell>& grid);

// A terminal cell (1-based, as mouse reports give it) -> the mouse
// driver's coordinates (640 x 200), for the text page at the top left or a
// picture where HalfBlockGrid put it; false outside them.
bool CellToDriver(int col, int row, bool text, const PicturePlace& picture, int* x, int* y);

// The w x h grid in the middle of a cols x rows terminal (at col, row,
// 0-based), the rest blank: into out.
void PlaceGrid(const std::vector<Cell>& grid, int w, int h, int cols, int rows, int col, int row,
               std::vector<Cell>& out);

// A terminal too small for the need_cols x need_rows text page: a notice,
// centred, saying the size it has and the size it needs.
void SizeNotice(int cols, int rows, int need_cols, int need_rows, std::vector<Cell>& out);

class ScreenWriter {
 public:
  explicit ScreenWriter(bool truecolour = true) : truecolour_(truecolour) {}
  // The terminal's size; the next Draw repaints everything.
  void Resize(int cols, int rows);
  void Invalidate() { full_ = true; }
  // The bytes that turn the terminal's last picture into grid (w x h cells
  // from the top left, clipped to the terminal), with the terminal's
  // cursor at (cursor_col, cursor_row), 0-based, or hidden when negative.
  // Empty when nothing changed.
  std::string Draw(const std::vector<Cell>& grid, int w, int h, int cursor_col, int cursor_row);

 private:
  void Pen(std::string& out, uint32_t fg, uint32_t bg);
  // When the new picture is the old one moved up or down (a scrolling
  // article), moves the terminal's rows instead of redrawing them.
  void Scroll(std::string& out, const std::vector<Cell>& grid, int w, int draw_w, int draw_h);
  bool truecolour_;
  int cols_ = 80, rows_ = 25;
  bool full_ = true;
  std::vector<Cell> shown_;
  uint32_t pen_fg_ = ~0u, pen_bg_ = ~0u;
  int cursor_col_ = -2, cursor_row_ = -2;  // where the terminal shows it; -2 unknown
};

}  // namespace host::term
