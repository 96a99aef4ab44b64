// Importers: .BIN rows, ANSI art with SAUCE, the article markup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "error.h"
#include "markup.h"
#include "textart.h"

namespace {

using mkissue::BuildError;
using mkissue::Screen;

// Takes a std::string rather than a char pointer, so NUL bytes survive when the caller builds the
// string with an explicit length.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Rows and columns count from 1, as in the importers' messages. A row is 160 bytes, character
// first and attribute second: row 2, column 3 is byte 160 + 4 = 164, with its attribute at 165.
// The index is not checked, so a test must know the row exists before it reads a cell.
uint8_t Ch(const Screen& s, int row, int col) { return s.cells[size_t(row - 1) * 160 + 2 * size_t(col - 1)]; }
uint8_t At(const Screen& s, int row, int col) { return s.cells[size_t(row - 1) * 160 + 2 * size_t(col - 1) + 1]; }
// Trailing spaces are dropped, so a blank row compares equal to "" and expected strings need no
// padding to 80. Leading spaces stay, which lets a test check the column where the text starts.
// Attributes play no part.
std::string Text(const Screen& s, int row) {
  std::string t;
  for (int c = 1; c <= 80; ++c) t += char(Ch(s, row, c));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// Turns a refusal into a string, so one EXPECT_EQ checks both that the input was refused and the
// exact wording. Input that goes through gives "(accepted)", which matches no expected message.
// Exceptions other than BuildError are not caught here.
std::string Refusal(const std::function<void()>& f) {
  try {
    f();
  } catch (const BuildError& e) {
    return e.what();
  }
  return "(accepted)";
}

// Builds a 128-byte SAUCE record with just the fields these tests need: data type at offset 94,
// file type at 95, width at 96 and line count at 98 (both low byte first), number of comment lines
// at 104, flags at 105. Width 132, for example, is stored as 84h 00h.
std::vector<uint8_t> SauceRecord(uint8_t data_type, uint8_t file_type, uint16_t width, uint16_t lines, uint8_t flags,
                                 int comments = 0) {
  std::vector<uint8_t> r = Bytes("SAUCE00");
  // Title, author, group, date and file size are left as spaces; the resize calls put the next
  // push_back at its fixed offset, so their order matters.
  r.resize(94, ' ');
  r.push_back(data_type);
  r.push_back(file_type);
  r.push_back(uint8_t(width));
  r.push_back(uint8_t(width >> 8));
  r.push_back(uint8_t(lines));
  r.push_back(uint8_t(lines >> 8));
  r.resize(104, 0);
  r.push_back(uint8_t(comments));
  r.push_back(flags);
  r.resize(128, 0);
  return r;
}

// 320 bytes make two rows of 160; one byte more must be refused, not padded or cut.
TEST(BinImport, WholeRowsOnly) {
  std::vector<uint8_t> two(320, 0x41);
  EXPECT_EQ(mkissue::ImportBin(two, "a.bin").rows(), 2);
  two.push_back(0);
  EXPECT_EQ(Refusal([&] { mkissue::ImportBin(two, "a.bin"); }),
            "a.bin: 321 bytes is not a whole number of 160-byte rows");
}

TEST(BinImport, SauceRecordAndItsEndOfFileMarkAreRemoved) {
  std::vector<uint8_t> b(160, 0x1A);  // 1Ah is an ordinary byte inside the rows
  b.push_back(0x1A);
  // For data type 5 (binary text) the file type holds half the width, so 40 stands for 80 columns.
  auto rec = SauceRecord(5, 40, 0, 0, 0);
  b.insert(b.end(), rec.begin(), rec.end());
  const Screen s = mkissue::ImportBin(b, "a.bin");
  // The input is 160 + 1 + 128 bytes. Cutting at the first 1Ah would leave no rows, and keeping
  // the mark would leave 161 bytes, so one row proves the end was found from the record.
  EXPECT_EQ(s.rows(), 1);
  EXPECT_EQ(s.cells[0], 0x1A);
}

TEST(AnsiImport, ColoursAndCursorMoves) {
  // ANSI and the PC number colours differently: 33 (yellow) becomes 6, plus 8 for bold gives Eh,
  // and 44 (blue) becomes 1, hence 1Eh. B lands in column 2, so the cursor stands at 3 and ESC[3C
  // puts C in column 6.
  const Screen s = mkissue::ImportAnsi(
      Bytes("\x1b[1;33;44mA\x1b[0mB\x1b[3CC\r\n\x1b[5;31mD\x1b[7mE\x1b[0;92;104mF\x1b[2;5HG"), "a.ans");
  EXPECT_EQ(Ch(s, 1, 1), 'A');
  EXPECT_EQ(At(s, 1, 1), 0x1E);  // bright yellow on blue
  EXPECT_EQ(At(s, 1, 2), 0x07);
  EXPECT_EQ(Ch(s, 1, 6), 'C');   // three columns skipped
  EXPECT_EQ(At(s, 2, 1), 0x84);  // blink (bit 7), red
  EXPECT_EQ(At(s, 2, 2), 0xC0);  // reverse: red background with bit 7, black text
  EXPECT_EQ(At(s, 2, 3), 0x9A);  // bright green on bright blue
  EXPECT_EQ(Ch(s, 2, 5), 'G');
  EXPECT_EQ(s.rows(), 2);
}

// One small file per console rule, with the cells the PC shows for it.
TEST(AnsiImport, ConsoleRules) {
  struct Cell {
    int row, col;
    char ch;
    uint8_t attr;
  };
  // The row count is checked before the cells, because reading a cell in a row that was not made
  // would run past the buffer.
  struct Case {
    const char* rule;
    std::string ans;
    int rows;
    std::vector<Cell> cells;
    std::vector<std::string> warnings;  // substrings, one per expected line
  };
  // Fills a row exactly, leaving the cursor at the point where the wrap is due; the first cases
  // differ in what follows the 80th character.
  const std::string full(80, 'A');
  // Tab stops lie at columns 9, 17, 25: after "ab" the tab fills columns 3 to 8 and c lands in 9,
  // then two tabs from column 10 put d in 25. In the link case the literal is split after \x07,
  // since the b that follows would otherwise be read as a hex digit. The NUL case passes its
  // length, 9, because a plain literal would end at the first NUL.
  const Case cases[] = {
      {"full row then ESC[5C: the move starts on the next row", full + "\x1b[5Cx", 2,
       {{1, 80, 'A', 0x07}, {2, 1, ' ', 0x07}, {2, 5, ' ', 0x07}, {2, 6, 'x', 0x07}}, {}},
      {"full row then CR LF: one row", full + "\r\nB", 2, {{1, 80, 'A', 0x07}, {2, 1, 'B', 0x07}}, {}},
      {"full row then LF alone: one row", full + "\nB", 2, {{2, 1, 'B', 0x07}}, {}},
      {"full row then a character: it wraps", full + "B", 2, {{1, 80, 'A', 0x07}, {2, 1, 'B', 0x07}}, {}},
      {"full row then ESC[3D: the left edge of the next row", full + "\x1b[3Dy", 2, {{2, 1, 'y', 0x07}}, {}},
      {"full row then ESC[A: back up to column 1", full + "\x1b[Az", 1, {{1, 1, 'z', 0x07}, {1, 2, 'A', 0x07}}, {}},
      {"full row then ESC[s, ESC[u: saved on the next row", full + "\x1b[s\x1b[uk", 2, {{2, 1, 'k', 0x07}}, {}},
      {"save and restore", "ab\x1b[s\r\nxyz\x1b[uC", 2, {{1, 3, 'C', 0x07}, {2, 3, 'z', 0x07}}, {}},
      {"ESC[H places from 1;1, column clamped to 80", "\x1b[3;90Hq\x1b[Hp", 3, {{1, 1, 'p', 0x07}, {3, 80, 'q', 0x07}}, {}},
      {"tab: spaces in the current colours to the next stop of 8", "ab\x1b[41m\tc\x1b[0m\t\td", 1,
       {{1, 3, ' ', 0x47}, {1, 8, ' ', 0x47}, {1, 9, 'c', 0x47}, {1, 10, ' ', 0x07}, {1, 25, 'd', 0x07}}, {}},
      {"ESC[K erases to the end of the row in the current colours", "abcdef\x1b[3D\x1b[44m\x1b[K", 1,
       {{1, 3, 'c', 0x07}, {1, 4, ' ', 0x17}, {1, 80, ' ', 0x17}}, {}},
      {"ESC[1K and ESC[2K", "abcdef\x1b[3D\x1b[1K\r\nghi\x1b[2K", 2,
       {{1, 4, ' ', 0x07}, {1, 5, 'e', 0x07}, {2, 1, ' ', 0x07}, {2, 3, ' ', 0x07}}, {}},
      {"ESC[2J: a new screen in the current colours", "junk\r\n\x1b[44m\x1b[2Jx", 25,
       {{1, 1, 'x', 0x17}, {1, 2, ' ', 0x17}, {2, 1, ' ', 0x17}, {25, 80, ' ', 0x17}}, {}},
      {"OSC link: skipped, one warning", "a\x1b]8;;http://example.org/\x07" "b\x1b]8;;\x1b\\c", 1,
       {{1, 1, 'a', 0x07}, {1, 2, 'b', 0x07}, {1, 3, 'c', 0x07}, {1, 4, ' ', 0x07}},
       {"row 1, column 2: ESC]8;;http skipped (operating-system commands (titles, links) set no cells); 1 more OSC"}},
      {"ESC[7h and other modes: skipped, one warning", "a\x1b[7hb\x1b[?33lc\x1b[=7h", 1,
       {{1, 1, 'a', 0x07}, {1, 2, 'b', 0x07}, {1, 3, 'c', 0x07}},
       {"row 1, column 2: ESC[7h skipped (modes (wrap, cursor, iCE colours) set no cells; the SAUCE record gives iCE colours); "
        "2 more mode sequences"}},
      {"SGR 4 and 6: no underline, no second blink", "\x1b[4;31mA\x1b[6mB\x1b[24;5mC", 1,
       {{1, 1, 'A', 0x04}, {1, 2, 'B', 0x04}, {1, 3, 'C', 0x84}},
       {"row 1, column 1: ESC[4;31m skipped (a VGA text screen in colour shows no underline); 1 more underline",
        "row 1, column 2: ESC[6m skipped (the PC has one blink"}},
      {"underline colour: its arguments skipped with it", "\x1b[58;5;9;32mA\x1b[58;2;1;2;3;1mB", 1,
       {{1, 1, 'A', 0x02}, {1, 2, 'B', 0x0A}}, {"row 1, column 1: ESC[58;5;9;32m skipped (a VGA text screen shows no underline); 1 more"}},
      {"NUL bytes: blanks in the current colours", std::string("a\0b\x1b[44m\0", 9), 1,
       {{1, 1, 'a', 0x07}, {1, 2, ' ', 0x07}, {1, 3, 'b', 0x07}, {1, 4, ' ', 0x17}}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> warnings;
    const Screen s = mkissue::ImportAnsi(Bytes(c.ans), "a.ans", &warnings);
    ASSERT_EQ(s.rows(), c.rows) << c.rule;
    for (const auto& e : c.cells) {
      // The cast keeps the comparison unsigned: char may be signed, and then codes from 80h up
      // would not match.
      EXPECT_EQ(Ch(s, e.row, e.col), uint8_t(e.ch)) << c.rule << " at " << e.row << "," << e.col;
      EXPECT_EQ(At(s, e.row, e.col), e.attr) << c.rule << " at " << e.row << "," << e.col;
    }
    // Also catches warnings from cases that expect none, and keeps the index into c.warnings below
    // within its range.
    ASSERT_EQ(warnings.size(), c.warnings.size()) << c.rule;
    for (size_t k = 0; k < warnings.size(); ++k) {
      // rfind with position 0 tests for a prefix: each warning must begin with the file name.
      EXPECT_EQ(warnings[k].rfind("a.ans: ", 0), 0u) << warnings[k];
      EXPECT_NE(warnings[k].find(c.warnings[k]), std::string::npos) << c.rule << ": " << warnings[k];
    }
  }
}

// The 45 characters wrap at the record's width of 40, giving rows of 40 and 5. The text after 1Ah,
// the comment block and the record must leave no cells.
TEST(AnsiImport, SauceWidthCommentsAndEndOfFile) {
  std::vector<uint8_t> b = Bytes(std::string(45, 'w') + "\x1aignored after the end-of-file byte");
  // A comment block is the five letters COMNT and 64 bytes per line, placed directly before the
  // record; the record's count of 1 announces it.
  auto comment = Bytes("COMNT" + std::string(64, 'c'));
  b.insert(b.end(), comment.begin(), comment.end());
  auto rec = SauceRecord(1, 1, 40, 4, 1, 1);
  b.insert(b.end(), rec.begin(), rec.end());
  const Screen s = mkissue::ImportAnsi(b, "a.ans");
  EXPECT_EQ(s.rows(), 4);  // the SAUCE line count keeps the empty rows at the end
  EXPECT_EQ(Text(s, 1), std::string(40, 'w'));
  EXPECT_EQ(Text(s, 2), std::string(5, 'w'));
  EXPECT_EQ(Text(s, 3), "");
}

// The place named is where the cursor stood when the sequence began: "ab", a new line and "cd"
// give row 2, column 3. A single problem is reported without a count, several with one. In the
// five-place case the B after ESC( is still set as a character, which is why the last place is
// column 3 and not 2.
TEST(AnsiImport, Refusals) {
  EXPECT_EQ(Refusal([] { mkissue::ImportAnsi(Bytes("ab\r\ncd\x1b[3z"), "x.ans"); }),
            "x.ans: row 2, column 3: unsupported escape sequence ESC[3z");
  // The 16 colours are all a cell holds: a finer colour is the author's to map.
  EXPECT_EQ(Refusal([] { mkissue::ImportAnsi(Bytes("a\x1b[38;5;200m"), "x.ans"); }),
            "x.ans: row 1, column 2: a 256-colour code (38;5;...) in ESC[38;5;200m; the text screen has only the 16 "
            "colours of 30..37, 90..97 and 40..47, 100..107");
  // Every place is named, up to ten, and the rest counted.
  EXPECT_EQ(Refusal([] { mkissue::ImportAnsi(Bytes("a\x1b[38;5;200mb\r\n\x1b[48;2;1;2;3mc\x1b[3z\x1b(B\x1b[1;53;77m"), "x.ans"); }),
            "x.ans: 5 places cannot be shown: row 1, column 2: a 256-colour code (38;5;...) in ESC[38;5;200m; the text "
            "screen has only the 16 colours of 30..37, 90..97 and 40..47, 100..107; row 2, column 1: a 24-bit colour code "
            "(48;2;...) in ESC[48;2;1;2;3m; the text screen has only the 16 colours of 30..37, 90..97 and 40..47, 100..107; "
            "row 2, column 2: unsupported escape sequence ESC[3z; row 2, column 2: unsupported escape sequence ESC(; "
            "row 2, column 3: unsupported colour code 77 in ESC[1;53;77m");
  std::string many;
  // Each sequence sits on its own row with its own number, so the messages show which ten were
  // listed: rows 1 to 10, with 11 to 13 counted as "3 more".
  for (int i = 0; i < 13; ++i) many += "\x1b[" + std::to_string(i + 1) + "q\r\n";
  const std::string m = Refusal([&] { mkissue::ImportAnsi(Bytes(many), "x.ans"); });
  EXPECT_EQ(m.rfind("x.ans: 13 places cannot be shown: row 1, column 1: unsupported escape sequence ESC[1q; row 2", 0), 0u) << m;
  EXPECT_NE(m.find("row 10, column 1: unsupported escape sequence ESC[10q; and 3 more"), std::string::npos) << m;
  // The quoted command is cut to eight characters after ESC, so "no end" appears as "no e".
  EXPECT_EQ(Refusal([] { mkissue::ImportAnsi(Bytes("ab\x1b]8;;no end"), "x.ans"); }),
            "x.ans: row 1, column 3: operating-system command ESC]8;;no e not ended by BEL or ESC \\ before the end of the file");
  EXPECT_EQ(Refusal([] { mkissue::ImportAnsi(Bytes("ab\x1b[1;3"), "x.ans"); }),
            "x.ans: row 1, column 3: escape sequence ESC[1;3 cut off by the end of the file");
  auto wide = Bytes("a");
  auto rec = SauceRecord(1, 1, 132, 0, 0);
  wide.insert(wide.end(), rec.begin(), rec.end());
  EXPECT_EQ(Refusal([&] { mkissue::ImportAnsi(wide, "x.ans"); }),
            "x.ans: SAUCE width 132 is wider than the 80-column screen");
}

// Drops the section list; the test that needs it calls RenderMarkup itself. The name t.txt is what
// the refusal messages start with.
Screen Markup(const std::string& text) { return mkissue::RenderMarkup(text, "t.txt").screen; }

TEST(Markup, FirstRowIsLeftForTheHintLine) {
  const Screen s = Markup("Hello");
  ASSERT_EQ(s.rows(), 2);
  EXPECT_EQ(Text(s, 1), "");
  EXPECT_EQ(Text(s, 2), " Hello");
  EXPECT_EQ(At(s, 2, 2), 0x07);
  EXPECT_EQ(At(s, 2, 80), 0x07);
}

// Text may use columns 2 to 79, so a row read back has at most 79 characters, its leading space
// included. Joining the rows with single spaces must give the source words again, with the line
// break inside the paragraph counting as one space.
TEST(Markup, ParagraphsWrapTo78ColumnsFromColumn2) {
  std::string para;
  for (int i = 0; i < 40; ++i) para += "word" + std::to_string(i) + " ";
  const Screen s = Markup(para + "\nsecond line of the same paragraph\n\nnext");
  std::string joined;
  int row = 2;
  // Stops at the blank row between the paragraphs; row is declared outside the loop because the
  // checks after it continue from there.
  for (; row <= s.rows() && !Text(s, row).empty(); ++row) {
    const std::string t = Text(s, row);
    EXPECT_EQ(t[0], ' ');
    EXPECT_NE(t[1], ' ');
    EXPECT_LE(t.size(), 79u) << "row " << row;
    joined += t.substr(1) + " ";
  }
  EXPECT_EQ(joined, para + "second line of the same paragraph ");
  EXPECT_EQ(Text(s, row), "");  // the blank line
  EXPECT_EQ(Text(s, row + 1), " next");
  // A word too long for a row is cut: 100 characters become 78 and 22.
  const Screen cut = Markup(std::string(100, 'x'));
  EXPECT_EQ(Text(cut, 2), " " + std::string(78, 'x'));
  EXPECT_EQ(Text(cut, 3), " " + std::string(22, 'x'));
}

TEST(Markup, TheSpaceBeforeAColourMarkKeepsTheColourItWasWrittenIn) {
  // " and {1F}white {/}again": columns 2-4 "and", 5 the space, 6-10 "white".
  const Screen s = Markup("and {1F}white{/} again {1F}x {/}y");
  EXPECT_EQ(Text(s, 2), " and white again x y");
  EXPECT_EQ(At(s, 2, 5), 0x07) << "the space before the mark";
  EXPECT_EQ(At(s, 2, 6), 0x1F);
  EXPECT_EQ(At(s, 2, 11), 0x07) << "the space after {/}";
  EXPECT_EQ(At(s, 2, 19), 0x1F) << "a space written inside the colour keeps it";
  EXPECT_EQ(At(s, 2, 20), 0x07);
}

// Centred text starts after (80 - length) / 2 columns, rounded down: "Title" has 37 spaces before
// it and starts in column 38, "centred" has 36 and starts in 37.
TEST(Markup, HeadingsQuotesAndRules) {
  const Screen s = Markup("# Title\n## Sub\n> centred\n---");
  EXPECT_EQ(Text(s, 2), std::string(37, ' ') + "Title");
  EXPECT_EQ(At(s, 2, 38), 0x0F);
  EXPECT_EQ(Text(s, 3), " Sub");
  EXPECT_EQ(At(s, 3, 2), 0x0E);
  EXPECT_EQ(Text(s, 4), std::string(36, ' ') + "centred");
  EXPECT_EQ(At(s, 4, 37), 0x07);
  EXPECT_EQ(Ch(s, 5, 1), ' ');
  for (int c = 2; c <= 79; ++c) ASSERT_EQ(Ch(s, 5, c), 0xC4);
  EXPECT_EQ(At(s, 5, 2), 0x08);
  EXPECT_EQ(Ch(s, 5, 80), ' ');
}

// A line that starts with a space or tab is not wrapped. Tabs go to columns 9 and 17, and a colour
// mark takes up no column. One space and 79 letters just fit in 80 columns; 81 spaces and a letter
// reach column 82 and are refused.
TEST(Markup, PreformattedLinesKeepTheirColumns) {
  const Screen s = Markup("  two\n\ttab\tstop\n" + std::string(1, ' ') + std::string(79, 'y'));
  EXPECT_EQ(Text(s, 2), "  two");
  EXPECT_EQ(Text(s, 3), "        tab     stop");
  const Screen c = Markup("\t{0C}a\tb");
  EXPECT_EQ(At(c, 2, 9), 0x0C);
  EXPECT_EQ(At(c, 2, 17), 0x0C) << "the attribute carries across a tab";
  EXPECT_EQ(Text(s, 4), " " + std::string(79, 'y'));
  EXPECT_EQ(Refusal([] { Markup("ok\n" + std::string(81, ' ') + "z"); }),
            "t.txt:2: preformatted line reaches column 82, past column 80");
}

// {/} returns to the colour of the surrounding text, not to a fixed 07h: to 1Eh after .attr 1E,
// and to 0Fh inside a heading, which keeps its own colour despite .attr. The .attr line makes no
// row, and {{ gives one brace.
TEST(Markup, AttributeMarks) {
  const Screen s = Markup("a{0C}b{/}c{{d\n.attr 1E\nx{4F}y{/}z\n# H{0A}i{/}j");
  EXPECT_EQ(Text(s, 2), " abc{d");
  EXPECT_EQ(At(s, 2, 2), 0x07);
  EXPECT_EQ(At(s, 2, 3), 0x0C);
  EXPECT_EQ(At(s, 2, 4), 0x07);
  EXPECT_EQ(Text(s, 3), " xyz");
  EXPECT_EQ(At(s, 3, 2), 0x1E);
  EXPECT_EQ(At(s, 3, 3), 0x4F);
  EXPECT_EQ(At(s, 3, 4), 0x1E);
  const int h = 1 + (80 - 3) / 2;  // "Hij" centred
  EXPECT_EQ(At(s, 4, h), 0x0F);
  EXPECT_EQ(At(s, 4, h + 1), 0x0A);
  EXPECT_EQ(At(s, 4, h + 2), 0x0F);
}

// The frame stands in columns 2 and 79 with a blank column inside each edge, so text runs from
// column 4 to 77; hence substr(3).
TEST(Markup, BoxFramesItsLines) {
  const Screen s = Markup(".box\nin the box\n   pre\n.endbox");
  ASSERT_EQ(s.rows(), 5);
  EXPECT_EQ(Ch(s, 2, 2), 0xDA);
  EXPECT_EQ(Ch(s, 2, 79), 0xBF);
  EXPECT_EQ(Ch(s, 2, 40), 0xC4);
  EXPECT_EQ(Ch(s, 3, 2), 0xB3);
  EXPECT_EQ(Ch(s, 3, 79), 0xB3);
  EXPECT_EQ(Text(s, 3).substr(3, 10), "in the box");
  EXPECT_EQ(Text(s, 4).substr(3, 6), "   pre");
  EXPECT_EQ(Ch(s, 5, 2), 0xC0);
  EXPECT_EQ(Ch(s, 5, 79), 0xD9);
  std::string longp;
  for (int i = 0; i < 30; ++i) longp += "abcd ";
  const Screen w = Markup(".box\n" + longp + "\n.endbox");
  // Row 2 is the top edge and the last row the bottom edge, so the loop covers the wrapped text
  // rows between them.
  for (int r = 3; r < w.rows(); ++r) {
    EXPECT_EQ(Ch(w, r, 3), ' ');
    EXPECT_EQ(Ch(w, r, 78), ' ');
  }
}

TEST(Markup, SectionsPagesAndComments) {
  const auto r = mkissue::RenderMarkup(".section ONE\n% not shown\nfirst\n.page\n.section TWO\nsecond", "t.txt");
  EXPECT_EQ(r.screen.rows(), 26);
  EXPECT_EQ(Text(r.screen, 26), " second");
  ASSERT_EQ(r.sections.size(), 2u);
  EXPECT_EQ(r.sections[0].label, "ONE");
  EXPECT_EQ(r.sections[0].row, 0);  // the first section holds the hint row too
  EXPECT_EQ(r.sections[1].label, "TWO");
  EXPECT_EQ(r.sections[1].row, 25);
}

// Columns count characters, not UTF-8 bytes: ü takes two bytes in the source but one cell, so ß
// follows in column 5.
TEST(Markup, Cp437Characters) {
  const Screen s = Markup("Grüße ½ ░ é");
  EXPECT_EQ(Ch(s, 2, 2), 'G');
  EXPECT_EQ(Ch(s, 2, 4), 0x81);  // ü
  EXPECT_EQ(Ch(s, 2, 5), 0xE1);  // ß
  EXPECT_EQ(Ch(s, 2, 8), 0xAB);  // ½
  EXPECT_EQ(Ch(s, 2, 10), 0xB0);
  EXPECT_EQ(Ch(s, 2, 12), 0x82);
}

TEST(Markup, Refusals) {
  struct Case {
    std::string text, message;
  };
  // The line number is that of the offending source line; an unclosed .box is reported where it
  // was opened. In the last case 4 spaces and 71 letters start in column 4 and reach 78, one past
  // the box's last text column.
  const Case cases[] = {
      {"ok\nprice 5 €", "t.txt:2: character U+20AC has no code page 437 form"},
      {"bad \xff byte", "t.txt:1: the line is not valid UTF-8"},
      {".sectoin A", "t.txt:1: unknown command '.sectoin'"},
      {"a\n.box\nb", "t.txt:2: .box is not closed by .endbox"},
      {".endbox", "t.txt:1: .endbox without .box"},
      {".box\n.box", "t.txt:2: .box inside a box"},
      {".section ABCDEFGHIJKLM", "t.txt:1: section label 'ABCDEFGHIJKLM' has more than 12 characters"},
      {".section A\na\n.section B\n.section C", "t.txt:4: section 'C' starts at the same row as the one before"},
      {".attr 7", "t.txt:1: .attr needs two hex digits"},
      {"x {7} y", "t.txt:1: '{' must start {XX} (two hex digits), {/} or {{"},
      {".box\n    " + std::string(71, 'p') + "\n.endbox", "t.txt:2: preformatted line reaches column 78, past column 77"},
  };
  for (const auto& c : cases) EXPECT_EQ(Refusal([&] { Markup(c.text); }), c.message) << c.text;
  std::string eight;
  for (int i = 1; i <= 8; ++i) eight += ".section S" + std::to_string(i) + "\nline\n";
  EXPECT_EQ(Refusal([&] { Markup(eight); }), "t.txt:15: more than 7 sections");
}

}  // namespace
