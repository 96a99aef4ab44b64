// The machinery the quiz, the vote form and the reader forms share: the
// page (a template edited in place in the text page's 200 rows), the
// cursor-following scroll, the field input routines, the end dialog, the
// save prompt and the form file.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "mag/menu/menu.h"

namespace mag {

inline constexpr int kPageRows = 200;
inline constexpr uint8_t kCheckMark = 251;
// Where overlays keep what they cover: the quiz review, the score box and
// every dialog band or box.
inline constexpr int kStashReview = 28000;
inline constexpr int kStashScore = 31200;
inline constexpr int kStashBand = 31520;

// Keys as the pages read them (characters as read, extended keys as
// kExtendedKey + scan code).
inline constexpr int kKeyBackspace = 8;
inline constexpr int kKeyTab = 9;
inline constexpr int kKeySpace = 32;
inline constexpr int kKeyShiftTab = kExtendedKey + 0x0F;
inline constexpr int kKeyF8 = kExtendedKey + 0x42;
inline constexpr int kKeyF10 = kExtendedKey + 0x44;
inline constexpr int kKeyDel = kExtendedKey + 0x53;

struct PageState {
  // The 0-based page row on the first screen line.
  int view_top = 0;
  // The quiz's done flag, which F10 in a quiz box sets.
  bool done = false;
  // The console's last row before the page widened it.
  uint8_t saved_last_row = 24;
};

// The page's three users of the dialog and the save prompt.
enum class PageStyle {
  kVote,     // the box dialog, the file name prompt
  kAppForm,  // the middle band, the alias prompt, ".APP"
  kFrmForm,  // the bottom band, the alias prompt, ".FRM"
};

// Text-field styles: what counts as empty and what refills the last cell.
enum class FieldStyle { kUnderscore, kPlain };

// Copies the template into the cleared page and fades it in; boxes, when
// given, prepares the page's boxes before the cursor is parked.
void PreparePage(const uint8_t* page_template, int rows, const std::function<void()>& boxes = {});
// Puts back what PreparePage widened; every page calls it when it ends.
void LeavePage();

// The cell at a 1-based column and page row.
uint8_t* PageCell(int column, int row);
// Screen rows count from 1 at the view top.
uint8_t* ScreenCell(int column, int screen_row);
void ScreenText(int column, int screen_row, std::string_view text, uint8_t attr);
void ScreenFill(int screen_row, uint8_t ch, uint8_t attr);

void PutCursor(int column, int row);
int CursorColumn();
int CursorRow();
void ParkCursor();
bool CursorParked();

// One key: a character, or kExtendedKey + scan code.
int ReadPageKey();
// Waits for a key, then reads and discards every key waiting.
void WaitAndDiscardKeys();

// Waits one horizontal retrace and writes the display start and preset
// row scan.
void PageDisplayStart(uint16_t cell_offset, uint8_t row_scan);
// Scrolls by three rows at a time until the cursor row shows on screen
// rows 10 to 16.
void FollowCursor();
// Scrolls one row at a time until page row `row` shows on screen row 13
// (the quiz review).
void FollowCursorToMiddle(int row);

// Input routines: each works on the field under the cursor and returns the
// field step (-1, +1, or 0 for the dialog). TickBox reports in ticked
// whether it wrote the check mark; in a quiz F10 also ends it and sets the
// done flag.
int TickBox(bool quiz, bool& ticked);
int ToggleBox();
int StopField();
int TextField(int width, FieldStyle style);
int NumberField(int width);

// F8, F10 or Esc (as kKeyF8, kKeyF10, kKeyEsc).
int FormDialog(PageStyle style);
// The save prompt; true when the page was written.
bool SaveForm(PageStyle style, int rows);
// The page's first `rows` rows as lines of text, put in place of the file
// only when all of it was written.
bool WriteFormFile(std::string_view name, int rows);

// The characters a saved name may hold.
bool NameCharAllowed(uint8_t c, bool dot);

}  // namespace mag
