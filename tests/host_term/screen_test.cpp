#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/term/screen.h"

namespace {

using host::term::Cell;
using host::term::ScreenWriter;

std::vector<Cell> Grid(int w, int h, Cell fill = {' ', 0xAAAAAA, 0}) { return std::vector<Cell>(w * h, fill); }

int Count(const std::string& s, const std::string& what) {
  int n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

TEST(TermScreen, SendsOnlyWhatChangedInOneSynchronisedUpdate) {
  ScreenWriter w(true);
  w.Resize(80, 25);
  auto g = Grid(80, 25);
  g[0] = {0x263A, 0xFFFFFF, 0x0000AA};
  const std::string first = w.Draw(g, 80, 25, -1, -1);
  EXPECT_EQ(first.rfind("\x1b[?2026h", 0), 0u);
  EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
  EXPECT_NE(first.find("\xe2\x98\xba"), std::string::npos);  // the smiley as UTF-8
  EXPECT_NE(first.find("\x1b[38;2;255;255;255;48;2;0;0;170m"), std::string::npos);
  EXPECT_NE(first.find("\x1b[?25l"), std::string::npos);
  EXPECT_EQ(first.substr(first.size() - 8), "\x1b[?2026l");

  EXPECT_EQ(w.Draw(g, 80, 25, -1, -1), "");  // nothing changed: nothing sent

  g[2 * 80 + 10] = {'X', 0xAAAAAA, 0};
  g[2 * 80 + 11] = {'Y', 0xAAAAAA, 0};
  g[24 * 80 + 79] = {'Z', 0xFF5555, 0};
  const std::string next = w.Draw(g, 80, 25, -1, -1);
  EXPECT_EQ(next, "\x1b[?2026h\x1b[3;11H\x1b[38;2;170;170;170;48;2;0;0;0mXY\x1b[25;80H"
                  "\x1b[38;2;255;85;85;48;2;0;0;0mZ\x1b[?2026l");
}

TEST(TermScreen, AScrolledPageMovesRowsInsteadOfRedrawingThem) {
  ScreenWriter w(true);
  w.Resize(80, 25);
  std::vector<Cell> page(80 * 40);  // 40 rows of an article, 25 shown
  for (int r = 0; r < 40; ++r) {
    // Text and, after it, blanks (which the first drawing skips).
    for (int c = 0; c < 60; ++c) page[r * 80 + c] = {static_cast<char32_t>('A' + (r + c) % 26), 0xAAAAAA, 0};
  }
  auto view = [&](int top) { return std::vector<Cell>(page.begin() + top * 80, page.begin() + (top + 25) * 80); };
  w.Draw(view(0), 80, 25, -1, -1);
  // Down two rows: the terminal moves its rows up two, and only the two
  // new bottom rows are drawn.
  const std::string down = w.Draw(view(2), 80, 25, -1, -1);
  EXPECT_NE(down.find("\x1b[1;25r\x1b[2S\x1b[r"), std::string::npos);
  EXPECT_EQ(down.find("\x1b[1;1H"), std::string::npos);
  EXPECT_NE(down.find("\x1b[24;1H"), std::string::npos);
  EXPECT_LT(down.size(), 2 * 60 + 200u);
  // And back up one.
  const std::string up = w.Draw(view(1), 80, 25, -1, -1);
  EXPECT_NE(up.find("\x1b[1;25r\x1b[1T\x1b[r"), std::string::npos);
  EXPECT_NE(up.find("\x1b[1;1H"), std::string::npos);
  EXPECT_LT(up.size(), 60 + 200u);
  // Nothing is left to draw: the writer's idea of the terminal is the page.
  EXPECT_EQ(w.Draw(view(1), 80, 25, -1, -1), "");
  // An unrelated picture is not a scroll.
  auto other = view(1);
  for (auto& c : other) c.ch = '#';
  EXPECT_EQ(w.Draw(other, 80, 25, -1, -1).find("\x1b[1;25r"), std::string::npos);
}

TEST(TermScreen, TheCursorGoesWhereTheVgaHasIt) {
  ScreenWriter w(true);
  w.Resize(80, 25);
  auto g = Grid(80, 25);
  const std::string first = w.Draw(g, 80, 25, 5, 3);
  EXPECT_NE(first.find("\x1b[4;6H\x1b[?25h\x1b[?2026l"), std::string::npos);
  EXPECT_EQ(w.Draw(g, 80, 25, 5, 3), "");
  EXPECT_EQ(w.Draw(g, 80, 25, 6, 3), "\x1b[4;7H");
  EXPECT_EQ(w.Draw(g, 80, 25, -1, -1), "\x1b[?25l");
  EXPECT_EQ(w.Draw(g, 80, 25, 1, 1), "\x1b[2;2H\x1b[?25h");
}

TEST(TermScreen, TwoHundredFiftySixColoursWhenNotTrueColour) {
  EXPECT_EQ(host::term::Xterm256(0x000000), 16);
  EXPECT_EQ(host::term::Xterm256(0xFFFFFF), 231);
  EXPECT_EQ(host::term::Xterm256(0xFF0000), 196);
  EXPECT_EQ(host::term::Xterm256(0x808080), 244);  // the grey ramp is closer
  EXPECT_EQ(host::term::Xterm256(0x0000AA), 19);
  ScreenWriter w(false);
  w.Resize(80, 25);
  auto g = Grid(80, 25);
  g[0] = {'A', 0xFFFF55, 0x0000AA};
  const std::string s = w.Draw(g, 80, 25, -1, -1);
  EXPECT_NE(s.find("\x1b[38;5;227;48;5;19mA"), std::string::npos);
  EXPECT_EQ(s.find("38;2;"), std::string::npos);
}

TEST(TermScreen, ClipsToASmallTerminalAndRepaintsAfterAResize) {
  ScreenWriter w(true);
  w.Resize(40, 10);
  auto g = Grid(80, 25, {'x', 0xAAAAAA, 0});
  const std::string s = w.Draw(g, 80, 25, -1, -1);
  EXPECT_EQ(Count(s, "x"), 40 * 10);
  EXPECT_EQ(w.Draw(g, 80, 25, -1, -1), "");
  w.Resize(80, 25);
  EXPECT_EQ(Count(w.Draw(g, 80, 25, -1, -1), "x"), 80 * 25);
}

TEST(TermScreen, PicturesAsHalfBlocksAtFourToThree) {
  host::Frame f;
  f.width = 320;
  f.height = 200;
  f.pixels.assign(320 * 200, 0x000000);
  for (int x = 0; x < 320; ++x) f.pixels[x] = 0xFF0000;                // top row red
  for (int y = 0; y < 200; ++y) f.pixels[y * 320 + 319] = 0x00FF00;    // right column green
  std::vector<Cell> grid;
  const auto p = host::term::HalfBlockGrid(f, 80, 24, grid);
  // 48 pixels down fit 24 rows; 64 across at 4:3, centred.
  EXPECT_EQ(p.rows, 24);
  EXPECT_EQ(p.cols, 64);
  EXPECT_EQ(p.col, 8);
  EXPECT_EQ(p.row, 0);
  ASSERT_EQ(grid.size(), 80u * 24u);
  EXPECT_EQ(grid[0], (Cell{' ', 0, 0}));  // the border
  // Top-left cell: upper pixel mostly red (a red row among four), lower black.
  const Cell& tl = grid[8];
  EXPECT_EQ(tl.ch, U'\u2580');
  EXPECT_EQ(tl.fg, 0x400000u);
  EXPECT_EQ(tl.bg, 0x000000u);
  // Right edge: one green column of five averaged in.
  EXPECT_EQ(grid[10 * 80 + 71].fg, 0x003300u);
  EXPECT_EQ(grid[10 * 80 + 72], (Cell{' ', 0, 0}));
  // A tall terminal: the width decides.
  host::term::HalfBlockGrid(f, 40, 50, grid);
  const auto q = host::term::HalfBlockGrid(f, 40, 50, grid);
  EXPECT_EQ(q.cols, 40);
  EXPECT_EQ(q.rows, 15);
  EXPECT_EQ(q.row, 17);
}

TEST(TermScreen, MouseCellsToDriverCoordinates) {
  const host::term::PicturePlace picture{8, 0, 64, 24};  // 320 x 200 on 80 x 24
  const struct {
    int col, row;
    bool text;
    bool inside;
    int x, y;
  } cases[] = {
      {1, 1, true, true, 0, 0},         {80, 25, true, true, 632, 192}, {12, 5, true, true, 88, 32},
      {81, 1, true, false, 0, 0},       {1, 26, true, false, 0, 0},    {9, 1, false, true, 5, 4},
      {72, 24, false, true, 635, 195},  {8, 10, false, false, 0, 0},   {73, 10, false, false, 0, 0},
      {40, 12, false, true, 315, 95},
  };
  for (const auto& c : cases) {
    int x = -1, y = -1;
    EXPECT_EQ(host::term::CellToDriver(c.col, c.row, c.text, picture, &x, &y), c.inside) << c.col << "," << c.row;
    if (c.inside) {
      EXPECT_EQ(x, c.x) << c.col << "," << c.row;
      EXPECT_EQ(y, c.y) << c.col << "," << c.row;
    }
  }
}

}  // namespace
