/*
 * Prints an article as plain text lines on a DOS handle for LPT1 that is opened once at start-up.
 * PrintDialog asks for confirmation and calls PrintArticle, which takes the rows from memory or,
 * for long articles, fetches them in blocks from the extended-memory store. The first failed write
 * ends the printing and is reported in a box that waits for a key.
 */
#include "mag/reader/print.h"

#include <algorithm>
#include <string_view>

#include "mag/reader/article_store.h"
#include "mag/reader/viewer.h"
#include "mag/screen/text.h"
#include "mag/shell/archive.h"
#include "mag/shell/exitpath.h"
#include "mag/shell/run.h"
#include "mag/sound/xms.h"
#include "vpc/clock.h"
#include "vpc/dos.h"
#include "vpc/keyboard.h"
#include "vpc/memory.h"
#include "vpc/printer.h"

namespace mag {
namespace {

PrintState& Print() { return Run().print; }

// The 80th cell of a row is not printed.
constexpr int kLineChars = 79;
constexpr int kBatchRows = 100;
constexpr uint16_t kBlockBytes = kBatchRows * kRowBytes;  // 16,000
constexpr uint8_t kRawMode = 0x20;

// Column and row are 1-based.
void PutCell(int col, int row, uint8_t ch, uint8_t attr) {
  uint8_t* cell = TextPage() + (row - 1) * kRowBytes + (col - 1) * 2;
  cell[0] = ch;
  cell[1] = attr;
}

// A box of the given width at (col, 12..14) with text in attribute 12 on
// its middle row, its single-line border in attribute 7.
void MessageBox(int col, std::string_view text) {
  const int width = static_cast<int>(text.size()) + 2;
  PutCell(col, 12, 218, 7);
  PutCell(col, 13, 179, 7);
  PutCell(col, 14, 192, 7);
  for (int i = 1; i < width - 1; ++i) {
    PutCell(col + i, 12, 196, 7);
    PutCell(col + i, 13, static_cast<uint8_t>(text[i - 1]), 12);
    PutCell(col + i, 14, 196, 7);
  }
  PutCell(col + width - 1, 12, 191, 7);
  PutCell(col + width - 1, 13, 179, 7);
  PutCell(col + width - 1, 14, 217, 7);
}

void DiscardKeys() {
  while (vpc::KeyPressed()) vpc::ReadKey();
}

}  // namespace

void InitPrinterChannel() {
  const vpc::DosResult lpt = vpc::DosOpen("LPT1", vpc::OpenMode::kWrite);
  if (!lpt.ok()) return;
  Print().channel = lpt.value;
  const vpc::DosResult info = vpc::DosIoctlGetInfo(lpt.value);
  // Raw mode makes DOS pass the bytes on without acting on control characters. The mask clears the
  // high byte, which DOS requires to be zero in this call.
  if (info.ok()) vpc::DosIoctlSetInfo(lpt.value, static_cast<uint16_t>((info.value & 0xFF) | kRawMode));
}

bool PrintArticle(const uint8_t* text, int32_t length) {
  // A last row that is not complete is dropped by the division.
  const int32_t rows = length / kRowBytes;
  // An article above this size is read from the store, and the text pointer is not used for its
  // contents.
  const bool from_store = length > kLargestRead;
  uint16_t block = 0;
  if (from_store) {
    // DOS allocates in 16-byte paragraphs, so the size is rounded up; 16,000 bytes make 1,000.
    block = vpc::DosAlloc((kBlockBytes + 15) / 16);
    if (block == 0) Halt(1);  // a failed heap allocation ends the program
  }
  bool ok = true;
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* row = text + r * kRowBytes;
    if (from_store) {
      // Runs at rows 0, 100, 200 and so on. With 250 rows the third move starts at offset 32,000
      // and takes the remaining 50 rows, 8,000 bytes.
      if (r % kBatchRows == 0) {
        XmsMoveRecord move;
        move.length = static_cast<uint32_t>(std::min<int32_t>(rows - r, kBatchRows) * kRowBytes);
        move.sourceHandle = Run().article_store.handle;
        move.sourceOffset = static_cast<uint32_t>(r / kBatchRows) * kBlockBytes;
        move.destOffset = ConventionalOffset(block, 0);
        XmsMove(move);
      }
      row = vpc::MemAt(block, static_cast<uint16_t>((r % kBatchRows) * kRowBytes));
    }
    uint8_t line[kLineChars + 2];
    for (int k = 0; k < kLineChars; ++k) {
      const uint8_t c = row[2 * k];
      // Codes below 32 would act as printer controls, so they become blanks.
      line[k] = c < 32 ? ' ' : c;
    }
    line[kLineChars] = '\r';
    line[kLineChars + 1] = '\n';
    const vpc::DosResult put = vpc::DosWriteBytes(Print().channel, line, sizeof line);
    // DOS can report success for a partial write, so the count is compared too.
    if (!put.ok() || put.value != static_cast<int32_t>(sizeof line)) {
      ok = false;
      break;
    }
  }
  // Reached after a failed write as well, so the block is freed either way.
  if (block) vpc::DosFree(block);
  return ok;
}

void PrintDialog(const uint8_t* text, int32_t /*rows*/, int32_t length) {
  ScreenSave saved = SaveScreen();
  MessageBox(24, "  Print - Are you sure? (Y/N)  ");
  uint8_t answer = 0;
  while (answer != 'Y' && answer != 'N') {
    uint8_t c = vpc::ReadKey();
    // An extended key arrives as 0 followed by a scan code. The second byte is dropped so that it
    // cannot pass for an answer.
    if (c == 0) {
      vpc::ReadKey();
      continue;
    }
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
    answer = c;
  }
  // Removes the question first, as the narrower printing box would not cover it.
  RestoreScreen(std::move(saved));
  if (answer == 'Y') {
    MessageBox(32, "  Printing...  ");
    if (!PrintArticle(text, length)) {
      // This box spans columns 31 to 49 and so hides the printing box at 32 to 48.
      MessageBox(31, "  Print error !  ");
      while (!vpc::KeyPressed()) vpc::Hlt();
      // Removes the key that ended the wait, so the viewer does not act on it.
      DiscardKeys();
    }
  }
  Run().viewer.key = {0, 0};
}

}  // namespace mag
