// Turns the VGA's state into pixels, the same for every front-end.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct Frame {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0x00RRGGBB, row by row
};

// The picture the VGA shows now: 720 x 400 for text mode (9-dot cells),
// 320 x 200 for mode 13h, 320 x 240 for the unchained picture mode,
// 640 x 480 for VESA mode 101h; the mouse driver's pointer drawn in when
// shown. Each fills a 4:3 screen.
void RenderFrame(Frame& frame);

// Whether the VGA shows the text page (else a graphics mode).
bool ShowsText();
// The size of the frame RenderFrame gives now; false for text.
bool ShownSize(int* width, int* height);

// One character cell of the text page as shown: the character, its
// foreground and background as 0x00RRGGBB through the palette and the DAC,
// with blink and the mouse pointer applied.
struct TextCell {
  uint8_t ch = ' ';
  uint32_t fg = 0, bg = 0;
  bool operator==(const TextCell&) const = default;
};
inline constexpr int kTextCols = 80;
inline constexpr int kTextRows = 25;
// 80 x 25 cells from the display start, row by row.
void ShownTextCells(std::vector<TextCell>& cells);
// The cursor's cell on the visible page when the cursor is on and within
// it; false otherwise.
bool ShownCursor(int* col, int* row);

// What turns text-page cells into pixels besides the cells themselves: the
// 16 attribute colours as 0x00RRGGBB through the palette and the DAC,
// whether attribute bit 7 blinks (else it brightens the background), and
// the 256 glyphs as 9 x 16 dots, row by row, with the 9th column as the VGA
// shows it (a copy of the 8th for C0h-DFh when line graphics are on).
struct TextLook {
  uint32_t palette[16] = {};
  bool blink = false;
  uint16_t glyphs[256][16] = {};  // bit 8 the leftmost dot, bit 0 the 9th
};
TextLook ShownTextLook();

// Tells whether what the VGA shows changed since the last call: the mode
// and registers, the DAC, the visible video memory, the font, the blink
// and cursor phases that matter, the mouse pointer. Cheap enough to ask at
// every retrace, so that an unchanged screen costs no rendering.
class ScreenWatch {
 public:
  bool Changed();
  void Invalidate() { last_.clear(); }

 private:
  std::vector<uint8_t> last_;
};

// The 25 visible text rows from the display start: characters as UTF-8
// (code page 437 mapped to Unicode), or cells as two hex bytes each.
std::vector<std::string> VisibleTextRows();
std::vector<std::string> VisibleCellRows();
// The character codes VisibleTextRows is made of, row after row: equal
// codes, equal rows.
std::string VisibleTextCodes();

// Writes the frame as a PNG through the safe writer; false with the reason in
// *error ("<file>: <cause>").
bool WritePng(const Frame& frame, const std::string& path, std::string* error = nullptr);
// The same with an alpha channel taken from bits 24-31 of each pixel.
bool WritePngAlpha(const Frame& frame, const std::string& path, std::string* error = nullptr);

}  // namespace host
