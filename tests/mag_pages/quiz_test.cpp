// The quiz: ticking answers, the abort and done questions, the review of
// missed questions in order and the score box.
#include <gtest/gtest.h>

#include "mag/menu/menu_layout.h"
#include "mag/pages/page_layout.h"
#include "pages.h"

namespace testing_pages {
namespace {

const int16_t kQuiz = static_cast<int16_t>(mag::EntryKind::Quiz);
// Correct answers of questions 1 to 10 (1 = A).
constexpr int kCorrect[10] = {2, 1, 3, 4, 1, 2, 3, 4, 2, 1};

// Question q: its title at page row 2 + 6(q - 1), answers A to D below it,
// boxes at column 3. The offset 3 anchors the review on the title.
std::vector<uint8_t> QuizItem() {
  mag::QuizHeader h;
  std::vector<std::string> lines = {"  Quiz"};
  for (int q = 1; q <= 10; ++q) {
    lines.push_back("  Q" + std::to_string(q) + ": question " + std::to_string(q));
    for (int a = 1; a <= 4; ++a) {
      h.boxRow[4 * (q - 1) + a] = static_cast<int16_t>(lines.size() + 1);
      lines.push_back(" [ ] answer " + std::string(1, static_cast<char>('A' + a - 1)));
    }
    lines.push_back("");
    h.questionOffset[q] = 3;
    h.correct[q] = static_cast<int16_t>(kCorrect[q - 1]);
  }
  h.rows = static_cast<int16_t>(lines.size());
  h.boxColumn = 3;
  std::vector<uint8_t> item(mag::kQuizHeaderSize);
  mag::EncodeQuizHeader(h, std::span<uint8_t, mag::kQuizHeaderSize>(item.data(), item.size()));
  const auto page = Template(lines);
  item.insert(item.end(), page.begin(), page.end());
  return item;
}

// Keys that answer each question from its first box: a in 1..4, or 0 to
// move on without an answer. The cursor starts at the rest position.
std::string Answer(const std::vector<int>& answers) {
  std::string keys = "Down ";
  for (int a : answers) {
    if (a == 0) {
      keys += "Down Down Down Down ";
    } else {
      for (int i = 1; i < a; ++i) keys += "Down ";
      keys += "Enter ";
    }
  }
  return keys;
}

std::vector<int> AllRight() { return std::vector<int>(kCorrect, kCorrect + 10); }

std::string At(int column, const std::string& text) {
  std::string row(80, ' ');
  row.replace(static_cast<size_t>(column - 1), text.size(), text);
  return row;
}

const std::string kLine(80, '\xC4');

struct Review {
  int question;
  std::string given;  // the first band line
  std::string correct;
};

// Runs the quiz with `keys`, then takes a picture before each of the keys
// that close the review screens and the score box.
void Check(const std::string& keys, const std::vector<Review>& reviews, const std::string& score) {
  std::vector<std::vector<std::string>> shots(reviews.size() + 1);
  std::vector<std::string> attrs;
  RunEntry(kQuiz, QuizItem(), {}, [&](testing_reader::Machine& m) {
    Keys(m, keys + " Wait");
    for (auto& shot : shots) {
      Keys(m, "Wait Wait");
      ShotAt(m, &shot);
      AttrsAt(m, &attrs);
      Keys(m, "Space");
    }
  });
  for (size_t i = 0; i < reviews.size(); ++i) {
    SCOPED_TRACE("review " + std::to_string(i + 1));
    const auto& s = shots[i];
    ASSERT_EQ(s.size(), 25u);
    const int q = reviews[i].question;
    EXPECT_EQ(s[5], kLine);
    EXPECT_EQ(s[6], At(26, "        You missed #" + std::to_string(q) + ":       " + (q < 10 ? " " : "")));
    EXPECT_EQ(s[7], kLine);
    // The title's page row is 14 or more from question 3 on: it can show on
    // screen row 13.
    const std::string title = " Q" + std::to_string(q) + ": question " + std::to_string(q);
    if (q >= 3) {
      EXPECT_EQ(s[12].substr(1, title.size()), title) << "the question's title shows on screen row 13";
    }
    EXPECT_EQ(s[18], kLine);
    EXPECT_EQ(s[19], At(26, reviews[i].given));
    EXPECT_EQ(s[20], At(26, reviews[i].correct));
    EXPECT_EQ(s[21], kLine);
  }
  const auto& box = shots.back();
  ASSERT_EQ(box.size(), 25u);
  EXPECT_EQ(box[10].substr(23, 34), "\xDA" + std::string(32, '\xC4') + "\xBF");
  EXPECT_EQ(box[11].substr(23, 34), "\xB3 " + score + " \xB3");
  // The score line keeps its length: columns 26 to 55 are written.
  ASSERT_EQ(attrs.size(), 25u);
  EXPECT_EQ(attrs[11].substr(25, 30), std::string(30, '\x0C'));
  EXPECT_EQ(attrs[11][55], '\x07');
  EXPECT_EQ(box[13].substr(23, 34), "\xB3 " + std::string("  Press a key to continue...  ") + " \xB3");
  EXPECT_EQ(box[14].substr(23, 34), "\xC0" + std::string(32, '\xC4') + "\xD9");
}

std::string Gave(char a) { return std::string(" The answer you gave was \"") + a + "\"  "; }
std::string Was(char a) { return std::string("  The correct answer was \"") + a + "\"  "; }

TEST(Quiz, AllRightShowsOnlyTheScore) {
  Check(Answer(AllRight()) + "'y'", {}, "       You scored 10/10.      ");
}

TEST(Quiz, OneWrongIsReviewedAndScoredWithTheExtraSpace) {
  auto answers = AllRight();
  answers[2] = 2;  // question 3: B instead of C
  Check(Answer(answers) + "'Y'", {{3, Gave('B'), Was('C')}}, "       You scored 9/10.       ");
}

TEST(Quiz, QuestionTenUnansweredHasNoExtraSpaceAfterItsNumber) {
  auto answers = AllRight();
  answers[9] = 0;  // moving down past box 40 asks the done question
  Check(Answer(answers) + "'Y'", {{10, "  You didn't give an answer. ", Was('A')}}, "       You scored 9/10.       ");
}

TEST(Quiz, MissedQuestionsAreReviewedInOrder) {
  auto answers = AllRight();
  answers[1] = 4;
  answers[6] = 0;
  answers.resize(8);  // F10 on question 9's first box
  Check(Answer(answers) + "F10 'Y'",
        {{2, Gave('D'), Was('A')}, {7, "  You didn't give an answer. ", Was('C')}, {9, "  You didn't give an answer. ", Was('B')},
         {10, "  You didn't give an answer. ", Was('A')}},
        "       You scored 6/10.       ");
}

TEST(Quiz, TickingAgainClearsTheQuestionsOtherAnswer) {
  // Question 1: A, then back up to B (the right one).
  std::string keys = "Down Enter Up Up Up Enter";
  auto rest = AllRight();
  rest.erase(rest.begin());
  for (int a : rest) {
    for (int i = 1; i < a; ++i) keys += " Down";
    keys += " Enter";
  }
  Check(keys + " 'Y'", {}, "       You scored 10/10.      ");
}

TEST(Quiz, TheQuestionBoxes) {
  // Up at the rest position stays; Esc asks to abort, N and Esc go back
  // with the answers kept; N to done goes back too.
  auto answers = AllRight();
  answers[0] = 1;
  std::string keys = "Up Up Esc 'n' Esc Esc " + Answer(answers) + "'N' Esc 'N' F10 'y'";
  Check(keys, {{1, Gave('A'), Was('B')}}, "       You scored 9/10.       ");
}

TEST(Quiz, DrawsTheQuestionsAndYToAbortEndsAtOnce) {
  std::vector<std::string> abort, done;
  const EntryRun run = RunEntry(kQuiz, QuizItem(), {}, [&](testing_reader::Machine& m) {
    Keys(m, "Esc");
    ShotAt(m, &abort);
    Keys(m, "Esc F10");
    ShotAt(m, &done);
    Keys(m, "Esc Esc 'Y'");
  });
  EXPECT_TRUE(run.returned);
  EXPECT_TRUE(run.files.empty());
  ASSERT_EQ(abort.size(), 25u);
  EXPECT_EQ(abort[11].substr(23, 33), "\xDA" + std::string(31, '\xC4') + "\xBF");
  EXPECT_EQ(abort[12].substr(23, 33), "\xB3  Do you want to abort? (Y/N)  \xB3");
  EXPECT_EQ(abort[13].substr(23, 33), "\xC0" + std::string(31, '\xC4') + "\xD9");
  ASSERT_EQ(done.size(), 25u);
  EXPECT_EQ(done[12].substr(27, 25), "\xB3  Are you done? (Y/N)  \xB3");
}

}  // namespace
}  // namespace testing_pages
