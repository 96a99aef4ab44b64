// The page's scrolling, the form file's line rule, and pages whose headers
// cannot be shown.
#include <gtest/gtest.h>

#include <cstring>

#include "mag/menu/menu_layout.h"
#include "mag/pages/form_editor.h"
#include "mag/pages/page_layout.h"
#include "mag/screen/text.h"
#include "mag/shell/run.h"
#include "pages.h"
#include "vpc/ports.h"
#include "vpc/vga.h"

namespace testing_pages {
namespace {

// Puts a row of characters into the page (attribute 7).
void PageRow(int row, const std::string& chars) {
  // Rows count from 1 and take 160 bytes: a character and an attribute for each of 80 cells.
  // Characters past the 80th are dropped, and cells after a shorter text keep what they held.
  uint8_t* p = mag::TextPage() + (row - 1) * 160;
  for (size_t x = 0; x < chars.size() && x < 80; ++x) {
    p[x * 2] = static_cast<uint8_t>(chars[x]);
    p[x * 2 + 1] = 7;
  }
}

TEST(FormFile, OneLineARowWithTrailingBlanksAndCodeZeroDropped) {
  testing_reader::Archive archive;
  testing_reader::Machine m(archive);
  bool written = false;
  const int code = m.Run([&] {
    // Clears 200 rows, so cells that PageRow does not reach hold code 0.
    std::memset(mag::TextPage(), 0, 32000);
    PageRow(1, "ticks at the end \xFB\xFB");
    // The length is given because the text has zeros in it. Zeros and blanks at the end are
    // dropped in whatever order they come, while the zero between the words stays, which leaves
    // ten bytes.
    PageRow(2, std::string("inner\0zero\0\0", 12) + "  " + std::string(3, '\0'));
    // Row 3 stays empty (code 0).
    PageRow(4, std::string(80, ' '));
    // A full row has nothing to trim and still gets a line end of its own.
    PageRow(5, std::string(79, 'x') + "y");
    PageRow(6, "\xC4\xC4 line \xB3");
    PageRow(7, "not written");
    written = mag::WriteFormFile("FORM.TXT", 6);
  });
  EXPECT_EQ(code, -1);
  EXPECT_TRUE(written);
  const auto files = Files(m.dir / "cwd");
  ASSERT_EQ(files.size(), 1u);
  // Rows 3 and 4, one of zeros and one of blanks, leave only their line ends. Row 7 lies past the
  // six rows asked for.
  EXPECT_EQ(files.at("FORM.TXT"), std::string("ticks at the end \xFB\xFB\r\n") + std::string("inner\0zero", 10) +
                                      "\r\n\r\n\r\n" + std::string(79, 'x') + "y\r\n\xC4\xC4 line \xB3\r\n");
}

// One step of a smooth scroll: the display start in character cells, the row scan within that row,
// and the time of the write.
struct Step {
  int start, scan;
  int64_t at;
};

// The display starts written to the CRT controller while fn runs.
std::vector<Step> DisplayStarts(const std::function<void()>& fn) {
  std::vector<vpc::PortAccess> trace;
  // The trace points at a local vector, so it must be switched off again before this function
  // returns.
  vpc::SetPortTrace(&trace);
  fn();
  vpc::SetPortTrace(nullptr);
  std::vector<Step> steps;
  // The controller takes an index at 0x3D4 and then a value at 0x3D5, so the last index tells what
  // a value is for.
  uint8_t index = 0;
  int start = 0;
  for (const auto& a : trace) {
    if (!a.write) continue;
    if (a.port == 0x3D4) index = a.value;
    if (a.port != 0x3D5) continue;
    // Registers 0x0C and 0x0D are the high and low byte of the display start, and 0x08 is the
    // preset row scan. A step is recorded at the 0x08 write, so it carries the start written
    // before it.
    if (index == 0x0C) start = (start & 0xFF) | a.value << 8;
    if (index == 0x0D) start = (start & 0xFF00) | a.value;
    if (index == 0x08) steps.push_back({start, a.value, a.time_ns});
  }
  return steps;
}

TEST(FollowCursor, ScrollsThreeRowsAtATimeInSixteenStepsEach) {
  testing_reader::Archive archive;
  testing_reader::Machine m(archive);
  std::vector<Step> down, up;
  int top_down = -1, top_up = -1;
  m.Run([&] {
    mag::Run().pages.view_top = 0;
    mag::PutCursor(5, 20);
    down = DisplayStarts([] { mag::FollowCursor(); });
    top_down = mag::Run().pages.view_top;
    mag::PutCursor(5, 1);
    up = DisplayStarts([] { mag::FollowCursor(); });
    top_up = mag::Run().pages.view_top;
  });
  // Row 20 shows on screen rows 10 to 16 from view top 6: two moves of
  // three rows down.
  EXPECT_EQ(top_down, 6);
  ASSERT_EQ(down.size(), 6u * 16);
  for (int row = 0; row < 6; ++row) {
    for (int n = 1; n <= 16; ++n) {
      const Step& s = down[static_cast<size_t>(row * 16 + n - 1)];
      // The row scan climbs to 15 on the old row, then step 16 moves the start on by 80 cells with
      // scan 0. For the first row that is start 0 with scan 15, then start 80 with scan 0.
      EXPECT_EQ(s.start, (row + n / 16) * 80) << row << " " << n;
      EXPECT_EQ(s.scan, n % 16) << row << " " << n;
    }
  }
  // Up again to the top: the view top goes first, then row scans 15 to 0.
  EXPECT_EQ(top_up, 0);
  ASSERT_EQ(up.size(), 6u * 16);
  for (int row = 0; row < 6; ++row) {
    for (int k = 0; k < 16; ++k) {
      const Step& s = up[static_cast<size_t>(row * 16 + k)];
      // The first step up has start 400 and scan 15, the last has start 0 and scan 0.
      EXPECT_EQ(s.start, (5 - row) * 80);
      EXPECT_EQ(s.scan, 15 - k);
    }
  }
  // At least 128 horizontal retraces pass between two steps.
  for (size_t i = 1; i < down.size(); ++i) EXPECT_GE(down[i].at - down[i - 1].at, 128 * vpc::kLineNs - vpc::kLineNs);
}

// A header spoiled in one way; a null damage leaves it as built.
struct Damage {
  const char* what;
  int16_t kind;
  std::function<void(std::vector<uint8_t>&)> damage;
};

// Overwrites a 16-bit field of the encoded header, low byte first: 201 becomes 0xC9, 0x00.
void Put16(std::vector<uint8_t>& item, size_t at, int16_t v) {
  item[at] = static_cast<uint8_t>(v & 0xFF);
  item[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
}

TEST(PageHeaders, ThatDoNotFitThePageEndTheRunAsAFailedRead) {
  const int16_t quiz = static_cast<int16_t>(mag::EntryKind::Quiz), vote = static_cast<int16_t>(mag::EntryKind::VoteForm);
  // The two undamaged cases show that the headers are accepted as built, so the others can fail
  // only through the fields they change.
  const Damage cases[] = {
      // Undamaged, each waits for keys.
      {"quiz", quiz, nullptr},
      {"vote", vote, nullptr},
      {"quiz rows past the stash", quiz, [](auto& i) { Put16(i, 0, 176); }},
      {"quiz box column 0", quiz, [](auto& i) { Put16(i, 2, 0); }},
      {"quiz box row 0", quiz, [](auto& i) { Put16(i, 4 + 2 * 7, 0); }},
      {"quiz correct answer 5", quiz, [](auto& i) { Put16(i, 104, 5); }},
      {"quiz review offset 7", quiz, [](auto& i) { Put16(i, 84, 7); }},
      {"vote rows past the stash", vote, [](auto& i) { Put16(i, 0, 198); }},
      {"vote of 11 groups", vote, [](auto& i) { Put16(i, 4, 11); }},
      {"vote group ends going back", vote, [](auto& i) { Put16(i, 206 + 2, 3), Put16(i, 206 + 4, 2), Put16(i, 4, 2); }},
      {"vote box row 201", vote, [](auto& i) { Put16(i, 6, 201); }},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> item;
    if (c.kind == quiz) {
      mag::QuizHeader h;
      h.rows = 2;
      h.boxColumn = 3;
      // All 40 boxes point at row 2, the template row with the brackets.
      for (int b = 1; b <= 40; ++b) h.boxRow[b] = 2;
      for (int q = 1; q <= 10; ++q) h.correct[q] = 1;
      // The span has a fixed size, so the vector must be brought to exactly that size first.
      item.resize(mag::kQuizHeaderSize);
      mag::EncodeQuizHeader(h, std::span<uint8_t, mag::kQuizHeaderSize>(item.data(), item.size()));
    } else {
      mag::VoteHeader h;
      h.rows = 2;
      h.boxColumn = 3;
      h.groupCount = 1;
      h.boxRow[1] = 2;
      h.groupEnd[1] = 1;
      item.resize(mag::kVoteHeaderSize);
      mag::EncodeVoteHeader(h, std::span<uint8_t, mag::kVoteHeaderSize>(item.data(), item.size()));
    }
    if (c.damage) c.damage(item);
    const auto page = Template({"", " [ ]"});
    item.insert(item.end(), page.begin(), page.end());

    testing_reader::Archive archive;
    mag::MenuRecord r = testing_reader::Layout(1, 0);
    r.Kind[1] = c.kind;
    r.Offset[1] = archive.Add(item);
    r.Length[1] = static_cast<int32_t>(item.size());
    testing_reader::Machine m(archive);
    const int code = m.Run([&] { mag::OpenEntry(r, 1); }, 5);
    // Run gives 124 when its limit of 5 passes with the body still running: the header was
    // accepted and the page waits for a key.
    if (!c.damage) {
      EXPECT_EQ(code, 124) << "the page is open";
      continue;
    }
    EXPECT_EQ(code, 1);
    EXPECT_EQ(m.exit_message, "File read error");
  }
}

}  // namespace
}  // namespace testing_pages
