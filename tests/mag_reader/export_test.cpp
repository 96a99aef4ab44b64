// The text export: screens first, then contents, by the character rules,
// against an expected file; and its failures.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "harness.h"
#include "mag/menu/menu.h"
#include "mag/shell/archive.h"
#include "mag/shell/export.h"

namespace testing_reader {
namespace {

using mag::EntryKind;
using mag::MenuRecord;

// Builds one 80-cell row from explicit (character, attribute) pairs and pads it to 160 bytes with
// blanks of attribute 7. Seven pairs give 14 bytes, so 73 blank cells follow. A list of more than
// 80 pairs is not cut.
std::vector<uint8_t> Cells(const std::vector<std::pair<uint8_t, uint8_t>>& cells) {
  std::vector<uint8_t> row;
  for (auto [c, a] : cells) {
    row.push_back(c);
    row.push_back(a);
  }
  while (row.size() < 160) {
    row.push_back(' ');
    row.push_back(7);
  }
  return row;
}

std::vector<uint8_t> Join(std::vector<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Starts a record whose slot 0 refers to the stored screen, so entries count from 1. The right
// column starts at 0 entries; a menu with two columns has to set RightCount afterwards.
MenuRecord Menu(Archive& a, const std::vector<uint8_t>& screen, int left) {
  MenuRecord r = Layout(left, 0);
  r.Offset[0] = a.Add(screen);
  r.Length[0] = static_cast<int32_t>(screen.size());
  return r;
}

// Fills a slot without storing anything in the archive, for entries whose target is already placed
// or that have none.
void Entry(MenuRecord& r, int i, EntryKind kind, int32_t offset, int32_t length) {
  r.Kind[i] = static_cast<int16_t>(kind);
  r.Offset[i] = offset;
  r.Length[i] = length;
}

void Item(Archive& a, MenuRecord& r, int i, EntryKind kind, const std::vector<uint8_t>& item) {
  Entry(r, i, kind, a.Add(item), static_cast<int32_t>(item.size()));
}

// The issue of the expected file: a root menu with a 130,000-byte article,
// a sub-menu marked NoExport (with a menu below it), a locked sub-menu, a
// quiz, a plain article too long to export, a plain article and a vote.
MenuRecord ExportIssue(Archive& a) {
  // Menus are built from the innermost outwards: AddMenu encodes the record as it stands and
  // returns the offset its parent needs. An entry added to a record after that call would not
  // reach the archive.
  MenuRecord deep = Menu(a, Rows({"DEEP MENU"}), 1);
  Item(a, deep, 1, EntryKind::Article, Rows({"DEEP TEXT"}));
  MenuRecord hidden = Menu(a, Rows({"HIDDEN MENU"}), 2);
  hidden.NoExport = 1;
  Item(a, hidden, 1, EntryKind::Article, Rows({"HIDDEN TEXT"}));
  Entry(hidden, 2, EntryKind::SubMenu, a.AddMenu(deep), 0);

  MenuRecord locked = Menu(a, Rows({"LOCKED MENU"}), 1);
  Item(a, locked, 1, EntryKind::Article, Rows({"LOCKED TEXT"}));
  // These six bytes stand in front of the encoded record. The root's entry 3 gives 6 as its
  // length, which counts this prefix and leaves out the record behind it.
  std::vector<uint8_t> locked_item = {'T', 'U', 'R', 'T', 'L', 'E'};
  std::vector<uint8_t> locked_record(mag::kMenuRecordSize);
  mag::EncodeMenuRecord(locked, std::span<uint8_t, mag::kMenuRecordSize>(locked_record.data(), locked_record.size()));
  locked_item.insert(locked_item.end(), locked_record.begin(), locked_record.end());

  // 813 rows of 160 bytes make 130,080, so the resize below cuts 80 bytes and the last row keeps
  // 40 cells, enough for "TAIL". Text stands on rows 0, 100 and so on up to 800, with blank rows
  // between.
  std::vector<std::string> long_rows(813);
  for (int k = 0; k < 812; k += 100) long_rows[k] = "PIECE ROW " + std::to_string(k);
  long_rows[812] = "TAIL";
  std::vector<uint8_t> long_article = Rows(long_rows);
  long_article.resize(130000);

  // The two rows follow 124 filler bytes. Both have character 0xFB in their seventh cell, with
  // attribute 15 in the first row and 7 in the second, so the attribute alone tells those cells
  // apart.
  const std::vector<uint8_t> quiz =
      Join({std::vector<uint8_t>(124, 'Q'),
            Cells({{' ', 7}, {' ', 7}, {' ', 7}, {' ', 7}, {' ', 7}, {' ', 7}, {0xFB, 15}, {'x', 7}, {0xFB, 15}}),
            Cells({{' ', 7}, {' ', 7}, {' ', 7}, {' ', 7}, {' ', 7}, {' ', 7}, {0xFB, 7}})});
  // A plain article has one byte per character and no attributes, so the second row starts at byte
  // 80. With 100 bytes in all, that row is 20 characters long.
  std::vector<uint8_t> plain(100, ' ');
  for (int k = 0; k < 9; ++k) {
    plain[k] = static_cast<uint8_t>("PLAIN ONE"[k]);
    plain[80 + k] = static_cast<uint8_t>("PLAIN TWO"[k]);
  }
  const std::vector<uint8_t> vote = Join({std::vector<uint8_t>(228, 'V'), Rows({"VOTE ROW"})});

  // The third row mixes visible letters with cells whose foreground equals their background: 'X'
  // with attribute 0, and block characters with 0x11. The last block, with 0x12, has two different
  // colours.
  MenuRecord root = Menu(a,
                         Join({Rows({"ROOT MENU"}), Cells(std::vector<std::pair<uint8_t, uint8_t>>(10, {' ', 0x17})),
                               Cells({{'A', 7}, {'X', 0}, {'B', 7}, {' ', 7}, {0xDB, 0x11}, {0xDC, 0x11}, {0xDC, 0x12}})}),
                         5);
  // Five left and three right entries make the slots 1 to 8 filled below.
  root.RightCount = 3;
  Item(a, root, 1, EntryKind::Article, long_article);
  Entry(root, 2, EntryKind::SubMenu, a.AddMenu(hidden), 0);
  Entry(root, 3, EntryKind::LockedSubMenu, a.Add(locked_item), 6);
  Item(a, root, 4, EntryKind::Quiz, quiz);
  Item(a, root, 5, EntryKind::PlainArticle, std::vector<uint8_t>(64001, 'P'));
  Item(a, root, 6, EntryKind::PlainArticle, plain);
  Item(a, root, 7, EntryKind::VoteForm, vote);
  Entry(root, 8, EntryKind::SearchEntry, 0, 0);
  root.RightCount = 3;
  return root;
}

// Binary mode keeps line ends as they are, so the comparison is byte for byte. A file that cannot
// be opened reads as an empty string.
std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ExportText, MatchesTheExpectedFile) {
  Archive a;
  const MenuRecord root = ExportIssue(a);
  Machine m(a);
  EXPECT_EQ(m.Run([&] { mag::ExportTextFrom(root); }), -1);
  const std::string got = ReadAll(m.dir / "cwd" / "TEST-1.TXT");
  const std::string want = ReadAll(std::filesystem::path(ZTG_SOURCE_DIR) / "tests/fixtures/reader-export/expected.txt");
  // Without this check, a fixture and an export that were both absent would compare as equal empty
  // strings.
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(got, want);
}

TEST(ExportText, AMenuThatLeadsBackToItselfIsADamagedArchive) {
  Archive a;
  MenuRecord loop = Menu(a, Rows({"LOOP MENU"}), 1);
  // Add places an item exactly at next, so this offset is the one AddMenu returns below. Storing
  // anything between the two calls would break the self-reference.
  Entry(loop, 1, EntryKind::SubMenu, a.next, 0);  // the record about to be placed: itself
  const int32_t at = a.AddMenu(loop);
  MenuRecord root = Menu(a, Rows({"ROOT"}), 1);
  Entry(root, 1, EntryKind::SubMenu, at, 0);
  Machine m(a);
  EXPECT_EQ(m.Run([&] { mag::ExportTextFrom(root); }), 1);
  EXPECT_EQ(m.exit_message, "File read error");
}

TEST(ExportText, FailuresEndWithExitCode1) {
  {
    Archive a;
    MenuRecord root = Menu(a, Rows({"ROOT"}), 1);
    // The item starts 100 bytes before the end of the program file and claims 1000, so 900 of them
    // lie beyond it.
    Entry(root, 1, EntryKind::Article, kArchiveLength - 100, 1000);  // runs past the file
    Machine m(a);
    EXPECT_EQ(m.Run([&] { mag::ExportTextFrom(root); }), 1);
    EXPECT_EQ(m.exit_message, "File read error");
  }
  {
    Archive a;
    MenuRecord root = Menu(a, Rows({"ROOT"}), 1);
    Entry(root, 1, EntryKind::BackEntry, 0, 0);
    Machine m(a);
    // The Machine constructor has already made "cwd", so a directory can take the export's file
    // name before the run starts.
    std::filesystem::create_directory(m.dir / "cwd" / "TEST-1.TXT");  // the file cannot be created
    EXPECT_EQ(m.Run([&] { mag::ExportTextFrom(root); }), 1);
    EXPECT_EQ(m.exit_message, "File write error");
  }
}

}  // namespace
}  // namespace testing_reader
