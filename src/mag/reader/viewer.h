// The article viewer: a 200-row window of the article in the text page,
// scrolled by scan lines through the display start and preset row scan;
// articles longer than the shared buffer come from the article store.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "mag/shell/archive_layout.h"

namespace mag {

// The hint lines written over the first row of an article (and, the first
// one, of a menu screen).
inline constexpr std::string_view kOptionsHint =
    "  Press F1 for Options                                                          ";
inline constexpr std::string_view kSearchHint =
    "  Press F1 for Options                                     Press \"S\" to Search";

// Shows the article until the reader leaves it. text is the shared buffer;
// an article longer than 64,000 bytes is in the article store, with its
// first 64,000 bytes in the shared buffer. index: none (nullptr) or the
// section table that makes the article searchable.
void ViewArticle(uint8_t* text, int32_t length, const SectionTable* index);

// Reads an article of more than 64,000 bytes from the current position of
// the program file into the article store (at most its 160,768 bytes) and
// leaves the first 64,000 bytes in the shared buffer.
void LoadLargeArticle(int32_t length);

// The article store no longer holds the article about to be shown; the
// entry dispatcher calls it before it reads an item.
void ForgetLargeArticle();

// Copies count bytes of the article from byte `from` to destination.
void FetchRows(uint8_t* text, int32_t length, int32_t from, uint8_t* destination, uint16_t count);

// The hint's characters into the first row of text, each in attribute 7.
void WriteHintLine(uint8_t* text, std::string_view hint);

// Slides the window when the view has left it, sets the display start and
// polls input into the viewer key.
void ShowView(uint8_t* text, int32_t length, int32_t rowScan, int32_t cellOffset);

// The first 4,000 bytes of the text page, kept in a block of their own.
using ScreenSave = std::vector<uint8_t>;
ScreenSave SaveScreen();
void RestoreScreen(ScreenSave block);

// The viewer key: the last character key read (upper-cased) and the
// extended key that followed a 0.
struct ViewerKeyRecord {
  uint8_t character = 0;
  uint8_t extended = 0;
};

struct ViewerState {
  ViewerKeyRecord key;
  // The viewer's window and view position, for the search prompt.
  int32_t window_top = 0;
  int32_t cell_offset = 0;
  int32_t row_scan = 0;
  // The hint line of the article being shown.
  std::string_view hint;
  // Set by LoadLargeArticle for the article it loaded; the viewer clears it
  // when it ends. A plain article expanded to more than 64,000 bytes is
  // still in the shared buffer.
  bool loaded_into_store = false;
};

}  // namespace mag
