/*
 * Draws an entry box, collects typed text echoed as stars, and either compares it with a stored
 * string or uses it to unmask an article in the shared buffer. EntryBox serves both; its gate flag
 * adds the hint and the upper-casing. The typing position lives in the BIOS cursor cells, which
 * the echo and erase steps read back, so nothing else may move the cursor during entry.
 */
#include "mag/menu/password.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "mag/menu/keyed_layout.h"
#include "mag/reader/viewer.h"
#include "mag/screen/fade.h"
#include "mag/screen/text.h"
#include "mag/shell/archive.h"
#include "mag/shell/issue.h"
#include "mag/shell/run.h"
#include "vpc/clock.h"
#include "vpc/keyboard.h"
#include "vpc/memory.h"

namespace mag {
namespace {

constexpr uint8_t kBorderAttr = 8;
constexpr uint8_t kTextAttr = 7;

// Takes 1-based coordinates, clips at column 80 and leaves the cursor where it is.
void Put(int x, int y, std::string_view s, uint8_t attr) {
  uint8_t* row = TextPage() + (y - 1) * kRowBytes;
  for (size_t k = 0; k < s.size() && x - 1 + int(k) < 80; ++k) {
    row[(x - 1 + k) * 2] = uint8_t(s[k]);
    row[(x - 1 + k) * 2 + 1] = attr;
  }
}

void DrawBox(bool hint) {
  Run().text.attr = kTextAttr;
  ClrScr();
  ShowCursor();
  Put(34, 11, "Enter Password", kTextAttr);
  const std::string line(26, char(0xC4));
  Put(27, 12, "\xDA" + line + "\xBF", kBorderAttr);
  Put(27, 13, "\xB3", kBorderAttr);
  // The inside spans columns 28 to 53; 24 characters typed from column 29 end at 52, leaving a
  // blank on either side.
  Put(28, 13, std::string(26, ' '), kTextAttr);
  Put(54, 13, "\xB3", kBorderAttr);
  Put(27, 14, "\xC0" + line + "\xD9", kBorderAttr);
  if (hint) Put(19, 15, "( Hint : Get 1000 points in Mario Brothers )", kTextAttr);
}

// The console cursor, from the BIOS data area (0-based).
int CursorCol() { return vpc::PeekB(0x40, 0x50); }
int CursorRow() { return vpc::PeekB(0x40, 0x51); }

// Backspace, space, backspace.
void EraseLast() {
  // CursorCol is 0-based and GotoXY 1-based, so passing it unchanged moves one column left. The
  // next line reads the moved cursor.
  GotoXY(CursorCol(), CursorRow() + 1);
  Put(CursorCol() + 1, CursorRow() + 1, " ", Run().text.attr);
}

void EchoStar() {
  Put(CursorCol() + 1, CursorRow() + 1, "*", Run().text.attr);
  GotoXY(CursorCol() + 2, CursorRow() + 1);
}

std::string EntryBox(bool gate) {
  DrawBox(gate);
  RebuildTextPalette();
  uint8_t last = 0;
  std::string text;
  GotoXY(29, 13);
  Run().fade.step = 2;
  for (;;) {
    // The level is applied when it has changed, so the fade-in runs while keys are being read.
    if (Run().fade.level != last) {
      last = Run().fade.level;
      ApplyFade(last);
    }
    if (!vpc::KeyPressed()) {
      vpc::Hlt();
      continue;
    }
    uint8_t c = vpc::ReadKey();
    // The key of an article keeps its case; for the gate, a stored password has to be upper case
    // to match.
    if (gate && c >= 'a' && c <= 'z') c = uint8_t(c - 32);
    if (c == 0) {
      // An extended key arrives as 0 and then a scan code, which would otherwise be taken for a
      // typed character.
      vpc::ReadKey();
    } else if (c == 8) {
      if (!text.empty()) {
        EraseLast();
        text.pop_back();
      }
    } else if (c == 27) {
      // Esc on an empty box closes it; with text present it clears the text first, so leaving
      // takes a second Esc.
      if (text.empty()) break;
      while (!text.empty()) {
        EraseLast();
        text.pop_back();
      }
    } else if (c == 13) {
      break;
    } else if (c >= 32 && int(text.size()) < kMaxTypedPassword) {
      text.push_back(char(c));
      EchoStar();
    }
  }
  while (vpc::KeyPressed()) vpc::ReadKey();
  Run().fade.step = -2;
  while (Run().fade.step != 0) ApplyFade(Run().fade.level);
  HideCursor();
  return text;
}

}  // namespace

bool PasswordGate(int32_t offset, uint8_t length) {
  std::string stored = ReadArchiveString(offset, length);
  // A longer password could never be typed; only its first 24 count.
  if (stored.size() > size_t(kMaxTypedPassword)) stored.resize(kMaxTypedPassword);
  return EntryBox(true) == stored;
}

std::string AskKey() { return EntryBox(false); }

void OpenKeyedArticle(const MenuRecord& record, int i) {
  const std::string key = AskKey();
  if (key.empty()) return;
  // A negative length becomes 0 and a large one is capped, which bounds both the unmasking and the
  // viewer.
  const int32_t length = std::clamp<int32_t>(record.Length[i], 0, kLargestRead);
  // Unmasks in place. Nothing here tells a wrong key from a right one; the text is shown as it
  // comes out.
  ApplyKeyStream(std::span<uint8_t>(SharedBuffer(), size_t(length)), key, KeyStreamStart);
  ViewArticle(SharedBuffer(), length, nullptr);
}

}  // namespace mag
