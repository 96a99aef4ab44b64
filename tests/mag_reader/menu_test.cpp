// Menu screens: the key table, the mouse hit test, the drawing pass, the
// input loop, auto-open and damaged records.
#include <gtest/gtest.h>

#include "harness.h"
#include "mag/menu/menu.h"
#include "mag/reader/viewer.h"
#include "mag/screen/text.h"
#include "mag/shell/archive.h"
#include "mag/shell/run.h"
#include "vpc/vga.h"

namespace testing_reader {
namespace {

using mag::MenuRecord;

// left and right are the entry counts of the columns; sel and want are entry numbers from 1, with
// the left column numbered first and the right column continuing after it.
struct KeyCase {
  int left, right, sel, key, want;
};

// With L = 5 and R = 9 the right column holds entries 6 to 14. Left on 7, the second row there,
// goes to 2, and Right on 3 with L = 9 goes to 9 + 3 = 12. A letter counts from the top of the
// right column, so 'C' with L = 5 is 5 + 3 = 8. PgUp and PgDn go to the end of the column first
// and from there into the other one.
TEST(MenuKeys, TableOfTheMenuScreens) {
  const KeyCase cases[] = {
      // Up and Down wrap at both ends.
      {9, 9, 1, mag::kKeyUp, 18},
      {9, 9, 18, mag::kKeyDown, 1},
      {9, 9, 4, mag::kKeyUp, 3},
      // L = 9, R = 5: Right on left entry 7 goes to 1, Left to N.
      {9, 5, 7, mag::kKeyRight, 1},
      {9, 5, 7, mag::kKeyLeft, 14},
      {9, 5, 3, mag::kKeyRight, 12},
      // L = 5, R = 9: Right on entry 10 goes to 1; Left on 12 to L.
      {5, 9, 10, mag::kKeyRight, 1},
      {5, 9, 12, mag::kKeyLeft, 5},
      {5, 9, 1, mag::kKeyLeft, 14},
      {5, 9, 7, mag::kKeyLeft, 2},
      // One column: Left, Right and letters select nothing.
      {6, 0, 3, mag::kKeyLeft, 3},
      {6, 0, 3, mag::kKeyRight, 3},
      {6, 0, 3, 'A', 3},
      // Digits only up to L; letters only up to R.
      {5, 9, 2, '7', 2},
      {5, 9, 2, '5', 5},
      {5, 3, 2, 'C', 8},
      {5, 2, 2, 'C', 2},
      {0, 23, 1, 'W', 23},
      // No left column: Left has no entry to go to and changes nothing.
      {0, 5, 3, mag::kKeyLeft, 3},
      {0, 5, 1, mag::kKeyLeft, 1},
      {0, 5, 4, mag::kKeyRight, 1},
      // Home, End, PgUp, PgDn.
      {5, 9, 8, mag::kKeyHome, 1},
      {5, 9, 2, mag::kKeyEnd, 14},
      {5, 9, 9, mag::kKeyPgUp, 6},
      {5, 9, 6, mag::kKeyPgUp, 1},
      {5, 9, 2, mag::kKeyPgDn, 5},
      {5, 9, 5, mag::kKeyPgDn, 14},
      // Keys that do not apply change nothing.
      {5, 9, 4, 'X', 4},
      {5, 9, 4, mag::kExtendedKey + 0x3C, 4},
  };
  for (const KeyCase& c : cases) {
    const MenuRecord r = Layout(c.left, c.right);
    EXPECT_EQ(mag::MenuSelection(r, c.sel, c.key), c.want)
        << "L=" << c.left << " R=" << c.right << " sel=" << c.sel << " key=" << c.key;
  }
}

// Right goes across a row and then to the start of the next, and Left walks the same path
// backwards.
TEST(MenuKeys, EqualColumnsWalkRowByRow) {
  const MenuRecord r = Layout(3, 3);
  int sel = 1;
  std::vector<int> right, left;
  // The result feeds the next call. After six steps the selection is back at 1, which is where the
  // loop for Left has to begin.
  for (int k = 0; k < 6; ++k) right.push_back(sel = mag::MenuSelection(r, sel, mag::kKeyRight));
  EXPECT_EQ(right, (std::vector<int>{4, 2, 5, 3, 6, 1}));
  for (int k = 0; k < 6; ++k) left.push_back(sel = mag::MenuSelection(r, sel, mag::kKeyLeft));
  EXPECT_EQ(left, (std::vector<int>{6, 3, 5, 2, 4, 1}));
}

// The points lie on the last pixel of a cell, where a wrong rounding would show: column 32, row 4
// gives x = 255, y = 31 and must still hit entry 3, while column 33 is already outside.
TEST(MenuMouse, HitTestInDriverCoordinates) {
  const MenuRecord r = Layout(3, 2);  // rows 2..4 left (columns 3..32), rows 2..3 right (42..71)
  struct Hit {
    int col, row, want;
  } hits[] = {
      {3, 2, 1}, {32, 4, 3}, {33, 2, 0},  // past the left width
      {37, 3, 0},                         // between the columns
      {42, 2, 4}, {71, 3, 5}, {50, 4, 0}, // a row with no right entry
      {10, 1, 0}, {10, 5, 0},             // above and below the entries
  };
  for (const Hit& h : hits)
    EXPECT_EQ(mag::MenuHitTest(r, (h.col - 1) * 8 + 7, (h.row - 1) * 8 + 7), h.want) << h.col << "," << h.row;
}

// The text has to agree with Layout: entries begin on row 2, the key characters of the left column
// stand at column 3 and its texts at column 7.
std::vector<std::string> MenuScreen() {
  std::vector<std::string> lines(25, "");
  lines[0] = "TITLE ROW THAT THE HINT COVERS";
  lines[1] = "  1   Alpha                                 A   Delta";
  lines[2] = "  2   Beta";
  lines[3] = "  3   Gamma";
  return lines;
}

// Takes columns and rows from 1 and reads the odd byte of the cell: column 7, row 2 is byte 160 +
// 12 + 1 = 173. It counts from the start of the page and not from the display's start address, so
// it suits an unscrolled screen.
uint8_t AttrAt(int col, int row) { return mag::TextPage()[(row - 1) * 160 + (col - 1) * 2 + 1]; }

TEST(MenuLoop, DrawsHintMovesHighlightAndLeavesOnRightClick) {
  Archive a;
  MenuRecord r = Layout(3, 1);
  r.Offset[0] = a.Add(Rows(MenuScreen()));
  for (int i = 1; i <= 4; ++i) r.Kind[i] = 200;  // opens nothing
  Machine m(a);
  std::vector<std::string> first;
  uint8_t alpha_key = 0, alpha_text = 0, alpha_past = 0, beta_after_down = 0, alpha_after_down = 0;
  uint8_t beta_after_click = 0;
  // The events fall at fixed times: first look and Down at 1.5 s, second look and left click at
  // 1.9 s, third look and right click at 2.5 s. At each shared time the look was queued first, so
  // it sees the state before the new input. The waits leave the menu time to draw and react.
  m.Wait(1.5).Probe([&] {
    first = VisibleRows();
    alpha_key = AttrAt(3, 2);
    alpha_text = AttrAt(7, 2);
    alpha_past = AttrAt(33, 2);
  });
  m.Key(kDown).Wait(0.3).Probe([&] {
    beta_after_down = AttrAt(7, 3);
    alpha_after_down = AttrAt(7, 2);
  });
  // Column 37 lies between the left column, which ends at 32, and the right one, which starts at
  // 42.
  m.Click(37, 2).Wait(0.5).Probe([&] { beta_after_click = AttrAt(7, 3); });
  m.Click(10, 20, 1);
  // Set after the Machine has powered on and before the loop starts; otherwise entry 1 could open
  // by itself and disturb the timed steps.
  mag::Run().menu.auto_open = false;
  EXPECT_EQ(m.Run([&] { mag::MenuLoop(r); }, 10), -1);
  ASSERT_EQ(first.size(), 25u);
  EXPECT_EQ(first[0], std::string(mag::kOptionsHint));
  EXPECT_NE(first[1].find("Alpha"), std::string::npos);
  // The highlight gives attribute 15 to columns 3 to 32, key and text alike; column 33 keeps the 7
  // that Rows wrote.
  EXPECT_EQ(alpha_key, 15);
  EXPECT_EQ(alpha_text, 15);
  EXPECT_EQ(alpha_past, 7);
  EXPECT_EQ(beta_after_down, 15);
  EXPECT_EQ(alpha_after_down, 7);
  EXPECT_EQ(beta_after_click, 15) << "a click between the columns changes nothing";
}

// The menu's fade in ends on the full text palette.
TEST(MenuLoop, FadesInToTheFullPalette) {
  Archive a;
  MenuRecord r = Layout(3, 1);
  r.Offset[0] = a.Add(Rows(MenuScreen()));
  for (int i = 1; i <= 4; ++i) r.Kind[i] = 200;  // opens nothing
  Machine m(a);
  std::array<uint8_t, 768> dac{}, base{};
  // Both palettes are copied at the same retrace, two seconds in, when the fade must be over.
  // Comparing after Run would see whatever leaving the menu did to them.
  m.Wait(2).Probe([&] {
    dac = vpc::Vga().dac;
    base = mag::Run().fade.base_palette;
  });
  m.Click(10, 20, 1);
  mag::Run().menu.auto_open = false;
  EXPECT_EQ(m.Run([&] { mag::MenuLoop(r); }, 10), -1);
  EXPECT_EQ(dac, base);
}

TEST(MenuLoop, OneColumnMenuLightsTheDescription) {
  Archive a;
  MenuRecord r = Layout(2, 0);
  r.Offset[0] = a.Add(Rows(MenuScreen()));
  r.Kind[1] = r.Kind[2] = 200;
  Machine m(a);
  uint8_t description = 0, past = 0;
  m.Wait(1.5).Probe([&] {
    // With no right entries, the 30 columns from 42 on belong to the selected left entry. Column
    // 71 is the last one lit and 72 the first one not.
    description = AttrAt(42 + 29, 2);
    past = AttrAt(42 + 30, 2);
  });
  m.Key(kEsc);
  mag::Run().menu.auto_open = false;
  EXPECT_EQ(m.Run([&] { mag::MenuLoop(r); }, 10), -1);
  EXPECT_EQ(description, 15);
  EXPECT_EQ(past, 7);
}

// The article is looked at after 1.5 s and closed with Esc. The menu is captured at 3.6 s and
// again at 6.6 s; equal screens show that entry 1 did not open a second time.
TEST(MenuLoop, EntryOneOpensByItselfOnce) {
  Archive a;
  MenuRecord r = Layout(2, 0);
  r.Offset[0] = a.Add(Rows(MenuScreen()));
  const std::vector<uint8_t> article = NumberedRows(30);
  r.Kind[1] = static_cast<int16_t>(mag::EntryKind::Article);
  r.Offset[1] = a.Add(article);
  r.Length[1] = static_cast<int32_t>(article.size());
  r.Kind[2] = 200;
  Machine m(a);
  std::vector<std::string> opened, back, later;
  m.Wait(1.5).Probe([&] { opened = VisibleRows(); });
  m.Key(kEsc).Wait(2).Probe([&] { back = VisibleRows(); });
  m.Wait(3).Probe([&] { later = VisibleRows(); });
  m.Key(kEsc);
  mag::Run().menu.auto_open = true;
  EXPECT_EQ(m.Run([&] { mag::MenuLoop(r); }, 20), -1);
  EXPECT_EQ(opened, ArticleRowsText(article, 0));
  // Guards the indexing below: if the run ended before the probe, back would have no rows.
  ASSERT_FALSE(back.empty());
  EXPECT_NE(back[1].find("Alpha"), std::string::npos);
  EXPECT_EQ(later, back) << "the menu waits after the first entry closed";
  // The loop itself has to clear the flag, since the test sets it to true and does not touch it
  // again.
  EXPECT_FALSE(mag::Run().menu.auto_open);
}

TEST(MenuLoop, BackEntryLeavesTheSubMenu) {
  Archive a;
  MenuRecord sub = Layout(1, 0);
  sub.Offset[0] = a.Add(Rows({"", "  1   Back"}));
  // Uses the alternative code for a back entry, not the EntryKind value, so this covers the second
  // way a record can mark one.
  sub.Kind[1] = mag::kBackEntryAltCode;
  MenuRecord r = Layout(1, 0);
  r.Offset[0] = a.Add(Rows(MenuScreen()));
  r.Kind[1] = static_cast<int16_t>(mag::EntryKind::SubMenu);
  // The sub-menu is complete by now and is encoded here; the outer record goes to MenuLoop
  // directly and is never stored in the archive.
  r.Offset[1] = a.AddMenu(sub);
  Machine m(a);
  std::vector<std::string> in_sub, back;
  // The first Enter opens the sub-menu, the second chooses its back entry, and Esc then leaves the
  // outer menu.
  m.Key(kEnter).Wait(1.5).Probe([&] { in_sub = VisibleRows(); });
  m.Key(kEnter).Wait(1.5).Probe([&] { back = VisibleRows(); });
  m.Key(kEsc);
  mag::Run().menu.auto_open = false;
  EXPECT_EQ(m.Run([&] { mag::MenuLoop(r); }, 20), -1);
  ASSERT_FALSE(in_sub.empty());
  EXPECT_NE(in_sub[1].find("Back"), std::string::npos);
  EXPECT_NE(back[1].find("Alpha"), std::string::npos);
}

TEST(MenuRecordCheck, RefusesCountsPastTheRecord) {
  struct Case {
    int left, right;
    // The limits are 9 left and 23 right entries. One more on either side is refused, as are a
    // negative count and a menu with no entries at all.
    bool ok;
  } cases[] = {{9, 23, true}, {10, 0, false}, {0, 24, false}, {0, 0, false}, {-1, 5, false}, {9, 5, true}};
  for (const Case& c : cases) {
    // A refused record ends the program, so each case gets an archive and a machine of its own.
    Archive a;
    MenuRecord r = Layout(c.left, c.right);
    r.FirstRow = 1;
    const int32_t at = a.AddMenu(r);
    Machine m(a);
    // LoadMenuRecord takes a position with the archive's base added, whereas the Offset fields of
    // a record hold the plain value that AddMenu returns.
    const int code = m.Run([&] { mag::LoadMenuRecord(mag::Run().archive.base + at); });
    if (c.ok) {
      EXPECT_EQ(code, -1) << c.left << "/" << c.right;
    } else {
      EXPECT_EQ(code, 1) << c.left << "/" << c.right;
      EXPECT_EQ(m.exit_message, "File read error");
    }
  }
}

}  // namespace
}  // namespace testing_reader
