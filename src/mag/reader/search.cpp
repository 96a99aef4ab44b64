/*
 * Searches an article held as character and attribute cells, ignoring the case of a to z, and
 * shows the hits one by one. ViewerSearchPrompt saves the screen, reads the key with ReadLine and
 * passes it to SearchText, which builds a page around each hit and waits for N or Esc. Its result
 * tells the prompt whether the view was replaced and must be rebuilt. The palette is black during
 * these rebuilds, so the half-drawn page is not seen.
 */
#include "mag/reader/search.h"

#include <algorithm>
#include <cstring>

#include "mag/reader/viewer.h"
#include "mag/screen/fade.h"
#include "mag/screen/text.h"
#include "mag/shell/run.h"
#include "vpc/keyboard.h"
#include "vpc/memory.h"

namespace mag {
namespace {

constexpr uint8_t kLine = 196;
constexpr uint8_t kHitAttr = 0x1F;
constexpr int kHitRows = 23;
constexpr std::string_view kHitHelp = ":   N - Next   Esc - Abort";

uint8_t Upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }

uint8_t* PageRow(int row0) { return TextPage() + row0 * kRowBytes; }

void FillRow(int row0, uint8_t ch, uint8_t attr) {
  uint8_t* r = PageRow(row0);
  for (int x = 0; x < 80; ++x) {
    r[x * 2] = ch;
    r[x * 2 + 1] = attr;
  }
}

void PutText(int x, int row0, std::string_view s, uint8_t attr) {
  uint8_t* r = PageRow(row0);
  // The column is 1-based, and text beyond column 80 is cut off so that it cannot run into the
  // next row.
  for (size_t i = 0; i < s.size() && x - 1 + static_cast<int>(i) < 80; ++i) {
    r[(x - 1 + i) * 2] = static_cast<uint8_t>(s[i]);
    r[(x - 1 + i) * 2 + 1] = attr;
  }
}

// The console cursor, from the BIOS data area (0-based).
int CursorCol() { return vpc::PeekB(0x40, 0x50); }
int CursorRow() { return vpc::PeekB(0x40, 0x51); }

// Echo without the console's line output: the character at the cursor in
// Run().text.attr, the cursor one on.
void Echo(uint8_t c) {
  uint8_t* cell = PageRow(CursorRow()) + CursorCol() * 2;
  cell[0] = c;
  cell[1] = Run().text.attr;
  // The BIOS position is 0-based and GotoXY counts from 1, so adding 2 moves one column right and
  // adding 1 keeps the row.
  GotoXY(CursorCol() + 2, CursorRow() + 1);
}

void EraseLast() {
  // The 0-based column used as a 1-based one is the column to the left. The blank moves the cursor
  // on again, hence the second step back.
  GotoXY(CursorCol(), CursorRow() + 1);
  Echo(' ');
  GotoXY(CursorCol(), CursorRow() + 1);
}

uint8_t ReadKeyUpper() { return Upper(vpc::ReadKey()); }

}  // namespace

// Enter returns the line. Esc first empties it, and returns on a line that is already empty, so
// the caller sees an empty string for a cancelled entry.
std::string ReadLine(uint8_t maxLength) {
  std::string line;
  for (;;) {
    const uint8_t c = ReadKeyUpper();
    if (c == 0) {
      vpc::ReadKey();
    } else if (c == 8) {
      if (!line.empty()) {
        line.pop_back();
        EraseLast();
      }
    } else if (c == 27) {
      if (line.empty()) return line;
      while (!line.empty()) {
        line.pop_back();
        EraseLast();
      }
    } else if (c == 13) {
      return line;
    } else if (c >= 32 && line.size() < maxLength) {
      line.push_back(static_cast<char>(c));
      Echo(c);
    }
  }
}

uint8_t SearchText(const std::string& key_in, const uint8_t* text, uint16_t length, const SectionTable& index) {
  uint8_t result = kSearchNothing;
  HideCursor();
  if (key_in.empty()) return result;
  std::string key = key_in;
  for (char& c : key) c = static_cast<char>(Upper(static_cast<uint8_t>(c)));
  const int32_t cells = length / 2;
  const int32_t k = static_cast<int32_t>(key.size());
  int32_t i = 0;
  // Counts in cells, not bytes, and stops where the key no longer fits. Rows follow each other
  // without a gap, so a hit may run over a row end.
  while (i + k <= cells) {
    bool hit = true;
    for (int32_t j = 0; j < k && hit; ++j) hit = Upper(text[(i + j) * 2]) == static_cast<uint8_t>(key[j]);
    if (!hit) {
      ++i;
      continue;
    }
    result = kSearchShown;
    BlackPalette();
    ShowView(const_cast<uint8_t*>(text), length, 0, 0);
    // Puts the hit on the twelfth row: cell 2000 is row 25, so the page starts at row 14. Hits in
    // the first rows leave the page at the top.
    const int32_t top = std::max<int32_t>(0, i / 80 - 11);
    uint8_t* page = TextPage();
    // Near the end fewer than 23 rows remain. With 100 rows and a hit in row 95, 16 rows are
    // copied and the other 7 are zeroed.
    const int32_t have = std::clamp<int32_t>(length - top * kRowBytes, 0, kHitRows * kRowBytes);
    std::memcpy(page, text + top * kRowBytes, static_cast<size_t>(have));
    std::memset(page + have, 0, static_cast<size_t>(kHitRows * kRowBytes - have));
    FillRow(23, kLine, 7);
    std::memset(PageRow(24), 0, kRowBytes);
    for (int32_t j = 0; j < k; ++j) {
      uint8_t* cell = page + (i + j - top * 80) * 2;
      cell[0] = text[(i + j) * 2];
      cell[1] = kHitAttr;
    }
    // The cell number is doubled because the section index is asked by byte offset.
    const std::string label = SectionLabelAt(index, static_cast<uint32_t>(i) * 2);
    PutText(23, 24, label + std::string(kHitHelp), 15);
    WriteBasePalette();
    uint8_t c;
    do {
      c = ReadKeyUpper();
      if (c == 0) vpc::ReadKey();
    } while (c != 'N' && c != 27);
    if (c == 27) return kSearchAborted;
    // Goes on at the start of the next row, so a second match in the same row is not shown
    // separately: a hit at cell 2010 continues at 2080.
    i = (i / 80 + 1) * 80;
  }
  // After the last hit this is still kSearchShown, so the caller knows that the screen was
  // replaced.
  return result;
}

void DrawSearchPrompt(int first) {
  FillRow(first, kLine, 7);
  FillRow(first + 1, ' ', 7);
  PutText(1, first + 1, "Search: ", 15);
  FillRow(first + 2, kLine, 7);
  // The entry starts after the eight characters of the prompt, and first + 2 is the 1-based number
  // of the middle row.
  GotoXY(9, first + 2);
}

void ViewerSearchPrompt(uint8_t* text, int32_t length, const SectionTable& index) {
  ScreenSave screen = SaveScreen();
  // Gives a 0-based text page row, 11 below the row the cell offset points to within the window.
  // An offset of 800 with window_top 4 gives 17.
  const int first = (Run().viewer.cell_offset - Run().viewer.window_top * 80) / 80 + 11;
  uint8_t covered[3 * kRowBytes];
  std::memcpy(covered, PageRow(first), sizeof covered);
  DrawSearchPrompt(first);
  ShowCursor();
  // Echo takes its colour from here, so it must be set before ReadLine.
  Run().text.attr = 7;
  // 71 characters from column 9 end at column 79 and leave the cursor on column 80, still in the
  // prompt row.
  const std::string key = ReadLine(71);
  HideCursor();
  uint8_t result = kSearchNothing;
  if (!key.empty()) result = SearchText(key, text, static_cast<uint16_t>(length), index);
  // Without a hit the view was not touched, so the rebuild and the palette change are skipped.
  if (result != kSearchNothing) {
    BlackPalette();
    ShowView(text, length, Run().viewer.row_scan, Run().viewer.cell_offset);
  }
  RestoreScreen(std::move(screen));
  // Comes after the rebuild and the restore, so the three prompt rows get their earlier contents
  // last.
  std::memcpy(PageRow(first), covered, sizeof covered);
  if (result != kSearchNothing) WriteBasePalette();
}

}  // namespace mag
