// The sample issue as its sources build it, read back through the magazine's
// own layouts: the menus and their screens agree, and the content has the
// shape the issue promises (kinds, sizes, dated sections, credits).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "builder.h"
#include "mag/menu/menu_layout.h"
#include "mag/shell/archive_layout.h"
#include "mag/sound/bank_layout.h"

namespace {

using mag::EntryKind;
using mag::MenuRecord;

struct Menu {
  // Also the menu's identity: Walk uses it to tell whether a record was already visited.
  int32_t position;  // archive offset of the record; -1 for the main menu
  MenuRecord record;
  std::vector<uint8_t> screen;
};

// The issue is built once and its menus collected once for the whole suite; the tests share both
// and only read them.
class SampleIssue : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    issue_ = new mkissue::Issue(mkissue::BuildIssue(ZTG_SOURCE_DIR "/issue/issue.toml"));
    auto main = mag::DecodeMenuRecord(issue_->main_menu);
    ASSERT_TRUE(main);
    menus_ = new std::vector<Menu>;
    // The main menu is not read from the archive, so it gets -1, which no archive offset can
    // equal.
    Walk(-1, *main);
  }
  static void TearDownTestSuite() {
    delete issue_;
    delete menus_;
  }

  // The item's bytes, descrambled.
  static std::vector<uint8_t> Item(int32_t offset, int32_t length) {
    EXPECT_GE(offset, 0);
    EXPECT_LE(size_t(offset) + size_t(length), issue_->archive.size());
    // Works on a copy, so the archive stays scrambled and an item can be read again. The key is
    // applied to the item alone, starting at its first byte.
    std::vector<uint8_t> bytes(issue_->archive.begin() + offset,
                               issue_->archive.begin() + offset + length);
    mag::XorScramble(bytes, issue_->scramble_key);
    return bytes;
  }

  // Collects the menus depth first, each before its submenus, so the main menu is at the front.
  // The check for a known position ends the recursion if menus refer to each other. Slot 0 of a
  // record's arrays describes the menu's screen; entries start at 1, the left column first and
  // then the right.
  static void Walk(int32_t position, const MenuRecord& r) {
    for (const Menu& m : *menus_)
      if (m.position == position) return;
    menus_->push_back({position, r, Item(r.Offset[0], r.Length[0])});
    const int n = r.LeftCount + r.RightCount;
    for (int i = 1; i <= n; ++i) {
      if (r.Kind[i] != int16_t(EntryKind::SubMenu)) continue;
      // A submenu entry points to a record, not to a screen, and the record's fixed size is read,
      // whatever Length says.
      auto sub = mag::DecodeMenuRecord(Item(r.Offset[i], mag::kMenuRecordSize));
      ASSERT_TRUE(sub);
      Walk(r.Offset[i], *sub);
    }
  }

  // Rows and columns count from 1, and each cell is a character byte followed by an attribute
  // byte, 160 bytes a row. Row 2, column 3 is therefore at 160 + 4 = 164. A place past the end
  // gives 0, which matches no key character.
  static uint8_t Cell(const std::vector<uint8_t>& screen, int row, int col) {
    size_t at = size_t(row - 1) * 160 + size_t(col - 1) * 2;
    return at < screen.size() ? screen[at] : 0;
  }

  static inline mkissue::Issue* issue_ = nullptr;
  static inline std::vector<Menu>* menus_ = nullptr;
};

TEST_F(SampleIssue, MainMenuHasThePresentIssuesGeometry) {
  const MenuRecord& m = menus_->front().record;
  EXPECT_EQ(m.LeftCount, 9);
  EXPECT_EQ(m.RightCount, 9);
  EXPECT_EQ(m.FirstRow, 12);
  EXPECT_EQ(m.LeftX, 7);
  EXPECT_EQ(m.LeftWidth, 30);
  EXPECT_EQ(m.RightX, 52);
  EXPECT_EQ(m.RightWidth, 26);
  EXPECT_EQ(m.Offset[0], 0);
  // 3840 bytes are 24 rows of 160.
  EXPECT_EQ(m.Length[0], 3840);
  EXPECT_EQ(m.Kind[1], int16_t(EntryKind::Article)) << "entry 1, the editorial, opens by itself";
  // Slots 1 to 18 are the nine left and nine right entries; getting the end of that range back
  // would mean no search entry.
  EXPECT_NE(std::find(m.Kind.begin() + 1, m.Kind.begin() + 19, int16_t(EntryKind::SearchEntry)),
            m.Kind.begin() + 19);
}

// Every entry's key character stands where the record says the entry is,
// the first row (covered by the hint line) is empty, and the main menu's
// left entries stop their highlight before the dotted leaders.
TEST_F(SampleIssue, MenuScreensAgreeWithTheirRecords) {
  for (const Menu& m : *menus_) {
    const MenuRecord& r = m.record;
    SCOPED_TRACE("menu at " + std::to_string(m.position));
    ASSERT_EQ(m.screen.size() % 160, 0u);
    for (int c = 1; c <= 80; ++c) EXPECT_EQ(Cell(m.screen, 1, c), ' ') << "row 1, column " << c;
    // In the main menu, which starts at row 12, left entry 3 must show '3' at row 14, column 7.
    for (int i = 1; i <= r.LeftCount; ++i)
      EXPECT_EQ(Cell(m.screen, r.FirstRow + i - 1, r.LeftX), '0' + i) << "left entry " << i;
    for (int j = 1; j <= r.RightCount; ++j)
      EXPECT_EQ(Cell(m.screen, r.FirstRow + j - 1, r.RightX), 'A' + j - 1) << "right entry " << j;
    // A row under the last left entry is free (no key): later entries slot in.
    if (r.LeftCount < 9) {
      // Nine left entries use up the digits, so only shorter columns are checked. If the row lies
      // below the screen, Cell gives 0 and the check passes.
      uint8_t key = Cell(m.screen, r.FirstRow + r.LeftCount, r.LeftX);
      EXPECT_FALSE(key >= '1' && key <= '9');
    }
  }
  const Menu& main = menus_->front();
  for (int i = 1; i <= 9; ++i) {
    bool stop = false;
    // With LeftX 7 and a width of 30 this looks at columns 11 to 36, past the key character and up
    // to the end of the entry.
    for (int c = main.record.LeftX + 4; c < main.record.LeftX + main.record.LeftWidth; ++c)
      stop = stop || Cell(main.screen, main.record.FirstRow + i - 1, c) == 0xFF;
    EXPECT_TRUE(stop) << "left entry " << i << " has no 0FFh stop";
  }
}

TEST_F(SampleIssue, SubMenusEachHaveABackEntryOneIsOneColumnOneNotExported) {
  int oneColumn = 0, noExport = 0;
  // The main menu and eight submenus; a submenu reached from two places counts once.
  EXPECT_EQ(menus_->size(), 9u);
  for (const Menu& m : *menus_) {
    if (m.position < 0) continue;
    const MenuRecord& r = m.record;
    const int n = r.LeftCount + r.RightCount;
    EXPECT_NE(std::find(r.Kind.begin() + 1, r.Kind.begin() + n + 1, int16_t(EntryKind::BackEntry)),
              r.Kind.begin() + n + 1)
        << "menu at " << m.position;
    // The comparison adds 1 when the right column is empty and 0 otherwise.
    oneColumn += r.RightCount == 0;
    noExport += r.NoExport != 0;
  }
  EXPECT_GE(oneColumn, 1);
  EXPECT_EQ(noExport, 1);
}

TEST_F(SampleIssue, ArticlesHaveTheirPromisedKindsAndSizes) {
  int articles = 0, large = 0, plain = 0;
  int64_t stored = 0;
  std::set<int> tables;
  for (const Menu& m : *menus_) {
    const MenuRecord& r = m.record;
    for (int i = 1; i <= r.LeftCount + r.RightCount; ++i) {
      const int32_t len = r.Length[i];
      SCOPED_TRACE("menu at " + std::to_string(m.position) + ", entry " + std::to_string(i));
      switch (EntryKind(r.Kind[i])) {
        case EntryKind::Article:
          // Articles store a character and an attribute per cell, 160 bytes a row; the plain kind
          // below is measured at 80, one byte per character.
          EXPECT_GE(len / 160, 25) << "shorter than a screen";
          large += len > 64000;
          break;
        case EntryKind::PlainArticle:
          EXPECT_GE(len / 80, 25) << "shorter than a screen";
          ++plain;
          break;
        case EntryKind::IndexedArticle: {
          // The last byte is not text but the number of the article's section table, so 100 rows
          // take at least 16001 bytes.
          EXPECT_GE((len - 1) / 160, 100) << "not one of the long ones";
          EXPECT_LE(len, 64000);
          const int table = Item(r.Offset[i], len).back();
          EXPECT_TRUE(tables.insert(table).second) << "table " << table << " used twice";
          // Table numbers count from 1 and the arrays from 0.
          auto index = mag::DecodeSectionTable(issue_->section_index[size_t(table - 1)]);
          ASSERT_TRUE(index);
          EXPECT_EQ((*index)[7].offset, len - 1) << "entry 8 is the block's length";
          EXPECT_EQ(issue_->search_block[size_t(table - 1)], r.Offset[i]) << "the search block is the article";
          break;
        }
        default:
          // This continues the loop over the entries, so other kinds skip the two totals below.
          continue;
      }
      ++articles;
      stored += len;
    }
  }
  EXPECT_GE(articles, 24);
  EXPECT_GE(stored, 150000);
  EXPECT_EQ(large, 1) << "one Article read through the article store";
  EXPECT_EQ(plain, 1);
  // Together with the check for repeats, this means exactly four indexed articles, one for each
  // table.
  EXPECT_EQ(tables, (std::set<int>{1, 2, 3, 4}));
}

TEST_F(SampleIssue, SearchBlocksHaveSevenDatedSections) {
  const std::regex date(R"(\d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4})");
  for (int b = 0; b < 4; ++b) {
    auto index = mag::DecodeSectionTable(issue_->section_index[size_t(b)]);
    ASSERT_TRUE(index) << "block " << b + 1;
    EXPECT_EQ((*index)[0].offset, 0);
    // For the last section, j + 1 is the eighth entry, the end of the text, so that section too
    // must not be empty. A multiple of 160 makes each section start at the beginning of a row.
    for (int j = 0; j < 7; ++j) {
      EXPECT_TRUE(std::regex_match((*index)[size_t(j)].label, date))
          << "block " << b + 1 << " section " << j + 1 << ": '" << (*index)[size_t(j)].label << "'";
      EXPECT_LT((*index)[size_t(j)].offset, (*index)[size_t(j) + 1].offset);
      EXPECT_EQ((*index)[size_t(j)].offset % 160, 0);
    }
  }
}

TEST_F(SampleIssue, ExitScreenCarriesTheCreditsAndTheContactAddress) {
  std::string text;
  // Steps by two to take the characters and leave out the attributes, so the first 80 characters
  // are row 1.
  for (size_t k = 0; k < issue_->exit_screen.size(); k += 2) text += char(issue_->exit_screen[k]);
  EXPECT_EQ(text.substr(0, 80), std::string(80, ' ')) << "row 1 is covered by the hint line";
  EXPECT_NE(text.find(issue_->contact), std::string::npos);
  EXPECT_NE(text.find("Marrow"), std::string::npos);
  EXPECT_EQ(issue_->stem, "ZTG-25");
}

TEST_F(SampleIssue, TenEffectsEachFitTheirUse) {
  ASSERT_NE(issue_->effects_bank, 0) << "the issue has its effects";
  // The span starts at the bank, so the start of each effect counts from there and not from the
  // beginning of the archive.
  const std::span<const uint8_t> rest(issue_->archive.data() + issue_->effects_bank,
                                      issue_->archive.size() - size_t(issue_->effects_bank));
  const auto bank = mag::DecodeEffectsBank(rest, issue_->bank_length_mask);
  ASSERT_TRUE(bank);
  // Samples at 1,000,000 / 90 a second: the longest each use can bear.
  constexpr double kRate = 1e6 / 90;
  const double longest[10] = {1.0, 1.0, 0.5, 0.5, 1.0, 1.0, 0.06, 0.4, 2.5, 0.25};
  int64_t total = 0;
  for (int n = 0; n < 10; ++n) {
    const mag::BankEntry& e = (*bank)[size_t(n)];
    const double seconds = e.length / kRate;
    EXPECT_LE(seconds, longest[n]) << "effect " << n + 1;
    EXPECT_GE(seconds, 0.02) << "effect " << n + 1;
    int peak = 0;
    // Samples are signed bytes; widening to int before abs lets -128 count as 128.
    for (int32_t i = 0; i < e.length; ++i) peak = std::max(peak, std::abs(int(int8_t(rest[e.start + size_t(i)]))));
    EXPECT_GT(peak, 90) << "effect " << n + 1 << " is heard";
    total += e.length;
  }
  EXPECT_LT(total + 1, 158 * 1024) << "all of them fit the extended memory the start-up asks for";
  EXPECT_LT((*bank)[6].length, (*bank)[7].length) << "the move's tick is shorter than the opening's chime";
}

}  // namespace
