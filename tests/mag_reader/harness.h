// A small machine for the reader's tests: an archive built in the test as
// the program file, the magazine's start-up steps that the menus and the
// viewer need, and timed input delivered at the display's retraces.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "mag/menu/menu_layout.h"

namespace testing_reader {

// Issue constants of the test build.
inline constexpr int32_t kArchiveLength = 1 << 21;
inline constexpr uint8_t kKey = 0x5A;
// Search block 1 lives here; its section table is fixed: "JAN" rows 0-9,
// "FEB" rows 10-29, "MAR" rows 30-39, length 40 rows.
inline constexpr int32_t kSearchBlock1 = 0x100000;
inline constexpr int32_t kSearchBlock2 = 0x110000;
inline constexpr int kSearchBlockRows = 40;

// 80-cell rows of text, each cell (character, attribute).
std::vector<uint8_t> Rows(const std::vector<std::string>& lines, uint8_t attr = 7);
// Rows whose text names their number: "Row 0000 ..." etc.
std::vector<uint8_t> NumberedRows(int count, const std::string& tag = "Row");

struct Archive {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kArchiveLength, 0);
  int32_t next = 16;
  // Places an item (scrambled unless plain) and returns its offset.
  int32_t Add(const std::vector<uint8_t>& item, bool plain = false);
  void Put(int32_t at, const std::vector<uint8_t>& item, bool plain = false);
  int32_t AddMenu(const mag::MenuRecord& r);
};

// The menu record with a screen and a layout of L and R entries on rows
// from 5, left column at 3 (width 30), right at 42 (width 30).
mag::MenuRecord Layout(int left, int right);

struct Input {
  int64_t at_ns;
  std::function<void()> act;
};

class Machine {
 public:
  explicit Machine(const Archive& archive);
  ~Machine();
  // Timed input: each call appends at the time cursor, then moves it on.
  Machine& Wait(double seconds);
  Machine& Key(uint16_t key);           // press and release
  Machine& Type(const std::string& s);  // characters
  Machine& Hold(uint16_t key, double seconds);
  // A click at a text cell; col 0 clicks where the pointer is.
  Machine& Click(int col, int row, int button = 0);
  Machine& MoveMouse(int dx, int dy);
  Machine& Probe(std::function<void()> fn);
  // Runs fn at every retrace, after the timed input due by then.
  Machine& EveryRetrace(std::function<void()> fn);
  // Runs fn (the code under test); returns the exit code when the program
  // ended, or -1 when fn returned.
  int Run(const std::function<void()>& fn, double timeout_seconds = 60);

  std::filesystem::path dir;
  std::vector<std::string> console;
  std::string exit_message;  // as the exit path saw it

 private:
  int64_t cursor_ = 0;
};

// The 25 visible rows as code page 437 strings (trailing blanks kept).
std::vector<std::string> VisibleRows();
// Text of rows [first, first + 25) of an article as the viewer shows them.
std::vector<std::string> ArticleRowsText(const std::vector<uint8_t>& article, int first);
std::string RowText(const uint8_t* row);

// Scan codes.
inline constexpr uint16_t kEsc = 0x01, kEnter = 0x1C, kF1 = 0x3B, kUp = 0xE048, kDown = 0xE050, kPgUp = 0xE049,
                          kPgDn = 0xE051, kHome = 0xE047, kEnd = 0xE04F, kKeyS = 0x1F, kKeyN = 0x31;

}  // namespace testing_reader
