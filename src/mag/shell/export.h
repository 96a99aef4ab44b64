// The plain-text version of the whole issue: every menu screen, then the
// readable contents, one line of text per screen row.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "mag/menu/menu_layout.h"

namespace mag {

struct ExportState {
  // DOS handle of the text file being written, or -1.
  int file = -1;
  // Positions of the menu records from the main menu down to the one being
  // exported: a damaged archive whose sub-menu leads back to a menu above it
  // would otherwise be exported without end.
  std::vector<int32_t> path;
};

// Writes IssueStem + ".TXT" from the main menu down. A failed read ends the
// program with "File read error", a failed create or write with
// "File write error", both with exit code 1.
void ExportText();
// The same from another root menu.
void ExportTextFrom(const MenuRecord& root);

// Header bytes in front of the text of a vote and of a quiz.
inline constexpr int32_t kVoteHeader = 228;
inline constexpr int32_t kQuizHeader = 124;

// The characters of one screen row (piece bytes, at most 160) by the
// export's rules: black on black as 0, blanks on a coloured background and
// block characters in their own background as full blocks.
std::string ScreenRowText(const uint8_t* row, uint32_t piece);
// Trailing 0 and spaces off, inner 0 as spaces.
std::string TrimmedLine(std::string line);

// Screen rows (pieces of 160 bytes) as lines of their characters.
void WriteScreenLines(const uint8_t* bytes, uint32_t count);
// Plain characters, 80 to a line.
void WritePlainLines(const uint8_t* bytes, uint32_t count);

}  // namespace mag
