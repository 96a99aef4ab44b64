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
// 320 x 200 for mode 13h.
void RenderFrame(Frame& frame);

// The 25 visible text rows from the display start: characters as UTF-8
// (code page 437 mapped to Unicode), or cells as two hex bytes each.
std::vector<std::string> VisibleTextRows();
std::vector<std::string> VisibleCellRows();

bool WritePng(const Frame& frame, const std::string& path);

}  // namespace host
