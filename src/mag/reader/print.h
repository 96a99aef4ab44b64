// Printing an article on the printer of the first parallel port: the
// printer channel opened at start-up, the confirmation dialog and the
// printing of the article's rows as plain lines.
#pragma once
#include <cstdint>

namespace mag {

struct PrintState {
  // The DOS handle of LPT1, or -1 when it could not be opened (every
  // print then fails).
  int channel = -1;
};

// One-time start-up: LPT1 opened for writing and switched to raw mode.
void InitPrinterChannel();
// Asks, prints and reports a failure; the viewer key becomes (0, 0).
void PrintDialog(const uint8_t* text, int32_t rows, int32_t length);
// Every row as 79 characters and a line end; false at the first line the
// printer refused.
bool PrintArticle(const uint8_t* text, int32_t length);

}  // namespace mag
