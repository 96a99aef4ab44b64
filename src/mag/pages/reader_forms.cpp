/*
 * Runs the two reader forms, each as a loop over numbered fields: place the cursor, let the
 * field's editor take input, then move by the step it returned. A step of 0 opens the form dialog,
 * where F10 leaves and F8 saves and leaves. The text page holds the entries, so ticks are tested
 * and cleared directly in its cells. The AppForm also grows and shrinks its list and shares the
 * last list line through the run state.
 */
#include "mag/pages/reader_forms.h"

#include <cstring>

#include "mag/pages/form_editor.h"
#include "mag/screen/text.h"
#include "mag/shell/run.h"

namespace mag {
namespace {

enum class Field { kStop, kToggle, kText, kNumber };

// Column and row are 1-based page coordinates; the width matters to text and number fields alone.
struct FieldPlace {
  int column, row;
  Field kind;
  int width;
};

// FrmForm fields 1 to 9; field 10 is the end position.
constexpr FieldPlace kFrm[11] = {
    {},
    {1, 1, Field::kStop, 0},
    {10, 34, Field::kToggle, 0},
    {10, 36, Field::kToggle, 0},
    {10, 38, Field::kToggle, 0},
    {10, 40, Field::kToggle, 0},
    {27, 42, Field::kText, 6},
    {30, 44, Field::kText, 44},
    {30, 46, Field::kText, 44},
    {30, 48, Field::kText, 44},
    {1, 53, Field::kStop, 0},
};

constexpr int kGridColumns[4] = {22, 35, 49, 62};
constexpr int kGridFirst = 7, kGridLast = 30;

FieldPlace AppField(int f) {
  if (f == 1) return {21, 3, Field::kText, 54};
  if (f == 2) return {21, 7, Field::kText, 54};
  if (f == 3) return {22, 11, Field::kToggle, 0};
  if (f == 4) return {37, 11, Field::kToggle, 0};
  if (f == 5) return {22, 12, Field::kNumber, 2};
  if (f == 6) return {37, 12, Field::kNumber, 3};
  // Four boxes to a row: field 12 is index 5, which gives column 35 on page row 17.
  if (f >= 7 && f <= 26) return {kGridColumns[(f - 7) % 4], 16 + (f - 7) / 4, Field::kToggle, 0};
  if (f == 27) return {22, 21, Field::kToggle, 0};
  if (f == 28) return {35, 21, Field::kNumber, 2};
  if (f == 29) return {49, 21, Field::kNumber, 2};
  if (f == 30) return {62, 21, Field::kNumber, 3};
  if (f == 31) return {21, 25, Field::kText, 57};
  if (f == 32) return {21, 29, Field::kText, 57};
  // List fields lie one to a row, from field 33 on row 41 to field 100 on row 108.
  return {22, kAppListRow + (f - kAppListFirst), Field::kText, 52};
}

// The result is the number of fields to move, negative for back, with 0 asking for the dialog.
int Input(const FieldPlace& p, FieldStyle style) {
  switch (p.kind) {
    case Field::kStop: return StopField();
    case Field::kToggle: return ToggleBox();
    case Field::kText: return TextField(p.width, style);
    case Field::kNumber: return NumberField(p.width);
  }
  return 0;
}

bool Checked(int column, int row) { return PageCell(column, row)[0] == kCheckMark; }

// The grid row (page row 16 to 21) of a grid field, and its row box.
int GridRow(int f) { return f >= 27 ? 21 : 16 + (f - 7) / 4; }
// Holds for grid fields alone: field 3 would also pass the remainder test, so callers check the
// range first.
bool IsRowBox(int f) { return f == 27 || (f <= 26 && (f - 7) % 4 == 0); }
bool RowBoxChecked(int f) { return Checked(22, GridRow(f)); }

void MoveRows(int from_row, int to_row, int count) {
  // Source and target overlap when rows shift by one, which memmove allows.
  std::memmove(PageCell(1, to_row), PageCell(1, from_row), static_cast<size_t>(count * kRowBytes));
}

}  // namespace

void RunFrmForm(const uint8_t* page_template, int16_t rows) {
  PreparePage(page_template, rows);
  int position = 1;
  for (;;) {
    if (CursorParked()) PutCursor(kFrm[position].column, kFrm[position].row);
    FollowCursor();
    int step = Input(kFrm[position], FieldStyle::kUnderscore);
    // Boxes 2 and 3 exclude each other. When the first is ticked the step becomes 2, so the cursor
    // passes over the partner just cleared and goes to field 4.
    if ((position == 2 || position == 3) && step == 1 && Checked(10, kFrm[position].row)) {
      const int partner = position == 2 ? 3 : 2;
      PageCell(10, kFrm[partner].row)[0] = 0;
      if (position == 2) step = 2;
    }
    position += step;
    if (position < 1) position = 1;
    // Going past field 9 shows the end position and opens the dialog, with field 9 kept as the one
    // to return to.
    if (position > 9) {
      ParkCursor();
      PutCursor(kFrm[10].column, kFrm[10].row);
      FollowCursor();
      step = 0;
      position = 9;
    }
    if (step != 0) {
      // Parking makes the next pass place the cursor on the new field.
      ParkCursor();
      continue;
    }
    const int key = FormDialog(PageStyle::kFrmForm);
    if (key == kKeyF10) break;
    if (key == kKeyF8) {
      SaveForm(PageStyle::kFrmForm, rows);
      break;
    }
  }
  LeavePage();
}

void RunAppForm(const uint8_t* page_template, int16_t rows) {
  PreparePage(page_template, rows);
  int& last = Run().reader_forms.last_list_line;
  // Reset for this run, so a list grown in an earlier run does not count.
  last = kAppListFirst;
  int position = 1;
  for (;;) {
    const FieldPlace field = AppField(position);
    if (CursorParked()) PutCursor(field.column, field.row);
    FollowCursor();
    int step = Input(field, FieldStyle::kPlain);
    const int f = position;
    // Partner boxes.
    if ((f == 3 || f == 4) && step == 1 && Checked(field.column, 11)) {
      PageCell(f == 3 ? 37 : 22, 11)[0] = 0;
      // Skips the cleared partner and goes from field 3 to field 5.
      if (f == 3) step = 2;
    }
    // The list: an empty last line goes on Up; moving past the last line
    // adds one.
    if (f >= kAppListFirst) {
      // The first list line is never removed, as the form needs at least one.
      if (step == -1 && f > kAppListFirst && f == last) {
        const int row = kAppListRow + (f - kAppListFirst);
        bool empty = true;
        for (int x = 22; x <= 73; ++x) {
          const uint8_t c = PageCell(x, row)[0];
          if (c != 0 && c != ' ') empty = false;
        }
        if (empty) {
          // Adding a line pushes three rows down. Taking one away pulls up four, so the row below
          // those three overwrites the copy that would otherwise stay at the bottom.
          MoveRows(row + 1, row, 4);
          last = f - 1;
        }
      }
      while (position + step > last && position + step <= kAppListLast) {
        const int row = kAppListRow + (position + step - kAppListFirst);
        MoveRows(row, row + 1, 3);
        for (int x = 1; x <= 80; ++x) {
          PageCell(x, row)[0] = 0;
          PageCell(x, row)[1] = 7;
        }
        PageCell(18, row)[0] = 179;
        PageCell(18, row)[1] = 8;
        ++last;
      }
    }
    // Sub-fields of an unticked grid row hold nothing.
    if (f >= kGridFirst && f <= kGridLast && !RowBoxChecked(f)) {
      const int row = GridRow(f);
      for (int x : {35, 49, 62}) PageCell(x, row)[0] = 0;
      // The number fields of row 21 are two or three cells wide, so their further digits are
      // cleared as well.
      if (row == 21)
        for (int x : {36, 50, 63, 64}) PageCell(x, row)[0] = 0;
    }
    // Up from a row box, or from field 31, lands four fields back.
    if (step == -1 && ((f >= kGridFirst && f <= kGridLast && IsRowBox(f)) || f == 31)) position -= 3;
    position += step;
    // Sub-fields of an unticked row are passed over: with box 7 empty, a step from 7 runs through
    // 8, 9 and 10 to 11. The test for step 0 is needed because the loop would otherwise never end.
    while (step != 0 && position >= kGridFirst && position <= kGridLast && !IsRowBox(position) &&
           !RowBoxChecked(position))
      position += step;
    if (position < 1) position = 1;
    // Going past the last line stays on it and does not open the dialog, unlike the end of the
    // FrmForm.
    if (position > kAppListLast) position = kAppListLast;
    if (step != 0) {
      ParkCursor();
      continue;
    }
    const int key = FormDialog(PageStyle::kAppForm);
    if (key == kKeyF10) break;
    if (key == kKeyF8) {
      // Each added list line makes the page one row longer: 60 template rows with last at 36 are
      // saved as 63.
      SaveForm(PageStyle::kAppForm, rows + last - kAppListFirst);
      break;
    }
  }
  LeavePage();
}

}  // namespace mag
