/*
 * Builds grids of cells from text pages, frames and notices, and turns a grid into the escape
 * sequences that bring the terminal up to date. ScreenWriter keeps shown_, its model of what the
 * terminal displays, along with the last colours and cursor position sent. Draw first tries to
 * scroll rows into place, then sends the cells that still differ, so the model must change in step
 * with every byte sent. Resize or Invalidate discards it when it can no longer be relied on.
 */
#include "host/term/screen.h"

#include <algorithm>
#include <cstdio>

#include "vpc/cp437.h"

namespace host::term {
namespace {

constexpr char32_t kUpperHalf = 0x2580;
// Has bits above the 24 colour bits, so it equals no real colour and forces a redraw or a new
// colour sequence.
constexpr uint32_t kUnknown = ~0u;

int Sq(int v) { return v * v; }

// Whether the terminal already shows want where it has have: a blank shows
// only its background.
bool LooksSame(const Cell& want, const Cell& have) {
  return want == have || (want.ch == ' ' && have.ch == ' ' && want.bg == have.bg);
}

int Distance(uint32_t a, int r, int g, int b) {
  return Sq(static_cast<int>(a >> 16 & 0xFF) - r) + Sq(static_cast<int>(a >> 8 & 0xFF) - g) +
         Sq(static_cast<int>(a & 0xFF) - b);
}

}  // namespace

// Compares the best cube colour with the best grey by squared distance; a tie goes to the cube.
// For 0x808080 the cube offers 135 per channel (index 102, distance 147), but the grey ramp has
// 128 exactly, giving 232 + 12 = 244.
int Xterm256(uint32_t rgb) {
  static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  auto nearest = [](int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i) {
      if (std::abs(kLevels[i] - v) < std::abs(kLevels[best] - v)) best = i;
    }
    return best;
  };
  const int r = nearest(rgb >> 16 & 0xFF), g = nearest(rgb >> 8 & 0xFF), b = nearest(rgb & 0xFF);
  const int cube = 16 + 36 * r + 6 * g + b;
  const int cube_d = Distance(rgb, kLevels[r], kLevels[g], kLevels[b]);
  const int avg = static_cast<int>((rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF)) / 3;
  // Subtracting 3 rather than 8 rounds to the nearest step of the ramp; the clamp keeps near-white
  // at its last entry.
  const int grey = std::clamp((avg - 3) / 10, 0, 23);
  const int level = 8 + grey * 10;
  return Distance(rgb, level, level, level) < cube_d ? 232 + grey : cube;
}

void TextGrid(const std::vector<TextCell>& cells, std::vector<Cell>& grid) {
  grid.resize(cells.size());
  for (size_t i = 0; i < cells.size(); ++i) grid[i] = {vpc::Cp437ToUnicode(cells[i].ch), cells[i].fg, cells[i].bg};
}

// On an 80 x 25 terminal h is min(50, 60) = 50 and w is 66, so the picture takes 25 rows and
// starts at column 7. Without a usable size the place returned is empty, which CellToDriver
// rejects.
PicturePlace HalfBlockGrid(const Frame& f, int cols, int rows, std::vector<Cell>& grid) {
  grid.assign(static_cast<size_t>(cols) * rows, Cell{' ', 0, 0});
  PicturePlace p;
  if (cols <= 0 || rows <= 0 || f.width <= 0 || f.height <= 0) return p;
  // Pixels across and down at 4:3, two pixels a cell down.
  int h = std::min(rows * 2, cols * 3 / 4);
  // An even height gives every cell both its halves.
  h -= h % 2;
  if (h < 2) h = 2;
  const int w = std::min(cols, h * 4 / 3);
  p.cols = w;
  p.rows = h / 2;
  p.col = (cols - w) / 2;
  p.row = (rows - p.rows) / 2;
  auto average = [&](int px, int py) {
    // At least one frame pixel is taken even when the picture is larger than the frame, so n is
    // never 0 in the division below.
    const int x0 = px * f.width / w, x1 = std::max(x0 + 1, (px + 1) * f.width / w);
    const int y0 = py * f.height / h, y1 = std::max(y0 + 1, (py + 1) * f.height / h);
    uint32_t r = 0, g = 0, b = 0, n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const uint32_t c = f.pixels[static_cast<size_t>(y) * f.width + x];
        r += c >> 16 & 0xFF, g += c >> 8 & 0xFF, b += c & 0xFF, ++n;
      }
    }
    return (r + n / 2) / n << 16 | (g + n / 2) / n << 8 | (b + n / 2) / n;
  };
  for (int cy = 0; cy < p.rows; ++cy) {
    for (int cx = 0; cx < w; ++cx) {
      const uint32_t top = average(cx, cy * 2), bottom = average(cx, cy * 2 + 1);
      Cell& c = grid[static_cast<size_t>(p.row + cy) * cols + p.col + cx];
      // The half block shows top as foreground and bottom as background. Equal halves become a
      // blank, which LooksSame compares by background alone.
      c = top == bottom ? Cell{' ', top, bottom} : Cell{kUpperHalf, top, bottom};
    }
  }
  return p;
}

void PlaceGrid(const std::vector<Cell>& grid, int w, int h, int cols, int rows, int col, int row,
               std::vector<Cell>& out) {
  out.assign(static_cast<size_t>(cols) * rows, Cell{' ', 0xAAAAAA, 0});
  // Only the right and bottom edges are clipped, so col and row must not be negative.
  for (int y = 0; y < h && y + row < rows; ++y) {
    for (int x = 0; x < w && x + col < cols; ++x) {
      out[static_cast<size_t>(y + row) * cols + (x + col)] = grid[static_cast<size_t>(y) * w + x];
    }
  }
}

void SizeNotice(int cols, int rows, int need_cols, int need_rows, std::vector<Cell>& out) {
  out.assign(static_cast<size_t>(std::max(cols, 0)) * std::max(rows, 0), Cell{' ', 0xAAAAAA, 0});
  const std::string lines[] = {
      "This terminal is " + std::to_string(cols) + "x" + std::to_string(rows) + ".",
      "The issue needs " + std::to_string(need_cols) + "x" + std::to_string(need_rows) + ":",
      "make the window larger.",
  };
  const int top = std::max(0, (rows - 3) / 2);
  for (int i = 0; i < 3 && top + i < rows; ++i) {
    const std::string& text = lines[i];
    // Text wider than the terminal loses its end. At 40 columns a 23-character line starts at
    // column 8.
    const int n = std::min(static_cast<int>(text.size()), cols);
    const int left = (cols - n) / 2;
    for (int k = 0; k < n; ++k) {
      out[static_cast<size_t>(top + i) * cols + left + k] = Cell{static_cast<char32_t>(text[k]), 0xFFFFFF, 0};
    }
  }
}

bool CellToDriver(int col, int row, bool text, const PicturePlace& picture, int* x, int* y) {
  if (col < 1 || row < 1) return false;
  if (text) {
    if (col > kTextCols || row > kTextRows) return false;
    *x = (col - 1) * 8;
    *y = (row - 1) * 8;
    return true;
  }
  if (picture.cols <= 0 || picture.rows <= 0) return false;
  // The half aims at the middle of the cell: with a picture 66 cells wide starting at column 7,
  // mouse column 8 gives 0.5 / 66 of 640, so x is 4.
  const double fx = (col - 1 - picture.col + 0.5) / picture.cols;
  const double fy = (row - 1 - picture.row + 0.5) / picture.rows;
  if (fx < 0 || fx >= 1 || fy < 0 || fy >= 1) return false;
  *x = std::clamp(static_cast<int>(fx * 640), 0, 639);
  *y = std::clamp(static_cast<int>(fy * 200), 0, 199);
  return true;
}

void ScreenWriter::Resize(int cols, int rows) {
  // shown_ keeps its old size until the next Draw, which sees full_ and reallocates it before
  // reading it.
  cols_ = std::max(1, cols);
  rows_ = std::max(1, rows);
  full_ = true;
}

void ScreenWriter::Pen(std::string& out, uint32_t fg, uint32_t bg) {
  if (fg == pen_fg_ && bg == pen_bg_) return;
  char sgr[64];
  if (truecolour_) {
    std::snprintf(sgr, sizeof sgr, "\x1b[38;2;%u;%u;%u;48;2;%u;%u;%um", fg >> 16 & 0xFF, fg >> 8 & 0xFF, fg & 0xFF,
                  bg >> 16 & 0xFF, bg >> 8 & 0xFF, bg & 0xFF);
  } else {
    std::snprintf(sgr, sizeof sgr, "\x1b[38;5;%d;48;5;%dm", Xterm256(fg), Xterm256(bg));
  }
  out += sgr;
  pen_fg_ = fg;
  pen_bg_ = bg;
}

// Counts for each shift k how many new rows equal the old row k further down; positive k moves the
// content up. If 24 of 25 rows match at k = 1 and 5 match in place, the terminal is told to scroll
// up by one. On equal counts the smaller shift stays.
void ScreenWriter::Scroll(std::string& out, const std::vector<Cell>& grid, int w, int draw_w, int draw_h) {
  auto row_is = [&](int new_row, int old_row) {
    for (int c = 0; c < draw_w; ++c) {
      if (!LooksSame(grid[static_cast<size_t>(new_row) * w + c], shown_[static_cast<size_t>(old_row) * cols_ + c])) {
        return false;
      }
    }
    return true;
  };
  auto matches = [&](int k) {  // rows the terminal already shows k rows further down
    int n = 0;
    for (int r = std::max(0, -k); r < draw_h && r + k < draw_h; ++r) n += row_is(r, r + k);
    return n;
  };
  const int still = matches(0);
  if (still == draw_h) return;
  int best = 0, best_n = still;
  for (int k = 1; k < draw_h / 2; ++k) {
    for (int dir : {k, -k}) {
      const int n = matches(dir);
      if (n > best_n) best = dir, best_n = n;
    }
  }
  // Worth it only when it saves redrawing several rows.
  if (best == 0 || best_n < still + 3) return;
  char seq[48];
  // The scroll region is limited to the drawn rows and then reset. This moves the terminal's
  // cursor, so Draw must position it again before writing.
  std::snprintf(seq, sizeof seq, "\x1b[1;%dr\x1b[%d%c\x1b[r", draw_h, std::abs(best), best > 0 ? 'S' : 'T');
  out += seq;
  // The rows moved; those scrolled in hold whatever the terminal fills
  // them with, so they are drawn afresh.
  std::vector<Cell> moved(shown_);
  // Whole terminal rows are moved in the model, past draw_w too, because the terminal scrolls its
  // full width.
  for (int r = 0; r < draw_h; ++r) {
    const int from = r + best;
    for (int c = 0; c < cols_; ++c) {
      moved[static_cast<size_t>(r) * cols_ + c] =
          from >= 0 && from < draw_h ? shown_[static_cast<size_t>(from) * cols_ + c] : Cell{' ', kUnknown, kUnknown};
    }
  }
  shown_.swap(moved);
}

std::string ScreenWriter::Draw(const std::vector<Cell>& grid, int w, int h, int cursor_col, int cursor_row) {
  std::string out;
  if (full_) {
    full_ = false;
    shown_.assign(static_cast<size_t>(cols_) * rows_, Cell{' ', kUnknown, kUnknown});
    pen_fg_ = pen_bg_ = kUnknown;
    cursor_col_ = cursor_row_ = -2;
    // Clearing fills with the current background, so black is set first; the 256-colour form
    // follows for terminals without truecolour.
    out += "\x1b[0m\x1b[48;2;0;0;0m";
    if (!truecolour_) out += "\x1b[48;5;16m";
    out += "\x1b[H\x1b[2J";
    // What the clearing left is black; cells outside the grid stay so.
    for (Cell& c : shown_) c = Cell{' ', kUnknown, 0};
  }
  int at_col = -1, at_row = -1;
  char move[32];
  const int draw_w = std::min(w, cols_), draw_h = std::min(h, rows_);
  Scroll(out, grid, w, draw_w, draw_h);
  for (int r = 0; r < draw_h; ++r) {
    for (int c = 0; c < draw_w; ++c) {
      const Cell& want = grid[static_cast<size_t>(r) * w + c];
      Cell& have = shown_[static_cast<size_t>(r) * cols_ + c];
      if (LooksSame(want, have)) continue;
      // Writing a character advances the cursor by one cell, so a run of changed cells needs a
      // single move. This relies on each character being one cell wide.
      if (at_row != r || at_col != c) {
        std::snprintf(move, sizeof move, "\x1b[%d;%dH", r + 1, c + 1);
        out += move;
      }
      // A blank shows no foreground, so when the background already fits, the pen's foreground is
      // kept and no colour sequence is sent.
      Pen(out, want.ch == ' ' && pen_bg_ == want.bg ? pen_fg_ : want.fg, want.bg);
      vpc::AppendUtf8(out, want.ch);
      have = want;
      at_row = r;
      at_col = c + 1;
    }
  }
  const bool drew = !out.empty();
  const bool show = cursor_col >= 0 && cursor_row >= 0 && cursor_col < cols_ && cursor_row < rows_;
  std::string cursor;
  // Drawing leaves the cursor after the last cell written, so it is put back even if its wanted
  // position is unchanged.
  if (show && (drew || cursor_col != cursor_col_ || cursor_row != cursor_row_)) {
    std::snprintf(move, sizeof move, "\x1b[%d;%dH", cursor_row + 1, cursor_col + 1);
    cursor += move;
    // Negative means hidden or unknown, so the cursor must also be made visible.
    if (cursor_col_ < 0) cursor += "\x1b[?25h";
    cursor_col_ = cursor_col;
    cursor_row_ = cursor_row;
  } else if (!show && cursor_col_ != -1) {
    cursor += "\x1b[?25l";
    cursor_col_ = cursor_row_ = -1;
  }
  // A cursor change alone needs no synchronised update; otherwise the cursor move goes inside it,
  // with the cells.
  if (!drew) return cursor;
  return "\x1b[?2026h" + out + cursor + "\x1b[?2026l";
}

}  // namespace host::term
