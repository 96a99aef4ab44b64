// The 80 x 25 colour text page at B800h, the console, display modes, the
// cursor, retrace waits and the display start.
#pragma once
#include <cstdint>
#include <string_view>

namespace mag {

inline constexpr uint16_t kTextSegment = 0xB800;
inline constexpr int kRowBytes = 160;
inline constexpr int kScreenBytes = 4000;

// The text page (200 rows of it are addressable).
uint8_t* TextPage();

struct TextState {
  // The console's attribute: text goes to the page at the cursor in it.
  uint8_t attr = 7;
};

void Write(std::string_view text);
void WriteLn(std::string_view text = {});
// Fills the screen with spaces in the console's attribute; cursor to column
// 1, row 1.
void ClrScr();
void GotoXY(int x, int y);

bool DetectVga();
void SetTextMode();
void SetGraphicsMode();
void ShowCursor();
void HideCursor();
void WaitVerticalRetrace();
void WaitDisplayEnable();
// One horizontal retrace: bit 0 of the input status clears, then sets.
void WaitHorizontalRetraces(int count);

void SetAttr(int x, int y, int n, uint8_t attr);
void SetAttrUntilFF(int x, int y, int n, uint8_t attr);
void SetDisplayStart(uint16_t cell_offset, uint8_t row_scan);

}  // namespace mag
