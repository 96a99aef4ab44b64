#include "mag/reader/viewer.h"

#include <algorithm>
#include <cstring>

#include "mag/reader/article_store.h"
#include "mag/reader/search.h"
#include "mag/screen/fade.h"
#include "mag/screen/input.h"
#include "mag/screen/text.h"
#include "mag/shell/archive.h"
#include "mag/shell/run.h"
#include "mag/sound/xms.h"
#include "vpc/clock.h"
#include "vpc/keyboard.h"
#include "vpc/memory.h"

namespace mag {

static_assert(kOptionsHint.size() == 80);
static_assert(kSearchHint.size() == 78);

namespace {

constexpr int32_t kHalfRows = 100;
constexpr uint16_t kHalfBytes = kHalfRows * kRowBytes;  // 16,000
constexpr int32_t kScreenRows = 25;
constexpr uint16_t kFirstCopy = 20000;                  // 125 rows at the start
constexpr uint8_t kEnter = 13, kEsc = 27, kF1 = 0x3B;
// BIOS data area: the last row the console writes before it scrolls.
constexpr uint16_t kBiosLastRow = 0x84;
constexpr uint8_t kWindowLastRow = 199;

bool InStore(int32_t length) { return Run().viewer.loaded_into_store && length > kLargestRead; }

void DiscardKeys() {
  while (vpc::KeyPressed()) vpc::ReadKey();
}

void FadeOutDiscardingKeys() {
  Run().fade.step = -2;
  while (Run().fade.level != 2) {
    ApplyFade(Run().fade.level);
    DiscardKeys();
  }
}

void FadeInFully() {
  Run().fade.step = 2;
  while (Run().fade.level < 64) ApplyFade(Run().fade.level);
}

void StepUp() {
  if (Run().viewer.row_scan > 0) {
    --Run().viewer.row_scan;
  } else if (Run().viewer.cell_offset > 0) {
    Run().viewer.cell_offset -= 80;
    Run().viewer.row_scan = 15;
  }
}

void StepDown() {
  if (Run().viewer.row_scan < 15) {
    ++Run().viewer.row_scan;
  } else {
    Run().viewer.cell_offset += 80;
    Run().viewer.row_scan = 0;
  }
}

bool AtTop() { return Run().viewer.cell_offset == 0 && Run().viewer.row_scan == 0; }
bool CanStepDown(int32_t rows) { return Run().viewer.cell_offset / 80 < rows - kScreenRows; }
int32_t StepsAbove() { return Run().viewer.cell_offset / 5 + Run().viewer.row_scan; }

}  // namespace

void WriteHintLine(uint8_t* text, std::string_view hint) {
  for (size_t i = 0; i < hint.size() && i < 80; ++i) {
    text[i * 2] = static_cast<uint8_t>(hint[i]);
    text[i * 2 + 1] = 7;
  }
}

void LoadLargeArticle(int32_t length) {
  // The store holds 160,768 bytes; anything beyond is not kept.
  int32_t remaining = std::min<int32_t>(length, kArticleStoreSize);
  uint32_t store_offset = 0;
  while (remaining > 0) {
    uint16_t piece = static_cast<uint16_t>(std::min<int32_t>(remaining, kLargestRead));
    ReadProgramFile(SharedBufferLinear(), piece);
    Descramble(SharedBuffer(), piece);
    remaining -= piece;
    if (piece & 1) ++piece;  // moves are made in even lengths
    XmsMoveRecord move;
    move.length = piece;
    move.destHandle = Run().article_store.handle;
    move.destOffset = store_offset;
    move.sourceOffset = ConventionalOffset(Run().archive.shared_buffer_segment, 0);
    XmsMove(move);
    store_offset += piece;
  }
  XmsMoveRecord back;
  back.length = kLargestRead;
  back.sourceHandle = Run().article_store.handle;
  back.destOffset = ConventionalOffset(Run().archive.shared_buffer_segment, 0);
  XmsMove(back);
  Run().viewer.loaded_into_store = true;
}

void ForgetLargeArticle() { Run().viewer.loaded_into_store = false; }

void FetchRows(uint8_t* text, int32_t length, int32_t from, uint8_t* destination, uint16_t count) {
  if (!InStore(length)) {
    // Rows past the end of the article are never shown: they are blank here,
    // and nothing past the shared buffer is read.
    const int32_t have = std::clamp<int32_t>(std::min<int32_t>(length, kSharedBufferSize) - from, 0, count);
    if (have > 0) std::memmove(destination, text + from, static_cast<size_t>(have));
    std::memset(destination + have, 0, static_cast<size_t>(count - have));
    return;
  }
  const int32_t room = static_cast<int32_t>(kArticleStoreSize) - from;
  const uint16_t n = static_cast<uint16_t>(std::clamp<int32_t>(room, 0, count));
  if (n > 0) {
    XmsMoveRecord move;
    move.length = (n + 1u) & ~1u;
    move.sourceHandle = Run().article_store.handle;
    move.sourceOffset = static_cast<uint32_t>(from);
    move.destOffset = ConventionalOffset(Run().archive.shared_buffer_segment, 0);
    XmsMove(move);
    if (from == 0) WriteHintLine(SharedBuffer(), Run().viewer.hint);
    std::memmove(destination, SharedBuffer(), n);
  }
  std::memset(destination + n, 0, static_cast<size_t>(count - n));
}

void ShowView(uint8_t* text, int32_t length, int32_t rowScan, int32_t cellOffset) {
  uint8_t* page = TextPage();
  const auto start = [&] {
    SetDisplayStart(static_cast<uint16_t>(cellOffset - Run().viewer.window_top * 80), static_cast<uint8_t>(rowScan));
  };
  // Above the window: the second half takes the rows the first half held,
  // the display moves onto it, then the first half is refilled.
  while (cellOffset / 80 < Run().viewer.window_top) {
    FetchRows(text, length, Run().viewer.window_top * kRowBytes, page + kHalfBytes, kHalfBytes);
    Run().viewer.window_top -= kHalfRows;
    start();
    WaitVerticalRetrace();
    FetchRows(text, length, Run().viewer.window_top * kRowBytes, page, kHalfBytes);
  }
  // Below the first half: the first half takes the next rows, then the
  // second half is refilled.
  while (cellOffset / 80 >= Run().viewer.window_top + kHalfRows) {
    Run().viewer.window_top += kHalfRows;
    FetchRows(text, length, Run().viewer.window_top * kRowBytes, page, kHalfBytes);
    start();
    WaitVerticalRetrace();
    FetchRows(text, length, (Run().viewer.window_top + kHalfRows) * kRowBytes, page + kHalfBytes, kHalfBytes);
  }
  start();

  if (vpc::KeyPressed()) {
    uint8_t c = vpc::ReadKey();
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
    Run().viewer.key.character = c;
    Run().viewer.key.extended = c == 0 ? vpc::ReadKey() : 0;
    DiscardKeys();
  } else {
    if (Run().input.MouseState.leftDown) {
      Run().viewer.key = {kEnter, 0};
      Run().input.MouseState.leftDown = false;
    }
    if (Run().input.MouseState.rightDown) {
      Run().viewer.key = {0, kF1};
      Run().input.MouseState.rightDown = false;
    }
  }
}

ScreenSave SaveScreen() {
  const uint8_t* page = TextPage();
  return ScreenSave(page, page + kScreenBytes);
}

void RestoreScreen(ScreenSave block) { std::memcpy(TextPage(), block.data(), kScreenBytes); }

void ViewArticle(uint8_t* text, int32_t length, const SectionTable* index) {
  // The console may write anywhere in the 200 rows of the window.
  const uint8_t saved_last_row = vpc::PeekB(0x40, kBiosLastRow);
  vpc::PokeB(0x40, kBiosLastRow, kWindowLastRow);

  length = std::max<int32_t>(length, 0);
  Run().viewer.window_top = 0;
  const int32_t rows = length / kRowBytes;
  Run().viewer.hint = index ? kSearchHint : kOptionsHint;
  WriteHintLine(text, Run().viewer.hint);

  uint8_t* page = TextPage();
  std::memmove(page, text, kFirstCopy);
  if (rows < kScreenRows) std::memset(page + rows * kRowBytes, 0, static_cast<size_t>(kScreenBytes - rows * kRowBytes));

  Run().viewer.cell_offset = 0;
  Run().viewer.row_scan = 0;
  Run().fade.level = 2;
  FadeInFully();
  Run().viewer.key = {};
  ClearMouseEvents();

  const auto show = [&] { ShowView(text, length, Run().viewer.row_scan, Run().viewer.cell_offset); };
  for (;;) {
    show();
    if (Run().input.held_keys[kHeldHome]) {
      for (int32_t n = StepsAbove(); n > 0; --n) {
        StepUp();
        show();
      }
    }
    if (Run().input.held_keys[kHeldUp]) {
      if (!AtTop()) StepUp();
      WaitHorizontalRetraces(64);
    }
    if (Run().input.held_keys[kHeldPgUp]) {
      for (int32_t n = std::min<int32_t>(StepsAbove(), 400); n > 0; --n) {
        StepUp();
        show();
        WaitHorizontalRetraces(16);
      }
    }
    if (Run().input.held_keys[kHeldEnd]) {
      for (int32_t n = ((rows - kScreenRows) * 80 - Run().viewer.cell_offset) / 5 - Run().viewer.row_scan; n > 0; --n) {
        if (!CanStepDown(rows)) continue;
        StepDown();
        show();
      }
    }
    if (Run().input.held_keys[kHeldDown]) {
      if (CanStepDown(rows)) StepDown();
      WaitHorizontalRetraces(64);
    }
    if (Run().input.held_keys[kHeldPgDn]) {
      const int32_t below = ((rows - kScreenRows) * 80 - Run().viewer.cell_offset) / 5 - Run().viewer.row_scan;
      for (int32_t n = std::min<int32_t>(below, 400); n > 0; --n) {
        if (!CanStepDown(rows)) continue;
        StepDown();
        show();
        WaitHorizontalRetraces(16);
      }
    }
    if (Run().input.MouseState.motionY < 0) {
      Run().input.MouseState.motionY = Run().input.MouseState.motionY < -16 ? int16_t{-16} : static_cast<int16_t>(Run().input.MouseState.motionY + 1);
      if (!AtTop()) StepUp();
      WaitHorizontalRetraces(16);
    } else if (Run().input.MouseState.motionY > 0) {
      Run().input.MouseState.motionY = Run().input.MouseState.motionY > 16 ? int16_t{16} : static_cast<int16_t>(Run().input.MouseState.motionY - 1);
      if (CanStepDown(rows)) StepDown();
      WaitHorizontalRetraces(16);
    }
    if (Run().viewer.key.character == 'S' && index) {
      ViewerSearchPrompt(text, length, *index);
      Run().viewer.key = {};
    }
    if (Run().viewer.key.character == 0 && Run().viewer.key.extended == kF1) {
      ScreenSave screen = SaveScreen();
      FadeOutDiscardingKeys();
      SetDisplayStart(0, 0);
      CentrePointer();
      // OptionsScreen with this article as its context opens here once the
      // options screen exists.
      show();
      RestoreScreen(std::move(screen));
      FadeInFully();
      Run().viewer.key = {};
    }
    if (Run().viewer.key.character == kEnter || Run().viewer.key.character == kEsc) {
      FadeOutDiscardingKeys();
      Run().viewer.window_top = 0;
      Run().viewer.cell_offset = 0;
      Run().viewer.row_scan = 0;
      show();
      CentrePointer();
      vpc::PokeB(0x40, kBiosLastRow, saved_last_row);
      Run().viewer.loaded_into_store = false;
      return;
    }
    // Nothing to do until an interrupt brings a key, a held key or the
    // mouse: wait for it instead of polling the display.
    const bool scrolling = Run().input.held_keys[kHeldHome] || Run().input.held_keys[kHeldUp] || Run().input.held_keys[kHeldPgUp] || Run().input.held_keys[kHeldEnd] ||
                           Run().input.held_keys[kHeldDown] || Run().input.held_keys[kHeldPgDn] || Run().input.MouseState.motionY != 0;
    if (!scrolling && !Run().input.MouseState.leftDown && !Run().input.MouseState.rightDown && !vpc::KeyPressed()) vpc::Hlt();
  }
}

}  // namespace mag
