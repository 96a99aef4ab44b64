/*
 * Runs the quiz on a page whose cells are also its answer store: a tick is a character in the text
 * page, and the review reads the ticks back from there. RunQuiz decodes and checks the header,
 * prepares the page and moves a position from 0 (page top) through boxes 1 to 40. A step of 0
 * opens the abort or done question, and a yes to the done question leads to the review and score.
 * Rows hidden by a message are first copied to a stash in the text page and copied back
 * afterwards.
 */
#include "mag/pages/quiz.h"

#include <cstring>
#include <span>
#include <string>

#include "mag/pages/form_editor.h"
#include "mag/pages/page_layout.h"
#include "mag/screen/text.h"
#include "mag/shell/archive.h"
#include "mag/shell/run.h"

namespace mag {
namespace {

constexpr uint8_t kLine = 196;

// A header whose boxes, answers or review bands fall outside the page
// cannot be shown.
bool HeaderFits(const QuizHeader& h) {
  if (h.rows < 0 || h.rows > kQuizMaxRows || h.boxColumn < 1 || h.boxColumn > 80) return false;
  for (int b = 1; b <= kQuizBoxes; ++b)
    if (h.boxRow[b] < 1 || h.boxRow[b] > kPageRows) return false;
  for (int q = 1; q <= kQuizQuestions; ++q) {
    // The answer number picks one of the question's four boxes, so a value outside 1 to 4 would
    // read another question's box.
    if (h.correct[q] < 1 || h.correct[q] > 4) return false;
    // Review draws its lower band on screen rows 16 + offset to 19 + offset. The limits keep that
    // within rows 1 to 22 for the first line and 4 to 25 for the last.
    if (h.questionOffset[q] < -15 || h.questionOffset[q] > 6) return false;
  }
  return true;
}

void PutOnBox(const QuizHeader& h, int position) {
  if (position == 0) {
    PutCursor(1, 1);
  } else {
    PutCursor(h.boxColumn, h.boxRow[position]);
  }
}

// Returns a reference into the text page, so assigning to it changes the answer itself.
uint8_t& BoxChar(const QuizHeader& h, int box) { return PageCell(h.boxColumn, h.boxRow[box])[0]; }

// The abort or done question over screen rows 12 to 14; the key answered.
int QuestionBox(bool done) {
  // Both boxes are centred on column 40: the done text has 21 characters and its box spans 28 to
  // 52, the abort text has 29 and spans 24 to 56.
  const int column = done ? 28 : 24;
  const std::string text = done ? " Are you done? (Y/N) " : " Do you want to abort? (Y/N) ";
  const int inner = static_cast<int>(text.size()) + 2;
  std::string top(static_cast<size_t>(inner + 2), static_cast<char>(kLine));
  top.front() = '\xDA';
  top.back() = '\xBF';
  std::string bottom(static_cast<size_t>(inner + 2), static_cast<char>(kLine));
  bottom.front() = '\xC0';
  bottom.back() = '\xD9';
  ScreenText(column, 12, top, 7);
  ScreenText(column, 13, "\xB3 ", 7);
  ScreenText(column + 2, 13, text, 12);
  ScreenText(column + 2 + static_cast<int>(text.size()), 13, " \xB3", 7);
  ScreenText(column, 14, bottom, 7);
  ParkCursor();
  for (;;) {
    int key = ReadPageKey();
    if (key >= 'a' && key <= 'z') key -= 32;
    // Other keys are ignored. The caller compares with Y alone, so Esc counts as a no.
    if (key == kKeyEsc || key == 'N' || key == 'Y') return key;
  }
}

// Handles one or two digits, which is enough for question numbers and scores up to 10.
std::string Number(int n) { return n >= 10 ? std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10) : std::string(1, static_cast<char>('0' + n)); }

void Review(const QuizHeader& h) {
  int score = 0;
  int given[kQuizQuestions + 1] = {};
  bool right[kQuizQuestions + 1] = {};
  for (int q = 1; q <= kQuizQuestions; ++q) {
    // Question 3 with correct answer 2 looks at box 4 * 2 + 2 = 10.
    if (BoxChar(h, 4 * (q - 1) + h.correct[q]) == kCheckMark) {
      ++score;
      right[q] = true;
    } else {
      // A question without a tick keeps 0 here, which later selects the message for a missing
      // answer.
      for (int a = 1; a <= 4; ++a)
        if (BoxChar(h, 4 * (q - 1) + a) == kCheckMark) given[q] = a;
    }
  }
  for (int q = 1; q <= kQuizQuestions; ++q) {
    if (right[q]) continue;
    // Box 4q - 3 is the question's first box. The offset taken off here is added again to screen
    // row 16 below, so the answer band follows the boxes.
    const int anchor = h.boxRow[4 * q - 3] - h.questionOffset[q] + 2;
    PutCursor(1, anchor);
    FollowCursorToMiddle(anchor);
    const int top = Run().pages.view_top;
    // view_top counts the page rows above the window, so screen row 1 is page row top + 1. The
    // whole 25-row window is stashed because the two bands may lie anywhere in it.
    std::memmove(TextPage() + kStashReview, PageCell(1, top + 1), 25 * 160);
    ScreenFill(6, kLine, 7);
    ScreenFill(7, ' ', 12);
    // The extra blank for one-digit numbers keeps the text as long as it is for question 10.
    ScreenText(26, 7, "        You missed #" + Number(q) + ":       " + (q < 10 ? " " : ""), 12);
    ScreenFill(8, kLine, 7);
    const int r = 16 + h.questionOffset[q];
    ScreenFill(r, kLine, 7);
    ScreenFill(r + 1, ' ', 12);
    ScreenFill(r + 2, ' ', 12);
    if (given[q] == 0) {
      ScreenText(26, r + 1, "  You didn't give an answer. ", 12);
    } else {
      // Adding 64 turns 1 to 4 into the letters A to D.
      ScreenText(26, r + 1, std::string(" The answer you gave was \"") + static_cast<char>(64 + given[q]) + "\"  ", 12);
    }
    ScreenText(26, r + 2, std::string("  The correct answer was \"") + static_cast<char>(64 + h.correct[q]) + "\"  ", 12);
    ScreenFill(r + 3, kLine, 7);
    ParkCursor();
    WaitAndDiscardKeys();
    std::memmove(PageCell(1, top + 1), TextPage() + kStashReview, 25 * 160);
  }
  // Read again because showing the missed questions may have moved the view.
  const int top = Run().pages.view_top;
  std::memmove(TextPage() + kStashScore, PageCell(1, top + 11), 5 * 160);
  std::string line(34, '\xC4');
  line.front() = '\xDA';
  line.back() = '\xBF';
  ScreenText(24, 11, line, 7);
  for (int row = 12; row <= 14; ++row) ScreenText(24, row, "\xB3" + std::string(32, ' ') + "\xB3", 7);
  line.front() = '\xC0';
  line.back() = '\xD9';
  ScreenText(24, 15, line, 7);
  ScreenText(26, 12, "       You scored " + Number(score) + "/10.      " + (score < 10 ? " " : ""), 12);
  ScreenText(26, 14, "  Press a key to continue...  ", 12);
  ParkCursor();
  WaitAndDiscardKeys();
  std::memmove(PageCell(1, top + 11), TextPage() + kStashScore, 5 * 160);
}

}  // namespace

void RunQuiz(const uint8_t* item) {
  const auto decoded = DecodeQuizHeader(std::span<const uint8_t>(item, kQuizHeaderSize));
  // The dereference below relies on this call not returning.
  if (!decoded || !HeaderFits(*decoded)) ArchiveReadFailed();
  const QuizHeader h = *decoded;
  // Clears column 1 of the template rows and empties the boxes, so that no mark in the template
  // counts as an answer.
  PreparePage(item + kQuizHeaderSize, h.rows, [&h] {
    for (int r = 1; r <= h.rows; ++r) {
      PageCell(1, r)[0] = 0;
      PageCell(1, r)[1] = 0;
    }
    for (int b = 1; b <= kQuizBoxes; ++b) {
      PageCell(h.boxColumn, h.boxRow[b])[0] = 0;
      PageCell(h.boxColumn, h.boxRow[b])[1] = 15;
    }
  });
  PageState& page = Run().pages;
  int position = 0;
  page.done = false;
  for (;;) {
    PutOnBox(h, position);
    FollowCursor();
    int step = 0;
    if (position == 0) {
      for (bool read = true; read;) {
        read = false;
        switch (ReadPageKey()) {
          // F10 and Esc both give step 0 and so reach the question; the done flag decides which of
          // the two is asked.
          case kKeyF10: page.done = true; step = 0; break;
          case kKeyUp: step = -1; break;
          case kKeyDown:
          case kKeyEnter:
          case kKeySpace: step = 1; break;
          case kKeyEsc: step = 0; break;
          default: read = true;
        }
      }
    } else {
      bool ticked = false;
      step = TickBox(true, ticked);
      if (ticked) {
        // Ticking box 6 gives a = 2 and first = 5, so boxes 5, 7 and 8 are cleared and the
        // position becomes 8. A step of 1 then lands on box 9, the first of the next question.
        const int a = (position - 1) % 4 + 1;
        const int first = position - a + 1;
        for (int b = first; b < first + 4; ++b)
          if (b != position) BoxChar(h, b) = 0;
        position = position - a + 4;
      }
    }
    position += step;
    if (position < 0) position = 0;
    // Moving past the last box counts as being done, so the cursor stays on box 40 and the done
    // question follows.
    if (position > kQuizBoxes) {
      position = kQuizBoxes;
      PutOnBox(h, position);
      FollowCursor();
      step = 0;
      page.done = true;
    }
    if (step != 0) {
      ParkCursor();
      continue;
    }
    // The question parks the cursor, so its place is kept for a return to the quiz.
    const int column = CursorColumn(), row = CursorRow();
    const int top = page.view_top;
    std::memmove(TextPage() + kStashBand, PageCell(1, top + 12), 3 * 160);
    const bool done = page.done;
    const int answer = QuestionBox(done);
    if (answer == 'Y' && !done) break;
    std::memmove(PageCell(1, top + 12), TextPage() + kStashBand, 3 * 160);
    PutCursor(column, row);
    // Without this reset, a later Esc after a declined done question would ask about being done
    // instead of aborting.
    page.done = false;
    if (answer == 'Y') {
      Review(h);
      break;
    }
  }
  LeavePage();
}

}  // namespace mag
