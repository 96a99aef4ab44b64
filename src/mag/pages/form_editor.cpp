/*
 * Lets the reader fill in a form directly in text memory: typed characters and check marks live in
 * the page's cells, and saving reads them back from there. PreparePage comes first and LeavePage
 * last; in between, each field routine works at the cursor and returns a step by which the caller
 * picks the next field. The view top and the BIOS cursor are shared by all of this. Cursor
 * positions count page rows, while the Screen routines and dialogs count from the view top.
 */
#include "mag/pages/form_editor.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "mag/screen/fade.h"
#include "mag/screen/text.h"
#include "mag/shell/run.h"
#include "vpc/clock.h"
#include "vpc/dos.h"
#include "vpc/keyboard.h"
#include "vpc/memory.h"
#include "vpc/ports.h"
#include "vpc/vga.h"

namespace mag {
namespace {

constexpr uint16_t kCrtcIndex = 0x3D4;
// BIOS data area: the cursor of page 0 and the console's last row.
constexpr uint16_t kBiosCursorColumn = 0x50;
constexpr uint16_t kBiosCursorRow = 0x51;
constexpr uint16_t kBiosLastRow = 0x84;
// The BIOS cell holds the last row 0-based, so 200 rows are stored as 199.
constexpr uint8_t kWindowLastRow = kPageRows - 1;
constexpr int kPageBytes = kPageRows * kRowBytes;
// The text page's memory: nothing outside it is touched, whatever a
// damaged item asks for.
constexpr int kTextPageBytes = 0x8000;

constexpr uint8_t kLine = 196;  // ─
constexpr uint8_t kTopLeft = 218, kTopRight = 191, kBottomLeft = 192, kBottomRight = 217;

PageState& Page() { return Run().pages; }

int ScreenByte(int screen_row) { return (Page().view_top + screen_row - 1) * kRowBytes; }

// Copies `count` screen rows from screen row `first` into the stash, or
// back.
void Stash(int first, int count, int stash) {
  // The clamp slides the whole block back inside the page memory instead of cutting it. Stash
  // areas lie in the page too: with 160-byte rows, kStashBand covers page rows 198 to 200, which a
  // form must leave free.
  const int from = std::clamp(ScreenByte(first), 0, kTextPageBytes - count * kRowBytes);
  std::memmove(TextPage() + stash, TextPage() + from, static_cast<size_t>(count * kRowBytes));
}
void Unstash(int first, int count, int stash) {
  // The rows return to where they came from only if the view top has not changed since Stash.
  const int to = std::clamp(ScreenByte(first), 0, kTextPageBytes - count * kRowBytes);
  std::memmove(TextPage() + to, TextPage() + stash, static_cast<size_t>(count * kRowBytes));
}

// An underscore is a filler in one style and a typed character in the other. Zero counts as empty
// because PreparePage clears with it and deleting in a plain field leaves it.
bool Empty(uint8_t c, FieldStyle style) { return c == 0 || c == ' ' || (style == FieldStyle::kUnderscore && c == '_'); }

// One row of the box dialogs and the quiz's boxes: corner, fill, corner.
std::string BoxRow(uint8_t left, uint8_t fill, uint8_t right, int inner) {
  // The width given is the inside: 32 yields 34 characters, columns 24 to 57 in the vote dialog.
  std::string s(static_cast<size_t>(inner + 2), static_cast<char>(fill));
  s.front() = static_cast<char>(left);
  s.back() = static_cast<char>(right);
  return s;
}

// A page's band: lines above and below, a blank prompt row between.
void DrawBand(int prompt_row) {
  ScreenFill(prompt_row - 1, kLine, 7);
  ScreenFill(prompt_row, ' ', 7);
  ScreenFill(prompt_row + 1, kLine, 7);
}

// The bottom band fills screen rows 23 to 25, the middle one 12 to 14. FormDialog's first row must
// stay one less than this.
int PromptRow(PageStyle style) { return style == PageStyle::kFrmForm ? 24 : 13; }

// A question in the prompt row: the text, then a blank in attribute 0 that
// the cursor stands on. Returns the first of the answer keys read.
int AskInPromptRow(int prompt_row, int column, const std::string& text, std::string_view answers) {
  ScreenFill(prompt_row, ' ', 7);
  ScreenText(column, prompt_row, text, 12);
  const int after = column + static_cast<int>(text.size());
  // The VGA cursor takes the foreground colour of its cell, so attribute 0 hides it as well.
  ScreenText(after, prompt_row, " ", 0);
  PutCursor(after, Page().view_top + prompt_row);
  for (;;) {
    int key = ReadPageKey();
    if (key >= 'a' && key <= 'z') key -= 32;
    // Extended keys are ruled out before the cast, which would turn kExtendedKey + 0x4E into 'N'.
    if (key < kExtendedKey && answers.find(static_cast<char>(key)) != std::string_view::npos) return key;
  }
}

std::string Decimal(int n) {
  std::string s;
  // Testing after the first digit makes 0 come out as "0" and not as an empty string.
  do {
    s.insert(s.begin(), static_cast<char>('0' + n % 10));
    n /= 10;
  } while (n > 0);
  return s;
}

}  // namespace

uint8_t* PageCell(int column, int row) {
  // The limit leaves room for both the character and the attribute byte, so callers may write two
  // bytes through any returned pointer.
  const int at = std::clamp((row - 1) * kRowBytes + (column - 1) * 2, 0, kTextPageBytes - 2);
  return TextPage() + at;
}

uint8_t* ScreenCell(int column, int screen_row) { return PageCell(column, Page().view_top + screen_row); }

void ScreenText(int column, int screen_row, std::string_view text, uint8_t attr) {
  // Text past column 80 is dropped; it would otherwise run on into the next row.
  for (size_t i = 0; i < text.size() && column + static_cast<int>(i) <= 80; ++i) {
    uint8_t* cell = ScreenCell(column + static_cast<int>(i), screen_row);
    cell[0] = static_cast<uint8_t>(text[i]);
    cell[1] = attr;
  }
}

void ScreenFill(int screen_row, uint8_t ch, uint8_t attr) {
  for (int x = 1; x <= 80; ++x) {
    uint8_t* cell = ScreenCell(x, screen_row);
    cell[0] = ch;
    cell[1] = attr;
  }
}

void PutCursor(int column, int row) {
  vpc::BiosSetCursorPos(static_cast<uint8_t>(std::clamp(row, 1, kPageRows) - 1),
                        static_cast<uint8_t>(std::clamp(column, 1, 80) - 1));
}
// Read from the BIOS on each call, so no copy can go stale; the row is a page row whatever the
// scroll position.
int CursorColumn() { return vpc::PeekB(0x40, kBiosCursorColumn) + 1; }
int CursorRow() { return vpc::PeekB(0x40, kBiosCursorRow) + 1; }
// The parking place is the page's last cell, so a field there would be mistaken for a parked
// cursor.
void ParkCursor() { PutCursor(80, kPageRows); }
bool CursorParked() { return CursorColumn() == 80 && CursorRow() == kPageRows; }

int ReadPageKey() {
  const uint8_t c = vpc::ReadKey();
  // Zero announces an extended key, and the second read takes its scan code: F8 gives 0x100 +
  // 0x42.
  if (c == 0) return kExtendedKey + vpc::ReadKey();
  return c;
}

void WaitAndDiscardKeys() {
  while (!vpc::KeyPressed()) vpc::Hlt();
  while (vpc::KeyPressed()) vpc::ReadKey();
}

void PreparePage(const uint8_t* page_template, int rows, const std::function<void()>& boxes) {
  rows = std::clamp(rows, 0, kPageRows);
  // Calling this twice without LeavePage would save the widened value 199 and lose the real one.
  Page().saved_last_row = vpc::PeekB(0x40, kBiosLastRow);
  vpc::PokeB(0x40, kBiosLastRow, kWindowLastRow);
  // The palette goes black before the page memory is replaced, and the fade-in comes after the
  // page is complete.
  Run().fade.base_palette.fill(0);
  WriteBasePalette();
  RebuildTextPalette();
  std::memset(TextPage(), 0, kPageBytes);
  // The template must hold rows * kRowBytes bytes; page rows beyond it stay zero from the clearing
  // above.
  std::memmove(TextPage(), page_template, static_cast<size_t>(rows * kRowBytes));
  if (boxes) boxes();
  ParkCursor();
  FadeInNow();
  Page().view_top = 0;
  Page().done = false;
}

void LeavePage() {
  vpc::PokeB(0x40, kBiosLastRow, Page().saved_last_row);
}

// The offset counts character cells, not bytes. Each word write carries the register index in its
// low byte and the data in the high one: row 3 is cell 240, sent as 0xF00D and then 0x000C.
void PageDisplayStart(uint16_t cell_offset, uint8_t row_scan) {
  WaitHorizontalRetraces(1);
  vpc::outpw(kCrtcIndex, static_cast<uint16_t>(0x0D | (cell_offset & 0xFF) << 8));
  vpc::outpw(kCrtcIndex, static_cast<uint16_t>(0x0C | (cell_offset & 0xFF00)));
  vpc::outpw(kCrtcIndex, static_cast<uint16_t>(0x08 | row_scan << 8));
}

namespace {

// One row up or down in 16 row-scan steps, `wait` horizontal retraces
// before each.
void RowUp(int wait) {
  int& top = Page().view_top;
  // The view top moves first because scan 15 of the row above is the first new line to appear. The
  // caller must make sure the top is above 0.
  --top;
  for (int scan = 15; scan >= 0; --scan) {
    WaitHorizontalRetraces(wait);
    PageDisplayStart(static_cast<uint16_t>(top * 80), static_cast<uint8_t>(scan));
  }
}

void RowDown(int wait) {
  int& top = Page().view_top;
  for (int n = 1; n <= 16; ++n) {
    WaitHorizontalRetraces(wait);
    PageDisplayStart(static_cast<uint16_t>((top + n / 16) * 80), static_cast<uint8_t>(n % 16));
  }
  ++top;
}

}  // namespace

void FollowCursor() {
  const int r = CursorRow();
  int& top = Page().view_top;
  // Steps of three cannot swing back and forth, since the accepted band is seven rows high. With
  // the cursor on row 20, the top goes from 0 to 3 to 6 and stops, the cursor then being on screen
  // row 14.
  for (;;) {
    const int before = top;
    if (r < top + 10 && top > 0) {
      for (int i = 0; i < 3 && top > 0; ++i) RowUp(128);
    }
    if (r > top + 16) {
      for (int i = 0; i < 3; ++i) RowDown(128);
    }
    if (top == before) break;
  }
}

void FollowCursorToMiddle(int row) {
  // Rows 1 to 12 stay above the middle, because the view top stops at 0.
  int& top = Page().view_top;
  while (row - top > 13) RowDown(64);
  while (row - top < 13 && top > 0) RowUp(64);
}

int TickBox(bool quiz, bool& ticked) {
  ticked = false;
  uint8_t* cell = PageCell(CursorColumn(), CursorRow());
  for (;;) {
    // Brightens the box under the cursor; the attribute stays when the field is left.
    cell[1] = 15;
    switch (ReadPageKey()) {
      case kKeyUp: return -1;
      case kKeyDown: return 1;
      case kKeyEnter:
      case kKeySpace:
        cell[0] = kCheckMark;
        ticked = true;
        return 1;
      case kKeyEsc: return 0;
      case kKeyF10:
        // This break leaves only the switch, so outside a quiz F10 is ignored and the next key is
        // read.
        if (!quiz) break;
        Page().done = true;
        return 0;
      default: break;
    }
  }
}

int ToggleBox() {
  uint8_t* cell = PageCell(CursorColumn(), CursorRow());
  for (;;) {
    cell[1] = 15;
    switch (ReadPageKey()) {
      case kKeyUp:
      case kKeyShiftTab: return -1;
      case kKeyDown:
      case kKeyTab:
      case kKeyEnter: return 1;
      case kKeySpace:
        // Space alone changes the mark here; Enter moves on without touching it, unlike in
        // TickBox.
        cell[0] = cell[0] == kCheckMark ? 0 : kCheckMark;
        return 1;
      case kKeyEsc: return 0;
      default: break;
    }
  }
}

int StopField() {
  uint8_t* cell = PageCell(CursorColumn(), CursorRow());
  for (;;) {
    // Attribute 0 hides the cell's character and the cursor on it; this field holds no input and
    // is just a place to stop.
    cell[1] = 0;
    switch (ReadPageKey()) {
      case kKeyUp:
      case kKeyShiftTab: return -1;
      case kKeyDown:
      case kKeyTab:
      case kKeyEnter:
      case kKeySpace: return 1;
      case kKeyEsc: return 0;
      default: break;
    }
  }
}

namespace {

// Text and number fields: insert-mode editing between x0 and x0 + width.
int EditField(int width, FieldStyle style, bool digits) {
  const int row = CursorRow();
  const int x0 = CursorColumn();
  // Keeps the last cell within column 80: a field 40 wide starting at column 50 is cut to 31.
  width = std::clamp(width, 1, 81 - x0);
  const int last = x0 + width - 1;
  // x runs from x0 to last + 1; that extra position means the cursor is behind a full field.
  int x = x0;
  const auto cell = [row](int column) { return PageCell(column, row); };
  const auto del = [&] {
    // Cells move with their attributes, and the vacated last cell gets the style's filler. x must
    // not be beyond last.
    for (int c = x; c < last; ++c) std::memcpy(cell(c), cell(c + 1), 2);
    cell(last)[0] = style == FieldStyle::kUnderscore ? '_' : 0;
    cell(last)[1] = style == FieldStyle::kUnderscore ? 8 : 7;
  };
  for (;;) {
    PutCursor(x, row);
    // A cleared cell has attribute 0, in which the cursor would be invisible.
    if (style == FieldStyle::kPlain && x <= last) cell(x)[1] = 7;
    const int key = ReadPageKey();
    switch (key) {
      case kKeyUp:
      case kKeyShiftTab: return -1;
      case kKeyDown:
      case kKeyTab:
      case kKeyEnter: return 1;
      case kKeyEsc: return 0;
      case kKeyHome: x = x0; continue;
      case kKeyLeft:
        if (x > x0) --x;
        continue;
      case kKeyRight:
        if (x <= last) ++x;
        continue;
      case kKeyEnd:
        x = x0;
        // Searches from the right, so gaps inside the text are kept; an empty field leaves x at
        // its start.
        for (int c = last; c >= x0; --c) {
          if (!Empty(cell(c)[0], style)) {
            x = c + 1;
            break;
          }
        }
        continue;
      case kKeyDel:
        if (x <= last) del();
        continue;
      case kKeyBackspace:
        if (x > x0) {
          // Stepping back first means del always works on a cell inside the field, even from
          // behind its end.
          --x;
          del();
        }
        continue;
      default: break;
    }
    if (key >= kExtendedKey || key < 32) continue;
    if (digits && (key < '0' || key > '9')) continue;
    // Typing is refused while the last cell is occupied, so an insertion cannot push text out of
    // the field. In three cells holding "ab", an x typed at the front gives "xab", and further
    // characters are ignored.
    if (x > last || !Empty(cell(last)[0], style)) continue;
    // Copying from the right end moves each cell before it is overwritten.
    for (int c = last; c > x; --c) std::memcpy(cell(c), cell(c - 1), 2);
    cell(x)[0] = static_cast<uint8_t>(key);
    cell(x)[1] = 7;
    ++x;
  }
}

}  // namespace

int TextField(int width, FieldStyle style) { return EditField(width, style, false); }
int NumberField(int width) { return EditField(width, FieldStyle::kPlain, true); }

int FormDialog(PageStyle style) {
  const int first = style == PageStyle::kFrmForm ? 23 : 12;
  Stash(first, 3, kStashBand);
  if (style == PageStyle::kVote) {
    ScreenText(24, 12, BoxRow(kTopLeft, kLine, kTopRight, 32), 7);
    ScreenText(24, 13, "\xB3 ", 7);
    ScreenText(26, 13, "F8-Save  F10-Abort  Esc-Resume", 12);
    ScreenText(56, 13, " \xB3", 7);
    ScreenText(24, 14, BoxRow(kBottomLeft, kLine, kBottomRight, 32), 7);
  } else {
    DrawBand(first + 1);
    ScreenText(26, first + 1, "F8-Save  F10-Abort  Esc-Resume", 12);
  }
  // This loses the field's cursor position, so a caller resuming the page has to set it again.
  ParkCursor();
  for (;;) {
    const int key = ReadPageKey();
    // F8 restores the rows too, because SaveForm stashes into the same area and would otherwise
    // keep the dialog as page content. F10 leaves the dialog on screen.
    if (key == kKeyEsc || key == kKeyF8) Unstash(first, 3, kStashBand);
    if (key == kKeyEsc || key == kKeyF8 || key == kKeyF10) return key;
  }
}

bool NameCharAllowed(uint8_t c, bool dot) {
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  if (c == '.') return dot;
  // The set has no slash, backslash or colon, so a name cannot carry a path or a drive. Lower case
  // is refused; SaveForm upper-cases keys beforehand.
  return c != 0 && std::string_view("!#$%&'()-_{}~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool SaveForm(PageStyle style, int rows) {
  const bool vote = style == PageStyle::kVote;
  const int prompt = PromptRow(style);
  const int first = prompt - 1;
  Stash(first, 3, kStashBand);
  DrawBand(prompt);
  // These columns fall on the blanks of the prompt text, five after its start: 22 + 5 and 19 + 5.
  // Twelve characters hold a name with its extension, eight an alias alone.
  const int field = vote ? 27 : 24;
  const int width = vote ? 12 : 8;
  std::string file;
  for (;;) {
    // The prompt and the name.
    ScreenFill(prompt, ' ', 7);
    if (vote) {
      ScreenText(22, prompt, "Save              (Enter a file name)", 12);
    } else {
      ScreenText(19, prompt,
                 style == PageStyle::kFrmForm ? "Save ________.FRM (Please enter your alias)"
                                              : "Save ________.APP (Please enter your alias)",
                 12);
    }
    // Each new pass starts again from the default name, also after a refused overwrite or abort.
    std::string name = vote ? "VOTING.ZTG" : "";
    for (bool input = true; input;) {
      // The name must not exceed the width, or this unsigned subtraction wraps; the length test
      // below ensures it. "VOTING.ZTG" is padded with two underscores.
      std::string shown = name + std::string(static_cast<size_t>(width) - name.size(), '_');
      ScreenText(field, prompt, shown, 12);
      PutCursor(field + static_cast<int>(name.size()), Page().view_top + prompt);
      int key = ReadPageKey();
      if (key >= 'a' && key <= 'z') key -= 32;
      if (key == kKeyBackspace) {
        if (!name.empty()) name.pop_back();
      } else if (key == kKeyEsc) {
        // In the vote prompt, Esc on an empty name leads to the abort question; in the alias
        // prompts Esc just clears, and Enter on an empty name leads there.
        if (vote && name.empty()) input = false;
        name.clear();
      } else if (key == kKeyEnter) {
        input = false;
      } else if (key < 256 && NameCharAllowed(static_cast<uint8_t>(key), vote) &&
                 static_cast<int>(name.size()) < width) {
        name.push_back(static_cast<char>(key));
      }
    }
    if (name.empty()) {
      if (AskInPromptRow(prompt, 35, "Abort? [Y/N]", "YN") == 'Y') {
        Unstash(first, 3, kStashBand);
        return false;
      }
      ParkCursor();
      continue;
    }
    file = vote ? name : name + (style == PageStyle::kFrmForm ? ".FRM" : ".APP");
    const vpc::DosResult existing = vpc::DosOpen(file, vpc::OpenMode::kRead);
    if (existing.ok()) {
      // The file was opened only to learn whether it exists, so its handle is released before the
      // question.
      vpc::DosClose(existing.value);
      const int column = 40 - (static_cast<int>(file.size()) + 18) / 2;
      const int answer = AskInPromptRow(prompt, column, "Overwrite " + file + "? [Y/N/Abort]", "ANY");
      if (answer == 'A') {
        Unstash(first, 3, kStashBand);
        return false;
      }
      if (answer == 'N') {
        ParkCursor();
        continue;
      }
    }
    break;
  }
  // WriteFormFile reads the page's cells, so the covered rows must be back first or the prompt
  // would end up in the file.
  Unstash(first, 3, kStashBand);
  if (WriteFormFile(file, rows)) return true;
  // The stash still holds the covered rows, so the error band can be drawn over them and removed
  // the same way.
  DrawBand(prompt);
  ScreenText(35, prompt, "I/O Error !", 12);
  ParkCursor();
  WaitAndDiscardKeys();
  Unstash(first, 3, kStashBand);
  return false;
}

bool WriteFormFile(std::string_view name, int rows) {
  rows = std::clamp(rows, 0, kPageRows);
  // The lines go to a new file beside the target, which takes the target's
  // name only once all of it is on the disk: a failure leaves any earlier
  // file as it was.
  std::string temp;
  // Starting with the "file exists" error lets the loop run. It goes on only while names are
  // taken, so another error or 100 taken names ends in failure.
  vpc::DosResult f{0, vpc::kDosFileExists};
  for (int n = 0; n < 100 && f.error == vpc::kDosFileExists; ++n) {
    // The number is padded to three digits, which fills the eight-character name: 7 gives
    // "~ZTGF007.TMP", 42 gives "~ZTGF042.TMP".
    temp = "~ZTGF" + std::string(n < 10 ? "00" : "0") + Decimal(n) + ".TMP";
    f = vpc::DosCreateNew(temp);
  }
  if (!f.ok()) return false;
  bool ok = true;
  for (int r = 1; r <= rows && ok; ++r) {
    const uint8_t* row = PageCell(1, r);
    int n = 80;
    while (n > 0 && (row[(n - 1) * 2] == 0 || row[(n - 1) * 2] == ' ')) --n;
    // Room for 80 characters plus CR and LF; a blank row becomes just those two bytes.
    std::array<uint8_t, 82> line{};
    for (int x = 0; x < n; ++x) line[static_cast<size_t>(x)] = row[x * 2];
    line[static_cast<size_t>(n)] = '\r';
    line[static_cast<size_t>(n) + 1] = '\n';
    const vpc::DosResult w = vpc::DosWriteBytes(f.value, line.data(), static_cast<uint16_t>(n + 2));
    // DOS reports a full disk as a successful but short write, so the count is compared as well.
    ok = w.ok() && w.value == n + 2;
  }
  // The close stands first in the expression so that the handle is released even after a failed
  // write.
  ok = vpc::DosClose(f.value).ok() && ok;
  if (ok) ok = vpc::DosRename(temp, name).ok();
  if (!ok) vpc::DosDelete(temp);
  return ok;
}

}  // namespace mag
