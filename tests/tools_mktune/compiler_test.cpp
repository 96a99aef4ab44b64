/*
 * Compiles tune sources to module bytes and checks the result from three sides: a byte-for-byte
 * comparison, the wording of refusals, and the shape of a set of real tunes. The first test takes
 * its source from the documentation, so a change to that example, the format or the compiler has
 * to keep the three in step. Sources and tunes are read below ZTG_SOURCE_DIR. CompileTune and
 * CompileTuneFile give a result that tests false on refusal and put the reason in the error
 * string. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tune_compiler.h"

namespace {

// The complete example of the format's documentation.
std::string DocumentedExample() {
  std::ifstream in(std::string(ZTG_SOURCE_DIR) + "/docs/TUNES.md");
  std::ostringstream s;
  s << in.rdbuf();
  const std::string doc = s.str();
  const std::string open = "```tune\n";
  const size_t a = doc.find(open);
  // With no opening fence, a is npos and the sum wraps to 7, which is still a valid start for
  // find; the check below then discards the result.
  const size_t b = doc.find("```", a + open.size());
  if (a == std::string::npos || b == std::string::npos) return {};
  return doc.substr(a + open.size(), b - a - open.size());
}

TEST(TuneCompiler, TheDocumentedExampleCompilesToTheModuleLayout) {
  const std::string source = DocumentedExample();
  // An unreadable document or a missing fence arrives here as an empty string, so it fails as such
  // and not as a compile error.
  ASSERT_FALSE(source.empty());
  std::string error;
  const auto t = tunec::CompileTune(source, "example.tune", &error);
  ASSERT_TRUE(t) << error;
  EXPECT_EQ(t->name, "Little Waltz - ZTG");
  std::vector<uint8_t> expected = {
      0x80 | 0x40 | 2,                              // description, slow timer, speed 2
      'A', ' ', 'w', 'a', 'l', 't', 'z', 1, 'i', 'n', ' ', 'C', 0,  // two lines
      1, 0x21, 0x21, 0x00, 0x1B, 0xF3, 0xD3, 0x25, 0x14, 0x0A, 0x00, 0x01,  // instrument 1
      17, 0x21, 0x21, 0x00, 0x12, 0xF5, 0xF7, 0x38, 0x47, 0x0C, 0x00, 0x00,  // instrument 17
      0,                                            // end of the instruments
      3, 0, 1, 0x81,                                // order: 0 1, jump to position 1
  };
  const size_t table = expected.size();
  // The table has a fixed 64 bytes, two for each of 32 possible patterns; entries of undefined
  // patterns stay zero.
  expected.resize(table + 64, 0);
  const size_t p0 = expected.size();
  // A row is its number, then its channels; bit 7 marks the last row and the last channel. The
  // note's low nibble runs 1 to 12 with C as 12 of the octave below, so C-5 is 4Ch and D-4 is 42h.
  // Instrument 17 (11h) is split: its low nibble shares a byte with the effect, its fifth bit is
  // bit 7 of the note byte.
  const std::vector<uint8_t> pattern0 = {
      0x00, 0x00, 0x4C, 0x10, 0x82, 0x80 | 0x2C, 0x10 | 0x0C, 0x30,  // C-5 lead; C-3 bass (17) at volume 30h
      0x02, 0x80, 0x0F, 0x00,                                         // line 2: key off
      0x04, 0x00, 0x42, 0x03, 0x10, 0x82, 0x80 | 0x27, 0x10,          // line 4: glide to D-4, bass G-2
      0x86, 0x80, 0x00, 0x0D, 0x00,                                   // line 6, last: line jump to 0
  };
  expected.insert(expected.end(), pattern0.begin(), pattern0.end());
  const size_t p1 = expected.size();
  const std::vector<uint8_t> pattern1 = {0x80, 0x80, 0x00, 0x00};  // plays nothing
  expected.insert(expected.end(), pattern1.begin(), pattern1.end());
  // Entries are little-endian and 17 more than the position in this vector: 107 + 17 = 124 and 132
  // + 17 = 149. Only the low bytes are set, so a longer example that passes 255 needs the high
  // bytes too.
  expected[table] = static_cast<uint8_t>(p0 + 17);
  expected[table + 2] = static_cast<uint8_t>(p1 + 17);
  EXPECT_EQ(t->module, expected);
}

TEST(TuneCompiler, BadSourcesAreRefusedWithFileLineAndRule) {
  const std::string head = "name: T\norder: 0\ninstrument 1 lead: 21 21 00 1B F3 D3 25 14 0A 00 01\npattern 0\n";
  struct Case {
    std::string source;
    std::string message;
  };
  std::string long_pattern = head;
  for (int i = 0; i < 65; ++i) long_pattern += "C-4 01\n";
  long_pattern += "end\n";
  // At four bytes a cell and one for the row number, 32 * 64 * (8 * 4 + 1) = 67584 bytes, just
  // past 65536. Only pattern 0 is in the order, so unplayed and identical patterns must count
  // towards the size.
  std::string huge = "name: T\ninstrument 1 lead: 21 21 00 1B F3 D3 25 14 0A 00 01\norder: 0\n";
  for (int p = 0; p < 32; ++p) {
    huge += "pattern " + std::to_string(p) + "\n";
    for (int r = 0; r < 64; ++r)
      huge += "C-4 01 A01 | C-4 01 A01 | C-4 01 A01 | C-4 01 A01 | C-4 01 A01 | C-4 01 A01 | C-4 01 A01 | C-4 01 A01\n";
    huge += "end\n";
  }
  const std::vector<Case> cases = {
      {head + "C-9 01\nend\n", "t.tune:5: unknown note 'C-9'"},
      {head + "E#4 01\nend\n", "t.tune:5: unknown note 'E#4'"},
      {head + "C-0 01\nend\n", "t.tune:5: unknown note 'C-0'"},
      {head + "C-4 02\nend\n", "t.tune:5: instrument '02' is not defined"},
      {long_pattern, "t.tune:69: pattern of more than 64 lines"},
      {"name: T\norder: 0 >3\npattern 0\nend\n", "t.tune:2: jump marker to position 3, which is not a pattern"},
      {"name: T\norder: 0 >1\npattern 0\nend\n", "t.tune:2: jump marker to position 1, which is not a pattern"},
      {"name: T\norder: 0 1\npattern 0\nend\n", "t.tune:2: pattern 1 is not defined"},
      {"name: T\norder: >0\npattern 0\nend\n", "t.tune:2: the first order entry must be a pattern"},
      {huge, "module of 64 KB or more"},
      {head + "... 01\nend\n", "t.tune:5: an instrument without a note does nothing"},
      {head + "=== .. 310\nend\n", "t.tune:5: tone portamento to a key off does nothing"},
      {head + "C-4 01 D40\nend\n", "t.tune:5: line jump to line 64"},
      {head + "C-4 01 B01\nend\n", "t.tune:5: effect B does nothing"},
      {head + "C-4 01 310\nend\n", "t.tune:5: tone portamento keeps the playing instrument"},
      {head + "C-4 01 A1\nend\n", "t.tune:5: effect 'A1' is not"},
      {head + "01 | C-4 01\nend\n", "t.tune:5: row number 01 out of sequence"},
      {head + "C-4|C-4|C-4|C-4|C-4|C-4|C-4|C-4|C-4|C-4\nend\n", "t.tune:5: more than nine channels"},
      {head + "C-4 01\n", "t.tune:4: pattern 0 has no 'end'"},
      {"name: A name that is longer than thirty\norder: 0\npattern 0\nend\n", "t.tune:1: the name is 1 to 30"},
      {"order: 0\npattern 0\nend\n", "the tune has no name"},
      {"name: T\nspeed: 32\n", "t.tune:2: speed is 0..31"},
      {"name: T\ntempo: 3\n", "t.tune:2: unknown line"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(tunec::CompileTune(c.source, "t.tune", &error)) << c.message;
    EXPECT_NE(error.find(c.message), std::string::npos) << "got: " << error;
  }
}

// Every tune of the issue compiles, and their shape is as the issue asks.
TEST(TuneCompiler, TheIssueTunes) {
  const std::vector<std::string> files = {"00-sailor", "01-ode", "02-greensleeves", "03-cancan", "04-canon",
                                          "05-mountain", "06-elise", "07-jacques", "08-minuet", "09-scarborough",
                                          "10-morning", "11-dirai", "12-grace"};
  // Starts above the 64 KB module limit, so the first tune always replaces it.
  size_t smallest = 1 << 20, largest = 0;
  int with_jump = 0;
  std::vector<int> effects(16, 0);
  for (const auto& f : files) {
    std::string error;
    const std::string path = std::string(ZTG_SOURCE_DIR) + "/data/tunes/" + f + ".tune";
    const auto t = tunec::CompileTuneFile(path, &error);
    ASSERT_TRUE(t) << error;
    smallest = std::min(smallest, t->module.size());
    largest = std::max(largest, t->module.size());
    std::ifstream in(path);
    bool in_pattern = false;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("order:", 0) == 0 && line.find('>') != std::string::npos) ++with_jump;
      if (line.rfind("pattern", 0) == 0) in_pattern = true;
      if (line == "end") in_pattern = false;
      // Only rows with a channel separator are counted; effects in single-channel rows go unseen.
      if (!in_pattern || line.find('|') == std::string::npos) continue;
      std::istringstream cells(line);
      for (std::string cell; std::getline(cells, cell, '|');) {
        std::istringstream words(cell);
        std::string note, ins, fx;
        words >> note >> ins >> fx;
        // A row number in front of the first separator, or a cell without an effect, leaves fx
        // short and is skipped here.
        if (fx.size() != 3 || fx == "...") continue;
        // The first digit is the effect, in hexadecimal: A01 counts under 10. std::stoi throws if
        // it is no hex digit.
        const int e = std::stoi(fx.substr(0, 1), nullptr, 16);
        ++effects[e];
        if (e == 0xD) {
          EXPECT_EQ(fx, "D00") << f << ": line jumps only to line 0";
        }
      }
    }
  }
  // Each of these effects must occur somewhere in the set, not in every tune.
  for (int e : {1, 2, 3, 0xA, 0xC, 0xD, 0xF}) EXPECT_GT(effects[e], 0) << "effect " << e << " is used";
  // Together these bounds keep every module within 2800 to 18500 bytes and require at least one of
  // 15000 or more.
  EXPECT_GE(smallest, 2800u);
  EXPECT_LE(largest, 18500u);
  EXPECT_GE(largest, 15000u);
  EXPECT_GE(with_jump, 2);
}

}  // namespace
