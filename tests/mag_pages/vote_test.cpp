// The vote form: ticking in groups, the dialog, the save prompt and the
// saved file.
#include <gtest/gtest.h>

#include "mag/menu/menu_layout.h"
#include "mag/pages/page_layout.h"
#include "pages.h"

namespace testing_pages {
namespace {

const int16_t kVote = static_cast<int16_t>(mag::EntryKind::VoteForm);

// Two groups of two boxes at column 3: rows 3 and 4, rows 6 and 7.
std::vector<uint8_t> VoteItem(const std::string& first_row = "X Vote page") {
  // Box and group numbers count from 1. groupEnd holds the number of a group's last box, so group
  // 1 is boxes 1 and 2 and group 2 boxes 3 and 4. The row count has to agree with the eight rows
  // given to Template below.
  mag::VoteHeader h;
  h.rows = 8;
  h.boxColumn = 3;
  h.groupCount = 2;
  h.boxRow[1] = 3;
  h.boxRow[2] = 4;
  h.boxRow[3] = 6;
  h.boxRow[4] = 7;
  h.groupEnd[1] = 2;
  h.groupEnd[2] = 4;
  std::vector<uint8_t> item(mag::kVoteHeaderSize);
  mag::EncodeVoteHeader(h, std::span<uint8_t, mag::kVoteHeaderSize>(item.data(), item.size()));
  const auto page = Template({first_row, "", " [ ] Alpha", " [ ] Beta", "", " [ ] Gamma", " [ ] Delta", "   end   "});
  item.insert(item.end(), page.begin(), page.end());
  return item;
}

// The saved vote with the four box characters given.
std::string Saved(char alpha, char beta, char gamma, char delta, const std::string& first = std::string(1, '\0') + " Vote page") {
  // Trailing blanks are cut, so the last row ends at "end", and the X in the first cell of the
  // page comes out as a NUL. A box is a tick, a NUL when another box of its group was ticked, or a
  // blank when its group was left alone.
  return Lines({first, "", std::string(" [") + alpha + "] Alpha", std::string(" [") + beta + "] Beta", "",
                std::string(" [") + gamma + "] Gamma", std::string(" [") + delta + "] Delta", "   end"});
}

constexpr char kTick = '\xFB';
constexpr char kNul = '\0';

// One run: before is written to the current directory first, and after is all that directory may
// hold at the end, names and bytes.
struct VoteCase {
  const char* what;
  std::string keys;
  std::map<std::string, std::string> before;
  std::map<std::string, std::string> after;
  std::string first_row = "X Vote page";
};

TEST(VoteForm, TicksSavesAndAsks) {
  const std::string plain = Saved(' ', ' ', ' ', ' ');
  // Down leads from the rest position to box 1. In the first case Enter ticks Alpha, sets Beta to
  // NUL and goes to Gamma, the first box of group 2; Enter there ticks the last group and opens
  // the dialog, F8 asks for the name and Enter takes VOTING.ZTG. In the third, Up from Gamma lands
  // on Beta, whose tick clears Alpha's, and Down then picks Delta: NUL, tick, NUL, tick.
  const VoteCase cases[] = {
      {"ticking moves to the next group; the last group opens the dialog", "Down Enter Enter F8 Enter", {},
       {{"VOTING.ZTG", Saved(kTick, kNul, kTick, kNul)}}},
      {"Space ticks as Enter does", "Down Space Down Space F8 Enter", {}, {{"VOTING.ZTG", Saved(kTick, kNul, kNul, kTick)}}},
      {"ticking clears the group's other boxes to code 0, also one ticked before", "Down Enter Up Enter Down Enter F8 Enter", {},
       {{"VOTING.ZTG", Saved(kNul, kTick, kNul, kTick)}}},
      {"moving down from the last box opens the dialog", "Down Down Down Down Down F8 Enter", {},
       {{"VOTING.ZTG", plain}}},
      {"Up at the rest position stays there", "Down Up Up Down Enter Esc F8 Enter", {},
       {{"VOTING.ZTG", Saved(kTick, kNul, ' ', ' ')}}},
      {"Esc in the dialog returns to the same box", "Down Down Esc Esc Enter Esc F8 Enter", {},
       {{"VOTING.ZTG", Saved(kNul, kTick, ' ', ' ')}}},
      {"F10 leaves without a file", "Esc F10", {}, {}},
      {"a first row of one character is saved empty", "Esc F8 Enter", {}, {{"VOTING.ZTG", Saved(' ', ' ', ' ', ' ', "")}},
       "X"},
      {"a name of the reader's", "Esc F8 Esc 'my-vote.txt' Enter", {}, {{"MY-VOTE.TXT", plain}}},
      {"a thirteenth character is ignored", "Esc F8 Esc 'ABCDEFGH.TXTX' Enter", {}, {{"ABCDEFGH.TXT", plain}}},
      {"refused characters and arrow keys change nothing",
       "Esc F8 Esc 'A:B\\C/D*?' Left Right Up Down Home End Del 'E' Enter", {}, {{"ABCDE", plain}}},
      {"Backspace removes the last character", "Esc F8 Bksp Bksp Bksp 'ABC' Enter", {}, {{"VOTING.ABC", plain}}},
      {"Esc on an empty name asks to abort; N starts again at VOTING.ZTG", "Esc F8 Esc Esc 'N' Enter", {},
       {{"VOTING.ZTG", plain}}},
      {"Y to the abort question leaves without a file", "Esc F8 Esc Enter 'y'", {}, {}},
      {"the abort question waits for Y or N", "Esc F8 Esc Enter 'q' Esc F10 'n' Enter", {}, {{"VOTING.ZTG", plain}}},
      {"overwrite: Y replaces the file", "Esc F8 Enter 'Y'", {{"VOTING.ZTG", "old"}}, {{"VOTING.ZTG", plain}}},
      {"overwrite: N returns to the name prompt", "Esc F8 Enter 'N' Esc 'OTHER' Enter", {{"VOTING.ZTG", "old"}},
       {{"VOTING.ZTG", "old"}, {"OTHER", plain}}},
      {"overwrite: A leaves without writing", "Esc F8 Enter 'a'", {{"VOTING.ZTG", "old"}}, {{"VOTING.ZTG", "old"}}},
      {"a name of only dots cannot be written", "Esc F8 Esc '....' Enter Wait Space", {}, {}},
  };
  for (const VoteCase& c : cases) {
    SCOPED_TRACE(c.what);
    const EntryRun run = RunEntry(kVote, VoteItem(c.first_row), c.before, [&](testing_reader::Machine& m) { Keys(m, c.keys); });
    EXPECT_TRUE(run.returned);
    // Comparing the whole map catches a missing file, an extra one and a changed one alike; in the
    // overwrite cases it shows whether the old bytes survived.
    EXPECT_EQ(run.files, c.after);
  }
}

TEST(VoteForm, DialogAndErrorShowInTheMiddleOfTheScreen) {
  std::vector<std::string> dialog, prompt, overwrite, error;
  RunEntry(kVote, VoteItem(), {{"....", ""}}, [&](testing_reader::Machine& m) {
    Keys(m, "Esc");
    ShotAt(m, &dialog);
    Keys(m, "F8");
    ShotAt(m, &prompt);
    // Esc empties the prefilled name first; without it the dots would be typed after VOTING.ZTG.
    Keys(m, "Esc '....' Enter Wait");
    ShotAt(m, &error);
    Keys(m, "Space");
  }, [](const std::filesystem::path&) {});
  ASSERT_EQ(dialog.size(), 25u);
  // Index 23 is column 24: the box is 34 cells wide with 23 cells on either side.
  EXPECT_EQ(dialog[11].substr(23, 34), "\xDA" + std::string(32, '\xC4') + "\xBF");
  EXPECT_EQ(dialog[12].substr(23, 34), "\xB3 F8-Save  F10-Abort  Esc-Resume \xB3");
  EXPECT_EQ(dialog[13].substr(23, 34), "\xC0" + std::string(32, '\xC4') + "\xD9");
  ASSERT_EQ(prompt.size(), 25u);
  EXPECT_EQ(prompt[11], std::string(80, '\xC4'));
  // The name field is 12 cells: the ten of VOTING.ZTG and two underscores. With 21 blanks before
  // and 22 after, the 37 characters fill the row.
  EXPECT_EQ(prompt[12], std::string(21, ' ') + "Save VOTING.ZTG__ (Enter a file name)" + std::string(22, ' '));
  EXPECT_EQ(prompt[13], std::string(80, '\xC4'));
  ASSERT_EQ(error.size(), 25u);
  EXPECT_EQ(error[12].substr(34, 11), "I/O Error !");
}

TEST(VoteForm, OverwriteQuestionIsCentred) {
  std::vector<std::string> shot;
  RunEntry(kVote, VoteItem(), {{"VOTING.ZTG", "old"}}, [&](testing_reader::Machine& m) {
    // VOTING.ZTG is there already, so Enter on the prefilled name brings up the question instead
    // of writing.
    Keys(m, "Esc F8 Enter");
    ShotAt(m, &shot);
    Keys(m, "'A'");
  });
  ASSERT_EQ(shot.size(), 25u);
  // Column 40 - (10 + 18) div 2 = 26.
  EXPECT_EQ(shot[12], std::string(25, ' ') + "Overwrite VOTING.ZTG? [Y/N/Abort]" + std::string(22, ' '));
}

}  // namespace
}  // namespace testing_pages
