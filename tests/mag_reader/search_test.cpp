// Search: the hit screens with their section labels, N and Esc, the
// viewer's prompt and the menu's search over the four blocks.
#include <gtest/gtest.h>

#include "harness.h"
#include "mag/menu/menu.h"
#include "mag/reader/search.h"
#include "mag/reader/viewer.h"
#include "mag/screen/fade.h"
#include "mag/screen/text.h"
#include "mag/shell/archive.h"
#include "mag/shell/issue.h"
#include "mag/shell/run.h"

namespace testing_reader {
namespace {

using mag::MenuRecord;

// Search block 1: 40 rows, sections JAN (rows 0-9), FEB (10-29), MAR (30-39).
std::vector<uint8_t> Block1() {
  // Indexes count rows from 0. The filler text holds no part of the word searched for, so the hits
  // come from the replaced rows alone.
  std::vector<std::string> lines(kSearchBlockRows, " plain words here");
  lines[10] = "Zebra starts the first row of FEB";    // first cell of a section
  lines[15] = " a zebra and a ZEBRA in one row";       // two hits, one screen
  lines[35] = "zEbRa on the first cell of a MAR row";  // after N from above
  lines[39] = " last row, zebr";                        // too short to hit
  return Rows(lines);
}

std::vector<uint8_t> Block2() {
  std::vector<std::string> lines(kSearchBlockRows, " other words");
  // A single hit, so that one step past it ends this block. Its screen carries the label ALL,
  // which tells it from the hits of block 1.
  lines[20] = " the zebra of block two";
  return Rows(lines);
}

std::string Row25() { return VisibleRows()[24]; }

// Follows a search through its screens, noting at each the label in the footer and the place of
// the first highlighted cell.
TEST(SearchText, HitScreensLabelsAndSteps) {
  Archive a;
  Machine m(a);
  const std::vector<uint8_t> text = Block1();
  std::vector<std::string> footers;
  std::vector<std::pair<int, int>> hits;  // screen (row, column) of the first highlighted cell
  const auto capture = [&] {
    footers.push_back(Row25().substr(22, 29));
    const uint8_t* page = mag::TextPage();
    // Scans the first 23 rows for the highlight attribute 0x1F and stops at the first match. The
    // last two rows are left out, so the footer can't count as a hit. Cell 800 becomes row 11,
    // column 1.
    for (int cell = 0; cell < 23 * 80; ++cell)
      if (page[cell * 2 + 1] == 0x1F) {
        hits.push_back({cell / 80 + 1, cell % 80 + 1});
        break;
      }
  };
  // Three captures with an N after each. The last N finds nothing more, as row 39 holds just four
  // letters of the word, and the search returns by itself.
  m.Wait(0.5).Probe(capture).Key(kKeyN).Wait(0.3).Probe(capture).Key(kKeyN).Wait(0.3).Probe(capture).Key(kKeyN);
  uint8_t result = 0;
  const auto index = mag::DecodeSectionTable(mag::SectionIndex[0]);
  ASSERT_TRUE(index);
  EXPECT_EQ(m.Run([&] { result = mag::SearchText("zebra", text.data(), static_cast<uint16_t>(text.size()), *index); },
                  20),
            -1);
  EXPECT_EQ(result, mag::kSearchShown);
  // Four hits give three screens: the two in row 15 share one, and N goes on after that row. On
  // that screen the first hit has column 4, since the z follows a space, an a and another space.
  EXPECT_EQ(footers, (std::vector<std::string>{"FEB:   N - Next   Esc - Abort", "FEB:   N - Next   Esc - Abort",
                                               "MAR:   N - Next   Esc - Abort"}));
  // Row 10 shows unscrolled on row 11; rows 15 and 35 come to screen row 12.
  EXPECT_EQ(hits, (std::vector<std::pair<int, int>>{{11, 1}, {12, 4}, {12, 1}}));
}

// Hits remain when Esc comes, so the result must tell giving up from running out of hits.
// SearchEntry depends on that difference to skip its later blocks.
TEST(SearchText, EscAtAHitEndsTheSearch) {
  Archive a;
  Machine m(a);
  const std::vector<uint8_t> text = Block1();
  m.Wait(0.5).Key(kEsc);
  uint8_t result = 0;
  const auto index = mag::DecodeSectionTable(mag::SectionIndex[0]);
  EXPECT_EQ(m.Run([&] { result = mag::SearchText("ZEBRA", text.data(), static_cast<uint16_t>(text.size()), *index); },
                  20),
            -1);
  EXPECT_EQ(result, mag::kSearchAborted);
}

TEST(SearchText, NothingFoundShowsNothing) {
  Archive a;
  Machine m(a);
  const std::vector<uint8_t> text = Block1();
  // The word is longer than the matches in the text by one letter, so a comparison that stops
  // after five letters would report hits here.
  uint8_t result = 1;
  const auto index = mag::DecodeSectionTable(mag::SectionIndex[0]);
  EXPECT_EQ(m.Run([&] {
    result = mag::SearchText("zebras", text.data(), static_cast<uint16_t>(text.size()), *index);
  }),
            -1);
  EXPECT_EQ(result, mag::kSearchNothing);
}

TEST(ViewerSearch, PromptAndHitsLeaveTheArticleAsShown) {
  Archive a;
  std::vector<uint8_t> item = Block1();
  // The last byte of an indexed article picks its section table. It is counted in the entry's
  // length but is no part of the text.
  item.push_back(1);  // section table 1
  MenuRecord r = Layout(1, 0);
  r.Kind[1] = static_cast<int16_t>(mag::EntryKind::IndexedArticle);
  r.Offset[1] = a.Add(item);
  r.Length[1] = static_cast<int32_t>(item.size());
  Machine m(a);
  std::vector<std::string> before, prompt, hit, after;
  // One movement scrolls 17 scan lines at most, so two are needed to bring the view down by two
  // rows. The article is then away from its top, where returning to the right place is a real
  // check.
  m.Wait(1).MoveMouse(0, 60).Wait(0.3).MoveMouse(0, 60).Wait(0.5).Probe([&] { before = VisibleRows(); });
  m.Key(kKeyS).Wait(0.3).Type("zebra").Wait(0.2).Probe([&] { prompt = VisibleRows(); });
  m.Key(kEnter).Wait(0.5).Probe([&] { hit = VisibleRows(); });
  // Esc at the hit ends the search, and the article must stand again where it was before S. The
  // next Esc leaves the article.
  m.Key(kEsc).Wait(0.5).Probe([&] { after = VisibleRows(); });
  m.Key(kEsc);
  EXPECT_EQ(m.Run([&] { mag::OpenEntry(r, 1); }, 30), -1);
  ASSERT_EQ(before.size(), 25u);
  // Unscrolled, the first row would be the search hint. Finding something else there proves that
  // the mouse movements took effect.
  EXPECT_EQ(before[0].substr(0, 78) == std::string(mag::kSearchHint), false) << "the view was scrolled";
  EXPECT_EQ(prompt[12].substr(0, 13), "Search: ZEBRA");
  EXPECT_EQ(prompt[11], std::string(80, '\xC4'));
  EXPECT_EQ(hit[24].substr(22, 4), "FEB:");
  EXPECT_EQ(after, before);
}

TEST(SearchEntry, EscInBlockOneSkipsTheOtherBlocks) {
  for (const bool esc : {true, false}) {
    Archive a;
    // Put writes at a given place, unlike Add, because the search entry reads its blocks from
    // fixed places and gets no offset from the menu record.
    a.Put(kSearchBlock1, Block1());
    a.Put(kSearchBlock2, Block2());
    MenuRecord r = Layout(1, 0);
    r.Offset[0] = a.Add(Rows({"", "  1   Search"}));
    r.Kind[1] = static_cast<int16_t>(mag::EntryKind::SearchEntry);
    Machine m(a);
    std::vector<std::string> footers;
    std::vector<std::string> menu_after;
    const auto capture = [&] { footers.push_back(Row25().substr(22, 4)); };
    // The first Enter opens the entry and the second ends the prompt's line. The capture then
    // takes the label of the first hit screen.
    m.Key(kEnter).Wait(0.5).Type("zebra").Key(kEnter).Wait(0.5).Probe(capture);
    if (esc) {
      // If the search had gone on to block 2, its hit would be showing now with the label ALL,
      // which the check below rules out.
      m.Key(kEsc).Wait(0.5).Probe(capture);
    } else {
      // With the capture above this makes four labels: FEB, FEB and MAR from block 1, then ALL
      // from block 2.
      for (int k = 0; k < 3; ++k) m.Key(kKeyN).Wait(0.3).Probe(capture);
    }
    if (!esc) m.Key(kKeyN);  // past the last hit of block 2
    m.Wait(1.5).Probe([&] { menu_after = VisibleRows(); });
    m.Key(kEsc);
    mag::Run().menu.auto_open = false;
    EXPECT_EQ(m.Run([&] { mag::MenuLoop(r); }, 30), -1);
    if (esc) {
      EXPECT_EQ(footers[0], "FEB:");
      EXPECT_NE(footers[1], "ALL:");
    } else {
      EXPECT_EQ(footers, (std::vector<std::string>{"FEB:", "FEB:", "MAR:", "ALL:"}));
    }
    ASSERT_EQ(menu_after.size(), 25u);
    EXPECT_NE(menu_after[1].find("Search"), std::string::npos) << "back in the menu";
  }
}

TEST(SearchEntry, EmptyLineRedrawsTheMenuWithoutAFade) {
  Archive a;
  MenuRecord r = Layout(1, 0);
  std::vector<std::string> screen(25);
  screen[1] = "  1   Search";
  // Stands on the row the prompt uses, so its return shows that the menu was drawn again and not
  // merely left with the prompt on it.
  screen[12] = " MIDDLE ROW";
  r.Offset[0] = a.Add(Rows(screen));
  r.Kind[1] = static_cast<int16_t>(mag::EntryKind::SearchEntry);
  Machine m(a);
  // 64 is the full brightness the menu has. The ten probes below keep the lowest level seen over
  // 0.7 seconds, so even a short fade would lower it.
  int lowest = 64;
  std::vector<std::string> menu;
  m.Wait(1.5).Key(kEnter).Wait(0.3).Key(kEnter);
  for (int k = 0; k < 10; ++k) m.Wait(0.07).Probe([&] { lowest = std::min<int>(lowest, mag::Run().fade.level); });
  m.Probe([&] { menu = VisibleRows(); }).Key(kEsc);
  mag::Run().menu.auto_open = false;
  EXPECT_EQ(m.Run([&] { mag::MenuLoop(r); }, 20), -1);
  EXPECT_EQ(lowest, 64);
  ASSERT_EQ(menu.size(), 25u);
  EXPECT_EQ(menu[12].substr(0, 11), " MIDDLE ROW") << "the prompt rows are gone";
}

TEST(ReadLine, EditingKeys) {
  struct Case {
    std::string typed;
    std::string want;
  } cases[] = {
      {"abc\r", "ABC"},
      {"abc\bd\r", "ABD"},
      {"abc\x1b" "xy\r", "XY"},  // Esc with text clears it and goes on
      {"\x1b", ""},              // Esc on an empty line returns it
      {std::string(80, 'q') + "\r", std::string(71, 'Q')},
  };
  for (const Case& c : cases) {
    Archive a;
    Machine m(a);
    m.Wait(0.2).Type(c.typed);
    // A text ReadLine can't return here, so that the empty result of the Esc case is told from no
    // result at all.
    std::string got = "?";
    EXPECT_EQ(m.Run([&] {
      // Column 9 is where input starts after the eight characters of "Search: ". The limit of 71
      // then ends at column 79, one short of the row's end, and the 80 letters typed in the last
      // case are cut to 71.
      mag::GotoXY(9, 13);
      got = mag::ReadLine(71);
    }),
              -1);
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace
}  // namespace testing_reader
