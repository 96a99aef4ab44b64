// The article viewer: where articles come from, scrolling by scan lines
// through the two halves of the window, the held keys, the mouse.
#include <gtest/gtest.h>

#include <cstring>

#include "harness.h"
#include "mag/menu/menu.h"
#include "mag/reader/article_store.h"
#include "mag/reader/viewer.h"
#include "mag/screen/text.h"
#include "mag/shell/archive.h"
#include "mag/shell/run.h"
#include "vpc/memory.h"
#include "vpc/ports.h"
#include "vpc/vga.h"
#include "vpc/xms.h"

namespace testing_reader {
namespace {

using mag::MenuRecord;

// A menu whose entry 1 is the item; the test opens it directly.
MenuRecord OneEntry(Archive& a, mag::EntryKind kind, const std::vector<uint8_t>& item, int32_t length = -1) {
  // A negative length, the default, stands for the item's own size. Offset[0] is not set, as the
  // tests open entry 1 directly and don't draw the menu.
  MenuRecord r = Layout(1, 0);
  r.Kind[1] = static_cast<int16_t>(kind);
  r.Offset[1] = a.Add(item);
  r.Length[1] = length < 0 ? static_cast<int32_t>(item.size()) : length;
  return r;
}

// cell_offset counts character cells from the start of the article, 80 to a row; the scan line
// within the row is kept apart in row_scan.
int TopRow() { return mag::Run().viewer.cell_offset / 80; }

struct SourceCase {
  int32_t length;
  // Whether the article is expected to pass through the store, judged by whether the store's fill
  // pattern survived.
  bool through_store;
  // Whole rows the viewer can reach. 70000 bytes make 437 rows and a half, and the half is not
  // shown.
  int rows_shown;
};

// Opens articles on both sides of the 64000-byte limit and past the store's size, and goes to the
// last row of each. The store is filled with a pattern first, so any write to it can be seen.
TEST(ViewerSource, LongArticlesComeFromTheStore) {
  const SourceCase cases[] = {
      {64000, false, 400},
      {70000, true, 437},
      {160768, true, 1004},
      // Longer than the store: only what the store holds is shown, and
      // nothing is moved past its end.
      {170000, true, 1004},
  };
  for (const SourceCase& c : cases) {
    Archive a;
    // The division drops a partial row, so one row more is made and the article cut to its exact
    // length.
    std::vector<uint8_t> article = NumberedRows(c.length / 160 + 1);
    article.resize(static_cast<size_t>(c.length));
    const MenuRecord r = OneEntry(a, mag::EntryKind::Article, article);
    Machine m(a);
    bool store_untouched = false;
    std::vector<std::string> last;
    int last_top = -1;
    // End starts a scroll to the bottom that takes time with 1004 rows, hence the long wait before
    // the probe.
    m.Wait(1).Hold(kEnd, 0.2).Wait(30).Probe([&] {
      uint32_t size = 0;
      const uint8_t* store = vpc::XmsBlockData(mag::Run().article_store.handle, &size);
      store_untouched = std::all_of(store, store + size, [](uint8_t b) { return b == 0xEE; });
      last = VisibleRows();
      last_top = TopRow();
    });
    m.Key(kEsc);
    const auto open = [&] {
      uint32_t size = 0;
      uint8_t* store = vpc::XmsBlockData(mag::Run().article_store.handle, &size);
      // Must come before OpenEntry, which may load the article over the pattern.
      std::memset(store, 0xEE, size);
      mag::OpenEntry(r, 1);
    };
    EXPECT_EQ(m.Run(open, 60), -1) << c.length;
    EXPECT_EQ(store_untouched, !c.through_store) << c.length;
    // The last screen starts 25 rows before the end: with 437 rows the top row is 412.
    EXPECT_EQ(last_top, c.rows_shown - 25) << c.length;
    EXPECT_EQ(last, ArticleRowsText(article, c.rows_shown - 25)) << c.length;
  }
}

TEST(ViewerScroll, CrossingRow100BothWaysShowsTheRowsThemselves) {
  Archive a;
  const std::vector<uint8_t> article = NumberedRows(260);
  const MenuRecord r = OneEntry(a, mag::EntryKind::Article, article);
  Machine m(a);
  std::vector<int> tops;
  int mismatches = 0, checks = 0;
  // Compares the whole screen with the article at the row the viewer claims to show. A half of the
  // window holding the wrong rows after a crossing therefore counts as a mismatch, wherever the
  // scroll has stopped.
  const auto check = [&] {
    ++checks;
    tops.push_back(TopRow());
    if (VisibleRows() != ArticleRowsText(article, TopRow())) ++mismatches;
  };
  m.Wait(1);
  // Down past 100 and 200, back up past 200 and 100, down again.
  for (const auto& [key, seconds] : std::vector<std::pair<uint16_t, double>>{
           {kPgDn, 3.2}, {kPgDn, 2.8}, {kPgUp, 1.6}, {kPgUp, 3.0}, {kDown, 4.0}, {kUp, 2.0}}) {
    // The wait after the key is released lets the scrolling come to rest, so that the probe sees a
    // settled position.
    m.Hold(key, seconds).Wait(0.5).Probe(check);
  }
  m.Key(kEsc);
  EXPECT_EQ(m.Run([&] { mag::OpenEntry(r, 1); }, 60), -1);
  EXPECT_EQ(mismatches, 0);
  // Guards the six indexes used below.
  ASSERT_EQ(checks, 6);
  // The bounds state just which side of rows 100 and 200 each stop lies on, so the exact scroll
  // speed does not matter.
  EXPECT_GT(tops[0], 100);
  EXPECT_GT(tops[1], 200);
  EXPECT_LT(tops[2], 200);
  EXPECT_LT(tops[3], 100);
  EXPECT_GT(tops[4], tops[3]);
  EXPECT_LT(tops[5], tops[4]);
}

// (start address, preset row scan) after every display start write.
std::vector<std::pair<int, int>> DisplayStarts(const std::vector<vpc::PortAccess>& trace) {
  // Rebuilds the display position from writes to the VGA's CRT controller: port 0x3D4 selects a
  // register, 0x3D5 gives its value. Registers 0x0C and 0x0D hold the start address, 0x08 the
  // preset row scan.
  std::vector<std::pair<int, int>> out;
  int index = 0, lo = 0, hi = 0;
  for (const auto& p : trace) {
    if (!p.write) continue;
    if (p.port == 0x3D4) index = p.value;
    if (p.port != 0x3D5) continue;
    if (index == 0x0D) lo = p.value;
    if (index == 0x0C) hi = p.value;
    // The row scan write completes a position, so the start address has to be written before it.
    // With 0x00 and 0xF0 as address and 5 as scan, the pair is (240, 5).
    if (index == 0x08) {
      const std::pair<int, int> at{hi << 8 | lo, p.value};
      // A position written again without change is dropped, so the result lists movements and not
      // the number of writes.
      if (out.empty() || out.back() != at) out.push_back(at);
    }
  }
  return out;
}

// Scrolls down by mouse in four movements, as one movement is limited to 17 lines, then holds PgUp
// and traces the way back. Every scan line must be shown in turn, across the row borders as well.
TEST(ViewerScroll, PgUpFromRow3Scan5Takes53ScanLines) {
  Archive a;
  const std::vector<uint8_t> article = NumberedRows(80);
  const MenuRecord r = OneEntry(a, mag::EntryKind::Article, article);
  Machine m(a);
  std::vector<vpc::PortAccess> trace;
  int top_before = -1, scan_before = -1, top_after = -1, scan_after = -1;
  m.Wait(1);
  // 16 + 16 + 16 + 5 mouse steps down.
  m.MoveMouse(0, 16).Wait(0.3).MoveMouse(0, 16).Wait(0.3).MoveMouse(0, 16).Wait(0.3).MoveMouse(0, 5).Wait(0.5);
  m.Probe([&] {
    top_before = TopRow();
    scan_before = mag::Run().viewer.row_scan;
    // Tracing starts once the view is at rest, so the way down is not recorded, and stops before
    // Esc, so leaving the article is not either.
    vpc::SetPortTrace(&trace);
  });
  m.Hold(kPgUp, 0.5).Wait(0.3).Probe([&] {
    vpc::SetPortTrace(nullptr);
    top_after = TopRow();
    scan_after = mag::Run().viewer.row_scan;
  });
  m.Key(kEsc);
  EXPECT_EQ(m.Run([&] { mag::OpenEntry(r, 1); }, 30), -1);
  EXPECT_EQ(top_before, 3);
  EXPECT_EQ(scan_before, 5);
  EXPECT_EQ(top_after, 0);
  EXPECT_EQ(scan_after, 0);
  std::vector<std::pair<int, int>> want;
  // Counts down from 53 to 0, giving 54 positions with the first one included. 53 is start 240
  // with scan 5, 48 is start 240 with scan 0, and 47 is start 160 with scan 15.
  for (int steps = 3 * 16 + 5; steps >= 0; --steps) want.push_back({steps / 16 * 80, steps % 16});
  EXPECT_EQ(DisplayStarts(trace), want);
}

TEST(ViewerMouse, OneMovementScrollsAtMost17Lines) {
  Archive a;
  const std::vector<uint8_t> article = NumberedRows(80);
  const MenuRecord r = OneEntry(a, mag::EntryKind::Article, article);
  Machine m(a);
  int steps_down = -1, steps_up = -1;
  // The sum is in scan lines: a row has 80 cells and 16 lines, so 5 cells stand for one line. 17
  // lines down is cell 80 and scan 1, or 80 / 5 + 1 = 17. Moving up by 3 then gives cell 0 and
  // scan 14.
  m.Wait(1).MoveMouse(0, 300).Wait(0.5).Probe(
      [&] { steps_down = mag::Run().viewer.cell_offset / 5 + mag::Run().viewer.row_scan; });
  m.MoveMouse(0, -3).Wait(0.5).Probe(
      [&] { steps_up = mag::Run().viewer.cell_offset / 5 + mag::Run().viewer.row_scan; });
  m.Click(10, 10, 0);  // left click leaves
  EXPECT_EQ(m.Run([&] { mag::OpenEntry(r, 1); }, 30), -1);
  EXPECT_EQ(steps_down, 17);
  EXPECT_EQ(steps_up, 14);
}

// The view is first moved off the top, so that coming back from the options screen must restore a
// position and can't pass by starting afresh.
TEST(ViewerMouse, RightClickComesBackToTheSameView) {
  Archive a;
  const std::vector<uint8_t> article = NumberedRows(80);
  const MenuRecord r = OneEntry(a, mag::EntryKind::Article, article);
  Machine m(a);
  std::vector<std::string> before, after;
  // Not 0 at the start, so the 0 checked below must have been read after the viewer returned. The
  // screens that follow count on the display starting at the top of the page.
  uint16_t start_after_leaving = 1;
  m.Wait(1).MoveMouse(0, 40).Wait(0.5).Probe([&] { before = VisibleRows(); });
  // The right click opens the options screen; one there leaves it.
  m.Click(0, 0, 1).Wait(2).Click(0, 0, 1).Wait(2).Probe([&] { after = VisibleRows(); });
  m.Key(kEnter);
  const auto open = [&] {
    mag::OpenEntry(r, 1);
    start_after_leaving = vpc::VgaStartAddress();
  };
  EXPECT_EQ(m.Run(open, 30), -1);
  EXPECT_EQ(after, before);
  EXPECT_EQ(start_after_leaving, 0);
}

// With 10 rows there is nothing to scroll to, so holding Down and PgDn must leave the start
// address at 0.
TEST(ViewerShort, FewRowsDoNotScrollAndLeaveTheRestBlack) {
  Archive a;
  const std::vector<uint8_t> article = NumberedRows(10);
  const MenuRecord r = OneEntry(a, mag::EntryKind::Article, article);
  Machine m(a);
  uint16_t start = 1;
  bool black = false;
  m.Wait(1).Hold(kDown, 1).Hold(kPgDn, 1).Probe([&] {
    start = vpc::VgaStartAddress();
    const uint8_t* page = mag::TextPage();
    // From row 11 to the end of the 4000-byte page, characters and attributes alike must be zero;
    // text left from an earlier screen would show here.
    black = std::all_of(page + 10 * 160, page + 4000, [](uint8_t b) { return b == 0; });
  });
  m.Key(kEsc);
  EXPECT_EQ(m.Run([&] { mag::OpenEntry(r, 1); }, 30), -1);
  EXPECT_EQ(start, 0);
  EXPECT_TRUE(black);
}

TEST(ViewerPlain, LongPlainArticleShowsItsFirst32768Characters) {
  Archive a;
  std::vector<uint8_t> plain(40000);
  // Each row is filled with one letter, and the letters repeat after 26 rows, so the last row
  // shown can be told from its neighbours.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>('A' + (i / 80) % 26);
  const MenuRecord r = OneEntry(a, mag::EntryKind::PlainArticle, plain);
  Machine m(a);
  std::vector<uint8_t> past_before, past_after;
  std::vector<std::string> last;
  int last_top = -1;
  // Copies the 4096 bytes right after the shared buffer. Taken before the article opens and again
  // at its end, the two copies show any write past the buffer.
  const auto past = [] {
    const uint8_t* p = vpc::MemAt(mag::SharedBufferLinear() + mag::kSharedBufferSize);
    return std::vector<uint8_t>(p, p + 4096);
  };
  m.Probe([&] { past_before = past(); });
  m.Wait(1).Hold(kEnd, 0.2).Wait(10).Probe([&] {
    past_after = past();
    last = VisibleRows();
    last_top = TopRow();
  });
  m.Key(kEsc);
  EXPECT_EQ(m.Run([&] { mag::OpenEntry(r, 1); }, 30), -1);
  EXPECT_EQ(past_after, past_before) << "nothing past the shared buffer is written";
  // 32768 characters with their attributes take 65536 bytes, or 409 whole rows, so the last screen
  // starts at row 384.
  EXPECT_EQ(last_top, 65536 / 160 - 25);
  ASSERT_EQ(last.size(), 25u);
  // The last whole row has index 408, and 408 % 26 is 18, which is the letter S.
  EXPECT_EQ(last[24], std::string(80, static_cast<char>('A' + 408 % 26)));
}

}  // namespace
}  // namespace testing_reader

namespace testing_reader {
namespace {

// The hint line chosen by the section index, and S opening the prompt only
// with one; a plain article's cells are brown.
TEST(ViewerHint, IndexDecidesHintAndSearchKey) {
  struct Case {
    mag::EntryKind kind;
    bool searchable;
  } cases[] = {{mag::EntryKind::Article, false}, {mag::EntryKind::IndexedArticle, true}};
  for (const Case& c : cases) {
    Archive a;
    std::vector<std::string> lines(30, " text");
    // QR fills the last two cells of the title row. The search hint is 78 characters long and
    // leaves them, while the options hint covers the whole row.
    lines[0] = std::string(78, '-') + "QR";
    std::vector<uint8_t> item = Rows(lines);
    // This byte is the number of the section table; the plain Article kind is stored without one.
    if (c.searchable) item.push_back(1);
    const mag::MenuRecord r = OneEntry(a, c.kind, item);
    Machine m(a);
    std::string hint, prompt_row;
    m.Wait(1).Probe([&] { hint = VisibleRows()[0]; });
    // If S opened the prompt, the first Esc leaves its empty line and the second the article.
    // Without an index the first Esc already leaves the article.
    m.Key(kKeyS).Wait(0.3).Probe([&] { prompt_row = VisibleRows()[12]; }).Key(kEsc).Wait(0.3).Key(kEsc);
    EXPECT_EQ(m.Run([&] { mag::OpenEntry(r, 1); }, 20), -1);
    if (c.searchable) {
      EXPECT_EQ(hint, std::string(mag::kSearchHint) + "QR");
      EXPECT_EQ(prompt_row.substr(0, 8), "Search: ");
    } else {
      EXPECT_EQ(hint, std::string(mag::kOptionsHint));
      // Row 13, where the prompt would stand, must still show the article.
      EXPECT_EQ(prompt_row.substr(0, 5), " text");
    }
  }
}

TEST(ViewerPlain, CellsTakeAttribute6) {
  Archive a;
  // A plain article is stored as characters alone, 80 to a row, so these make 10 rows; the
  // attributes are added by the viewer.
  std::vector<uint8_t> plain(800, 'p');
  const mag::MenuRecord r = OneEntry(a, mag::EntryKind::PlainArticle, plain);
  Machine m(a);
  uint8_t ch = 0, attr = 0;
  m.Wait(1).Probe([&] {
    // The fourth row is well clear of the hint line in the first one. The attribute is the byte
    // after the character.
    ch = mag::TextPage()[160 * 3];
    attr = mag::TextPage()[160 * 3 + 1];
  });
  m.Key(kEsc);
  EXPECT_EQ(m.Run([&] { mag::OpenEntry(r, 1); }, 20), -1);
  EXPECT_EQ(ch, 'p');
  EXPECT_EQ(attr, 6);
}

}  // namespace
}  // namespace testing_reader
