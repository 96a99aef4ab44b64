// The reader forms: field order, partner boxes, text and number fields,
// the AppForm's grid rows and growing list, the alias prompt and the
// saved files.
#include <gtest/gtest.h>

#include <array>

#include "mag/menu/menu_layout.h"
#include "mag/pages/form_editor.h"
#include "pages.h"

namespace testing_pages {
namespace {

const int16_t kFrm = static_cast<int16_t>(mag::EntryKind::FrmForm);
const int16_t kApp = static_cast<int16_t>(mag::EntryKind::AppForm);

// Puts text at a 1-based column of a line, widening it as needed.
void Put(std::string& line, int column, const std::string& text) {
  // The line is widened first because replace throws when it starts past the end: the age line has
  // 11 characters and must reach column 32 before six underscores fit at column 27.
  if (line.size() < column - 1 + text.size()) line.resize(column - 1 + text.size(), ' ');
  line.replace(static_cast<size_t>(column - 1), text.size(), text);
}

// The FrmForm fixture: 55 rows; boxes at column 10 of rows 34 to 40, an
// age field at column 27 of row 42 (6 cells), three lines at column 30 of
// rows 44 to 48 (44 cells), the end of the form at row 53.
std::vector<std::string> FrmLines() {
  std::vector<std::string> l(55);
  l[0] = "  Reader's form";
  for (int r : {34, 36, 38, 40}) l[r - 1] = "        [ ] choice " + std::to_string(r);
  l[41] = "  Your age:";
  Put(l[41], 27, std::string(6, '_'));
  for (int r : {44, 46, 48}) {
    l[r - 1] = "  Line " + std::to_string(r) + ":";
    Put(l[r - 1], 30, std::string(44, '_'));
  }
  l[52] = "  End of the form.";
  return l;
}

// What the form writes for these lines: blanks and NULs are cut at the end of a line only, so a
// cleared box inside a line stays a NUL byte and a line of blanks becomes a bare CR LF.
std::string Saved(std::vector<std::string> lines) {
  for (auto& l : lines) {
    while (!l.empty() && (l.back() == ' ' || l.back() == '\0')) l.pop_back();
  }
  return Lines(lines);
}

// Fills an underscore field of the fixture from its first cell.
void Field(std::vector<std::string>& l, int row, int column, const std::string& text) { Put(l[row - 1], column, text); }
void Box(std::vector<std::string>& l, int row, char c) { l[row - 1][9] = c; }

constexpr char kTick = '\xFB';

// One run of a form: change is applied to a fresh copy of the fixture and gives the lines the
// saved file must hold. With file empty, the FrmForm test does not call change.
struct FormCase {
  const char* what;
  std::string keys;
  std::string file;  // empty: no file
  std::function<void(std::vector<std::string>&)> change;
};

TEST(FrmForm, FieldOrderBoxesAndFields) {
  // Field 1 is the rest position, fields 2 to 5 the boxes of rows 34 to 40, field 6 the age and
  // fields 7 to 9 the three lines, so five Downs from the start reach the age. In the full-field
  // case the 7 is refused at 123456, Bksp and 9 give 123459, Home and Del give 23459_, and 0 goes
  // in front: 023459.
  const FormCase cases[] = {
      {"ticking box 2 clears box 3 and moves on to box 4", "Down Space Space Esc F8 'reader' Enter", "READER.FRM",
       [](auto& l) {
         // The first Space ticks field 2, sets its partner in row 36 to NUL and skips it; the
         // second Space therefore lands on row 38, whose tick leaves row 40 as it was.
         Box(l, 34, kTick);
         Box(l, 36, '\0');
         Box(l, 38, kTick);
       }},
      {"ticking box 3 clears box 2", "Down Space Up Space Esc F8 'B' Enter", "B.FRM",
       [](auto& l) {
         Box(l, 34, '\0');
         Box(l, 36, kTick);
       }},
      {"clearing box 2 leaves box 3 and moves to it", "Down Space Up Up Space Space Esc F8 'C' Enter", "C.FRM",
       [](auto& l) {
         // The second Space unticks row 34 and moves on to row 36, not past it as ticking does;
         // the third Space ticks row 36.
         Box(l, 34, '\0');
         Box(l, 36, kTick);
       }},
      {"Tab and Shift-Tab move between fields; Enter moves on", "Tab Tab Enter Tab S-Tab Space Esc F8 'T' Enter", "T.FRM",
       [](auto& l) { Box(l, 38, kTick); }},
      {"Up on field 1 stays there", "Up Up Down Space Esc F8 'U' Enter", "U.FRM",
       [](auto& l) {
         Box(l, 34, kTick);
         Box(l, 36, '\0');
       }},
      {"typing inserts into the underscores", "Down Down Down Down Down '42' Down 'Hello' Space 'World' Esc F8 'Q' Enter",
       "Q.FRM",
       [](auto& l) {
         Field(l, 42, 27, "42____");
         Field(l, 44, 30, "Hello World" + std::string(33, '_'));
       }},
      {"a full field ignores keys; Backspace and Del make room",
       "Down Down Down Down Down '1234567' Bksp '9' Home Del '0' Esc F8 'F' Enter", "F.FRM",
       [](auto& l) { Field(l, 42, 27, "023459"); }},
      {"End goes after the last cell that is not empty, on an empty field to the first cell",
       "Down Down Down Down Down Down End 'A' Right Right 'B' Home End 'C' Esc F8 'E' Enter", "E.FRM",
       [](auto& l) { Field(l, 44, 30, "A__BC" + std::string(39, '_')); }},
      {"Esc inside a field, Esc in the dialog: back on the field's first cell",
       "Down Down Down Down Down Down 'abc' Left Esc Esc 'X' Esc F8 'X' Enter", "X.FRM",
       [](auto& l) { Field(l, 44, 30, "Xabc" + std::string(40, '_')); }},
      {"on from field 9 the dialog opens; Esc returns to field 9",
       "Down Down Down Down Down Down Down Down Down Wait Esc 'Z' Down Wait F8 'Z' Enter", "Z.FRM",
       [](auto& l) { Field(l, 48, 30, "Z" + std::string(43, '_')); }},
      {"an alias of eight characters; a ninth and a dot are refused", "Esc F8 'ab.cdefghi' Enter", "ABCDEFGH.FRM",
       [](auto&) {}},
      {"the alias starts empty; Esc clears it; Enter on nothing asks to abort", "Esc F8 'XY' Esc Enter 'N' 'ok' Enter",
       "OK.FRM", [](auto&) {}},
      {"F10 leaves without a file", "Esc F10", "", [](auto&) {}},
      {"Y to abort leaves without a file", "Esc F8 Enter 'Y'", "", [](auto&) {}},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.what);
    const EntryRun run = RunEntry(kFrm, Template(FrmLines()), {}, [&](testing_reader::Machine& m) { Keys(m, c.keys); });
    EXPECT_TRUE(run.returned);
    if (c.file.empty()) {
      EXPECT_TRUE(run.files.empty());
      continue;
    }
    std::vector<std::string> want = FrmLines();
    c.change(want);
    // The size is asserted first because the message of the next check reads the first file of the
    // map. A failed ASSERT leaves the whole test, so the cases after it do not run.
    ASSERT_EQ(run.files.size(), 1u);
    ASSERT_TRUE(run.files.count(c.file)) << run.files.begin()->first;
    EXPECT_EQ(run.files.at(c.file), Saved(want));
  }
}

TEST(FrmForm, DialogAtTheBottomWithTheEndOfTheFormInView) {
  std::vector<std::string> shot, prompt;
  RunEntry(kFrm, Template(FrmLines()), {}, [&](testing_reader::Machine& m) {
    // Eight Downs reach field 9 and the ninth opens the dialog without Esc.
    Keys(m, "Down Down Down Down Down Down Down Down Down Wait");
    ShotAt(m, &shot);
    Keys(m, "F8");
    ShotAt(m, &prompt);
    Keys(m, "F10");  // ignored by the alias prompt
    // Enter on the empty alias asks to abort, and Y ends the entry so that the run returns.
    Keys(m, "Enter 'Y'");
  });
  ASSERT_EQ(shot.size(), 25u);
  // Row 53 is brought to screen rows 10 to 16 by whole steps of three rows.
  EXPECT_EQ(shot[13].substr(0, 18), "  End of the form.");
  EXPECT_EQ(shot[22], std::string(80, '\xC4'));
  EXPECT_EQ(shot[23], std::string(25, ' ') + "F8-Save  F10-Abort  Esc-Resume" + std::string(25, ' '));
  EXPECT_EQ(shot[24], std::string(80, '\xC4'));
  ASSERT_EQ(prompt.size(), 25u);
  EXPECT_EQ(prompt[23], std::string(18, ' ') + "Save ________.FRM (Please enter your alias)" + std::string(19, ' '));
}

// The AppForm fixture: 44 rows, the list line at row 41 and three rows
// after it.
std::vector<std::string> AppLines() {
  std::vector<std::string> l(44);
  l[0] = "  Application";
  l[2] = "  Name:";
  l[6] = "  Group:";
  l[10] = "  Coder";
  Put(l[10], 21, "[ ]");
  Put(l[10], 36, "[ ] Artist");
  for (int r = 16; r <= 21; ++r) {
    l[r - 1] = "  Row " + std::to_string(r);
    for (int c : {22, 35, 49, 62}) Put(l[r - 1], c - 1, "[ ]");
  }
  l[24] = "  Note:";
  l[28] = "  More:";
  l[40] = std::string(17, ' ') + "\xB3";
  l[41] = "  tail 1";
  l[42] = "  tail 2";
  l[43] = "  tail 3 end";
  return l;
}

// A list line added by the form.
std::string NewLine(const std::string& text = "") {
  // A line the form adds starts with NULs where the template's line at row 41 has blanks. The bar
  // is at column 18 and three more NULs put the text at column 22; with no text the line ends at
  // the bar, so Saved keeps the NULs before it.
  std::string l(17, '\0');
  l += '\xB3';
  if (!text.empty()) {
    l += std::string(3, '\0');
    l += text;
  }
  return l;
}

void At(std::vector<std::string>& l, int row, int column, const std::string& text) { Put(l[row - 1], column, text); }

// Built with a count, since a string made from a literal holding just a NUL would be empty.
const std::string kNul(1, '\0');

// Moving on from a grid row whose box is not ticked clears its sub-fields.
void Cleared(std::vector<std::string>& l, int row) {
  for (int c : {35, 49, 62}) At(l, row, c, kNul);
  // Row 21 has number fields of 2, 2 and 3 cells in place of boxes (columns 35-36, 49-50 and
  // 62-64), so the cells after the first are cleared too.
  if (row == 21)
    for (int c : {36, 50, 63, 64}) At(l, row, c, kNul);
}
void ClearedFrom(std::vector<std::string>& l, int first, int last) {
  for (int r = first; r <= last; ++r) Cleared(l, r);
}

TEST(AppForm, GridListAndFieldOrder) {
  // Fields 1 and 2 are the texts, 3 and 4 the partner boxes, 5 and 6 the numbers; rows 16 to 21
  // have four fields each, 7 to 30. Six Downs reach field 7, five more go over the row boxes 11,
  // 15, 19, 23 and 27, as unticked rows skip their sub-fields, and the twelfth reaches field 31.
  const std::string to31 = "Down Down Down Down Down Down Down Down Down Down Down Down ";  // from field 1 via unticked rows
  const FormCase cases[] = {
      {"text, partner boxes and numbers", "'Ann' Down 'Crew' Down Space '12' Down '345' Esc F8 'ann' Enter", "ANN.APP",
       [](auto& l) {
         At(l, 3, 21, "Ann");
         At(l, 7, 21, "Crew");
         At(l, 11, 22, "\xFB");
         At(l, 11, 37, kNul);
         At(l, 12, 22, "12");
         At(l, 12, 37, "345");
       }},
      {"numbers take digits only", "Down Down Down Down '1a2' Down Space '34x5' Esc F8 'N' Enter", "N.APP",
       [](auto& l) {
         At(l, 12, 22, "12");
         At(l, 12, 37, "345");
       }},
      {"Up from field 7 lands on field 3", "Down Down Down Down Down Down Up Space Esc F8 'G' Enter", "G.APP",
       [](auto& l) {
         At(l, 11, 22, "\xFB");
         At(l, 11, 37, kNul);
         // Up leaves row 16's box as Down does, so its sub-fields are cleared although nothing in
         // the row was ticked.
         Cleared(l, 16);
       }},
      {"an unticked row's sub-fields are skipped; a ticked row's reachable",
       "Down Down Down Down Down Down Space Space Down Down Down Space Esc F8 'S' Enter", "S.APP",
       [](auto& l) {
         // The first Space ticks field 7 and the second field 8, which moves on to field 9; two
         // Downs go by field 10 to row 17's box, and the third skips from there to row 18.
         At(l, 16, 22, "\xFB");
         At(l, 16, 35, "\xFB");
         Cleared(l, 17);
         At(l, 18, 22, "\xFB");
       }},
      {"unticking a row box clears its sub-fields", "Down Down Down Down Down Down Space Space Space Up Up Up Space Esc F8 'C' Enter",
       "C.APP",
       [](auto& l) {
         At(l, 16, 22, kNul);
         Cleared(l, 16);
         // Unticking moves on to row 17's box, and Esc from there clears that row as well.
         Cleared(l, 17);
       }},
      {"row 21's numbers are cleared whole", to31 + "Up Space '12' Down '34' Down '567' Up Up Up Space Esc F8 'R' Enter", "R.APP",
       [](auto& l) {
         ClearedFrom(l, 16, 21);
         At(l, 21, 22, kNul);
       }},
      {"Up from field 31 lands on field 27", to31 + "Up Space '9' Esc F8 'U' Enter", "U.APP",
       [](auto& l) {
         ClearedFrom(l, 16, 21);
         At(l, 21, 22, "\xFB");
         // Comes after ClearedFrom, which sets this cell to NUL; the second cell of the number
         // stays NUL.
         At(l, 21, 35, "9");
       }},
      {"Tab and Shift-Tab move between fields", "Tab Tab S-Tab S-Tab 'A' Esc F8 'T' Enter", "T.APP",
       [](auto& l) { At(l, 3, 21, "A"); }},
      {"Esc inside a field, Esc in the dialog: back on the field's first cell", "'abc' Left Esc Esc 'X' Esc F8 'X' Enter",
       "X.APP", [](auto& l) { At(l, 3, 21, "Xabc"); }},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.what);
    const EntryRun run = RunEntry(kApp, Template(AppLines()), {}, [&](testing_reader::Machine& m) { Keys(m, c.keys); });
    EXPECT_TRUE(run.returned);
    std::vector<std::string> want = AppLines();
    c.change(want);
    ASSERT_EQ(run.files.size(), 1u);
    ASSERT_TRUE(run.files.count(c.file)) << run.files.begin()->first;
    EXPECT_EQ(run.files.at(c.file), Saved(want));
  }
}

TEST(AppForm, ListGrowsAndShrinks) {
  const std::string to33 = "Down Down Down Down Down Down Down Down Down Down Down Down Down Down ";
  // Two lines added and filled, a third added empty and removed with Up.
  const EntryRun run = RunEntry(kApp, Template(AppLines()), {}, [&](testing_reader::Machine& m) {
    Keys(m, to33 + "'one' Down 'two' Down Down Up Esc F8 'list' Enter");
  });
  std::vector<std::string> want = AppLines();
  ClearedFrom(want, 16, 21);
  At(want, 41, 22, "one");
  // 'one' goes into the template's own list line; the three Downs after it add three lines, of
  // which Up takes the last away again. The two that stay sit at index 41, right after row 41, and
  // push the tail rows down.
  want.insert(want.begin() + 41, {NewLine("two"), NewLine()});
  ASSERT_TRUE(run.files.count("LIST.APP"));
  EXPECT_EQ(run.files.at("LIST.APP"), Saved(want)) << "two lines more than the template";
}

TEST(AppForm, TheListStopsAt68Lines) {
  std::string keys = "Down Down Down Down Down Down Down Down Down Down Down Down Down Down ";
  for (int i = 0; i < 68; ++i) keys += "Down ";  // the 68th does nothing
  keys += "'last' Esc F8 'long' Enter";
  const EntryRun run = RunEntry(kApp, Template(AppLines()), {}, [&](testing_reader::Machine& m) { Keys(m, keys); });
  std::vector<std::string> want = AppLines();
  ClearedFrom(want, 16, 21);
  std::vector<std::string> added(67, NewLine());
  added.back() = NewLine("last");
  want.insert(want.begin() + 41, added.begin(), added.end());
  ASSERT_TRUE(run.files.count("LONG.APP"));
  EXPECT_EQ(run.files.at("LONG.APP"), Saved(want));
}

}  // namespace
}  // namespace testing_pages

namespace testing_pages {
namespace {

TEST(FrmForm, HighlightsAndTheUnderscoreRefill) {
  // 99 is neither of the values expected below, so a probe that did not run shows.
  uint8_t rest_attr = 99, box_attr = 99;
  std::array<uint8_t, 4> cells{};
  RunEntry(kFrm, Template(FrmLines()), {}, [&](testing_reader::Machine& m) {
    Keys(m, "Up");
    m.Probe([&] { rest_attr = mag::PageCell(1, 1)[1]; });
    Keys(m, "Down Wait Wait");  // the scroll to row 34 first
    m.Probe([&] { box_attr = mag::PageCell(10, 34)[1]; });
    Keys(m, "Down Down Down Down Down 'abc' Home Del");
    m.Probe([&] {
      // The field covers columns 30 to 73. Del at its start moves 'bc' to the left and frees the
      // last cell, so both ends are read.
      cells = {mag::PageCell(30, 44)[0], mag::PageCell(30, 44)[1], mag::PageCell(73, 44)[0], mag::PageCell(73, 44)[1]};
    });
    Keys(m, "Esc F10");
  });
  EXPECT_EQ(rest_attr, 0) << "the rest position hides the cursor";
  EXPECT_EQ(box_attr, 15);
  EXPECT_EQ(cells[0], 'b');
  EXPECT_EQ(cells[1], 7);
  EXPECT_EQ(cells[2], '_') << "the last cell is refilled";
  EXPECT_EQ(cells[3], 8);
}

}  // namespace
}  // namespace testing_pages
