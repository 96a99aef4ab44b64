/*
 * Checks thirteen bitmap fonts of 256 glyphs, 16 bytes a glyph: the twelve text sets, packed one
 * after another, and the display's own font as set 12. Small helpers turn a set number and a
 * character code into glyph bytes, single pixels or a mask of the lit pixels along one cell edge,
 * and the tests compare those. One group of tests runs once per set, a second compares the sets
 * with each other and with their text sources on disk, and a third feeds text built in memory to
 * the font parser. The tests share only constant data, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "font_data.h"
#include "fontfile.h"

namespace {

// A name's position is its set number and so its place in kTextFonts; reordering the names would
// compare sets with the wrong source files.
constexpr const char* kFiles[12] = {"antique", "brodway", "courier", "lite",   "medieval", "modern",
                                    "roman",   "sans",    "scrawl",  "script", "standard", "thin"};

// The twelve text sets and then the display's own.
const uint8_t* Set(int n) { return n < 12 ? fontdata::kTextFonts + n * 4096 : fontdata::kRomFont; }
// The name also becomes the test name suffix, where googletest takes only letters, digits and
// underscores.
std::string SetName(int n) { return n < 12 ? kFiles[n] : "rom"; }
// One byte per row, top row first. Code 0x41 of set 1 starts at 4096 + 65 * 16 = 5136 in
// kTextFonts. A negative code would point before the set, so callers convert char through uint8_t.
const uint8_t* Glyph(int set, int code) { return Set(set) + code * 16; }
// The top bit is the leftmost pixel: column 0 tests 0x80, column 7 tests 0x01.
bool Lit(int set, int code, int row, int col) { return Glyph(set, code)[row] & (0x80 >> col); }

bool Empty(int set, int code) {
  for (int r = 0; r < 16; ++r)
    if (Glyph(set, code)[r]) return false;
  return true;
}

// Which rows are lit in one edge column, or which columns in one edge row.
enum Side { kLeft, kRight, kTop, kBottom };
// Bit i stands for row i on the left and right edges and for column i on the top and bottom ones.
// A line leaving the cell at row 7 gives 0x80; a dark edge gives 0.
uint16_t Edge(int set, int code, Side side) {
  uint16_t bits = 0;
  // Relies on kLeft and kRight coming first in Side: those edges have 16 pixels, the other two 8.
  for (int i = 0; i < (side <= kRight ? 16 : 8); ++i) {
    bool on = side == kLeft ? Lit(set, code, i, 0)
              : side == kRight ? Lit(set, code, i, 7)
              : side == kTop ? Lit(set, code, 0, i)
                             : Lit(set, code, 15, i);
    if (on) bits |= static_cast<uint16_t>(1u << i);
  }
  return bits;
}

// Arms of the line glyphs: 0 none, 1 single line, 2 double line.
struct Lines {
  // The arm values are used directly as indices into the three-element edge tables of the arms
  // test, so they must stay within 0 to 2.
  int code, left, right, up, down;
};
// Covers each code from 0xB3 to 0xDA once. For example, 0xB5 has a double arm to the left, single
// arms up and down, and nothing to the right.
constexpr Lines kLines[] = {
    {0xB3, 0, 0, 1, 1}, {0xB4, 1, 0, 1, 1}, {0xB5, 2, 0, 1, 1}, {0xB6, 1, 0, 2, 2}, {0xB7, 1, 0, 0, 2},
    {0xB8, 2, 0, 0, 1}, {0xB9, 2, 0, 2, 2}, {0xBA, 0, 0, 2, 2}, {0xBB, 2, 0, 0, 2}, {0xBC, 2, 0, 2, 0},
    {0xBD, 1, 0, 2, 0}, {0xBE, 2, 0, 1, 0}, {0xBF, 1, 0, 0, 1}, {0xC0, 0, 1, 1, 0}, {0xC1, 1, 1, 1, 0},
    {0xC2, 1, 1, 0, 1}, {0xC3, 0, 1, 1, 1}, {0xC4, 1, 1, 0, 0}, {0xC5, 1, 1, 1, 1}, {0xC6, 0, 2, 1, 1},
    {0xC7, 0, 1, 2, 2}, {0xC8, 0, 2, 2, 0}, {0xC9, 0, 2, 0, 2}, {0xCA, 2, 2, 2, 0}, {0xCB, 2, 2, 0, 2},
    {0xCC, 0, 2, 2, 2}, {0xCD, 2, 2, 0, 0}, {0xCE, 2, 2, 2, 2}, {0xCF, 2, 2, 1, 0}, {0xD0, 1, 1, 2, 0},
    {0xD1, 2, 2, 0, 1}, {0xD2, 1, 1, 0, 2}, {0xD3, 0, 1, 2, 0}, {0xD4, 0, 2, 1, 0}, {0xD5, 0, 2, 0, 1},
    {0xD6, 0, 1, 0, 2}, {0xD7, 1, 1, 2, 2}, {0xD8, 2, 2, 1, 1}, {0xD9, 1, 0, 1, 0}, {0xDA, 0, 1, 0, 1},
};

// The parameter is the set number, 0 to 12.
class EverySet : public ::testing::TestWithParam<int> {};

// The straight lines reach both edges of the cell, so runs of them join.
TEST_P(EverySet, StraightLinesReachBothEdges) {
  int s = GetParam();
  for (int code : {0xC4, 0xCD}) {
    // Needed beside the equality check, since two dark edges would also compare equal.
    EXPECT_NE(Edge(s, code, kLeft), 0) << std::hex << code;
    EXPECT_EQ(Edge(s, code, kLeft), Edge(s, code, kRight)) << std::hex << code;
  }
  for (int code : {0xB3, 0xBA}) {
    EXPECT_NE(Edge(s, code, kTop), 0) << std::hex << code;
    EXPECT_EQ(Edge(s, code, kTop), Edge(s, code, kBottom)) << std::hex << code;
  }
  EXPECT_NE(Edge(s, 0xCD, kLeft), Edge(s, 0xC4, kLeft)) << "double line drawn as single";
  EXPECT_NE(Edge(s, 0xBA, kTop), Edge(s, 0xB3, kTop)) << "double line drawn as single";
}

// Every arm of every line glyph meets its neighbour where the straight line
// of the same kind does, and a side without an arm leaves its edge dark.
TEST_P(EverySet, LineGlyphArmsMeetTheStraightLines) {
  int s = GetParam();
  // Index 0 is the empty mask, so a missing arm is checked by the same comparison as a drawn one.
  const uint16_t horizontal[3] = {0, Edge(s, 0xC4, kLeft), Edge(s, 0xCD, kLeft)};
  const uint16_t vertical[3] = {0, Edge(s, 0xB3, kTop), Edge(s, 0xBA, kTop)};
  for (const Lines& l : kLines) {
    SCOPED_TRACE(::testing::Message() << "glyph " << std::hex << l.code);
    EXPECT_EQ(Edge(s, l.code, kLeft), horizontal[l.left]);
    EXPECT_EQ(Edge(s, l.code, kRight), horizontal[l.right]);
    EXPECT_EQ(Edge(s, l.code, kTop), vertical[l.up]);
    EXPECT_EQ(Edge(s, l.code, kBottom), vertical[l.down]);
  }
}

TEST_P(EverySet, BlocksFillTheirPartOfTheCell) {
  int s = GetParam();
  for (int r = 0; r < 16; ++r) {
    EXPECT_EQ(Glyph(s, 0xDB)[r], 0xFF) << "full block row " << r;
    EXPECT_EQ(Glyph(s, 0xDC)[r], r >= 8 ? 0xFF : 0x00) << "lower half row " << r;
    EXPECT_EQ(Glyph(s, 0xDF)[r], r < 8 ? 0xFF : 0x00) << "upper half row " << r;
    EXPECT_EQ(Glyph(s, 0xDD)[r], 0xF0) << "left half row " << r;
    EXPECT_EQ(Glyph(s, 0xDE)[r], 0x0F) << "right half row " << r;
    // A shade only needs some lit pixel in each row; its pattern is not checked here.
    for (int shade : {0xB0, 0xB1, 0xB2}) EXPECT_NE(Glyph(s, shade)[r], 0) << "shade " << shade << " row " << r;
  }
}

TEST_P(EverySet, LinesAndBlocksAreTheDisplaysOwn) {
  int s = GetParam();
  // For set 12 this compares the display's font with itself, so it only tells something about the
  // text sets.
  for (int code = 0xB0; code <= 0xDF; ++code)
    EXPECT_EQ(std::memcmp(Glyph(s, code), fontdata::kRomFont + code * 16, 16), 0) << std::hex << code;
}

TEST_P(EverySet, BlankGlyphsAreBlank) {
  int s = GetParam();
  for (int code : {0x00, 0x20, 0xFF}) EXPECT_TRUE(Empty(s, code)) << std::hex << code;
}

// No transformation may leave a letter or digit empty or turn it into
// another one of the same set (a filled counter makes R and B one shape).
TEST_P(EverySet, LettersAndDigitsAreDrawnAndTellApart) {
  int s = GetParam();
  std::string chars;
  for (char c = 'A'; c <= 'Z'; ++c) chars += c;
  for (char c = 'a'; c <= 'z'; ++c) chars += c;
  for (char c = '0'; c <= '9'; ++c) chars += c;
  for (size_t i = 0; i < chars.size(); ++i) {
    int a = static_cast<uint8_t>(chars[i]);
    EXPECT_FALSE(Empty(s, a)) << chars[i];
    // Starting at i + 1 visits each pair of the 62 characters once. A single differing pixel is
    // enough to tell two glyphs apart.
    for (size_t j = i + 1; j < chars.size(); ++j)
      EXPECT_NE(std::memcmp(Glyph(s, a), Glyph(s, static_cast<uint8_t>(chars[j])), 16), 0)
          << chars[i] << " and " << chars[j] << " are the same glyph";
  }
}

// The end of Range is exclusive, so 13 includes the display's own font as set 12.
INSTANTIATE_TEST_SUITE_P(Fonts, EverySet, ::testing::Range(0, 13),
                         [](const ::testing::TestParamInfo<int>& p) { return SetName(p.param); });

// Each set looks different from every other on most of the alphabet.
TEST(TextFonts, SetsDifferOnMostLetters) {
  for (int a = 0; a < 12; ++a)
    for (int b = a + 1; b < 12; ++b) {
      int differ = 0;
      // Six punctuation codes lie between 'Z' and 'a' and are skipped, which leaves 52 letters;
      // the limit of 26 is half of them.
      for (int c = 'A'; c <= 'z'; ++c)
        if ((c <= 'Z' || c >= 'a') && std::memcmp(Glyph(a, c), Glyph(b, c), 16) != 0) ++differ;
      EXPECT_GE(differ, 26) << SetName(a) << " and " << SetName(b) << " differ on only " << differ << " letters";
    }
}

// The compiled arrays hold the text sources in font order.
TEST(TextFonts, ArraysMatchTheSources) {
  for (int n = 0; n < 13; ++n) {
    std::string path = std::string(ZTG_SOURCE_DIR) + "/data/fonts/sets/" + SetName(n) + ".txt";
    fontfile::Font font;
    std::string error;
    // A failed read ends the test here, before the font's contents are compared.
    ASSERT_TRUE(fontfile::ReadFile(path, font, error)) << path << ": " << error;
    for (int code = 0; code < 256; ++code)
      ASSERT_EQ(std::memcmp(font[code].data(), Glyph(n, code), 16), 0) << SetName(n) << " glyph " << code;
  }
}

// ---- the text form ----

std::string Block(int code, const char* row) {
  // "glyph FF\n" takes 9 characters and a terminator, so 16 bytes are enough for codes up to 0xFF.
  char head[16];
  std::snprintf(head, sizeof head, "glyph %02X\n", code);
  std::string s = head;
  for (int r = 0; r < 16; ++r) s += std::string(row) + "\n";
  return s;
}

std::string AllBlank() {
  std::string s;
  for (int c = 0; c < 256; ++c) s += Block(c, "........");
  return s;
}

TEST(FontFile, FormatThenParseGivesTheSameFont) {
  fontfile::Font font{};
  // The cast keeps the low byte: glyph 65, row 2 gives 455 + 26 = 481, stored as 225. Varying both
  // factors exposes swapped rows or glyphs.
  for (int c = 0; c < 256; ++c)
    for (int r = 0; r < 16; ++r) font[c][r] = static_cast<uint8_t>(c * 7 + r * 13);
  fontfile::Font back;
  std::string error;
  ASSERT_TRUE(fontfile::Parse(fontfile::Format(font, "a comment\n\nover lines"), back, error)) << error;
  EXPECT_EQ(back, font);
}

TEST(FontFile, ReadsColumnsLeftToRight) {
  std::string text = AllBlank();
  // The header line and a row line are both 9 characters with their newline, so this overwrites
  // exactly row 0 of glyph 41.
  text.replace(text.find("glyph 41\n") + 9, 9, "#......#\n");
  fontfile::Font font;
  std::string error;
  ASSERT_TRUE(fontfile::Parse("; comment\n\n" + text, font, error)) << error;
  // Columns 0 and 7 are set: 0x80 + 0x01 = 0x81.
  EXPECT_EQ(font[0x41][0], 0x81);
  EXPECT_EQ(font[0x41][1], 0x00);
}

TEST(FontFile, RejectsMalformedSources) {
  struct Case {
    const char* what;
    std::string text;
    const char* error;
  };
  std::string blank = AllBlank();
  std::string noLast = blank.substr(0, blank.rfind("glyph FF"));
  std::string shortRow = blank;
  shortRow.replace(shortRow.find("glyph 10\n") + 9, 9, ".......\n");
  std::string badChar = blank;
  badChar.replace(badChar.find("glyph 10\n") + 9, 9, "...x....\n");
  std::string cut = blank;
  // The 9 characters before the header of glyph 11 are the last row of glyph 10, which leaves that
  // glyph 15 rows.
  cut.erase(cut.find("glyph 11\n") - 9, 9);
  const Case cases[] = {
      {"missing glyph", noLast, "glyph FF is missing"},
      {"glyph twice", blank + Block(0x41, "........"), "given twice"},
      {"short row", shortRow, "8 columns"},
      {"stray character", badChar, "only '#' and '.'"},
      {"glyph cut short", cut, "has only 15 rows"},
      {"row before any glyph", "........\n" + blank, "row outside a glyph"},
      {"bad code", "glyph G1\n" + blank, "hex digits"},
  };
  for (const Case& c : cases) {
    fontfile::Font font;
    std::string error;
    EXPECT_FALSE(fontfile::Parse(c.text, font, error)) << c.what;
    // Matches only part of the message, so the rest of its wording can change freely.
    EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
