/*
 * Shows an article through a 200-row window of the text page and scrolls by scan lines, moving the
 * display start rather than the text. ViewArticle copies the first rows, fades in and loops:
 * ShowView slides the window and polls input, then held keys, mouse motion and the viewer key move
 * the view or open another screen. FetchRows supplies rows from the shared buffer or, for an
 * article that LoadLargeArticle has loaded beforehand, from the article store. All of them share
 * the position in Run().viewer.
 */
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
#include "mag/sound/options.h"
#include "mag/sound/xms.h"
#include "vpc/clock.h"
#include "vpc/keyboard.h"
#include "vpc/memory.h"

namespace mag {

// WriteHintLine writes one cell per character, so 80 covers the whole first row and 78 leaves its
// last two cells as they were.
static_assert(kOptionsHint.size() == 80);
static_assert(kSearchHint.size() == 78);

namespace {

constexpr int32_t kHalfRows = 100;
constexpr uint16_t kHalfBytes = kHalfRows * kRowBytes;  // 16,000
constexpr int32_t kScreenRows = 25;
// A view starting within row 99 reaches into row 124, so 125 rows suffice until ShowView slides
// the window at row 100.
constexpr uint16_t kFirstCopy = 20000;                  // 125 rows at the start
constexpr uint8_t kEnter = 13, kEsc = 27, kF1 = 0x3B;
// BIOS data area: the last row the console writes before it scrolls.
constexpr uint16_t kBiosLastRow = 0x84;
constexpr uint8_t kWindowLastRow = 199;

ViewerState& Viewer() { return Run().viewer; }

bool InStore(int32_t length) { return Viewer().loaded_into_store && length > kLargestRead; }

void DiscardKeys() {
  while (vpc::KeyPressed()) vpc::ReadKey();
}

// The tick handler lowers the level while this loop writes the palette; from 64 in steps of 2 that
// takes 31 ticks. Keys typed meanwhile are dropped, so they cannot act on the next screen.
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
  if (Viewer().row_scan > 0) {
    --Viewer().row_scan;
  } else if (Viewer().cell_offset > 0) {
    Viewer().cell_offset -= 80;
    Viewer().row_scan = 15;
  }
}

void StepDown() {
  if (Viewer().row_scan < 15) {
    ++Viewer().row_scan;
  } else {
    Viewer().cell_offset += 80;
    Viewer().row_scan = 0;
  }
}

bool AtTop() { return Viewer().cell_offset == 0 && Viewer().row_scan == 0; }
// With fewer than 25 rows the right side is negative, so a short article does not scroll.
bool CanStepDown(int32_t rows) { return Viewer().cell_offset / 80 < rows - kScreenRows; }
int32_t StepsAbove() { return Viewer().cell_offset / 5 + Viewer().row_scan; }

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
  // A full store is filled in pieces of 64,000, 64,000 and 32,768 bytes. Just the last piece can
  // be odd, so rounding it up displaces no later one.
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
  // The loop leaves the last piece in the shared buffer, but ViewArticle copies its first rows
  // from there, so the article's start is moved back.
  XmsMoveRecord back;
  back.length = kLargestRead;
  back.sourceHandle = Run().article_store.handle;
  back.destOffset = ConventionalOffset(Run().archive.shared_buffer_segment, 0);
  XmsMove(back);
  Viewer().loaded_into_store = true;
}

void ForgetLargeArticle() { Viewer().loaded_into_store = false; }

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
    // The move goes through the shared buffer and overwrites its start, so text no longer holds
    // the article's beginning afterwards.
    XmsMoveRecord move;
    move.length = (n + 1u) & ~1u;
    move.sourceHandle = Run().article_store.handle;
    move.sourceOffset = static_cast<uint32_t>(from);
    move.destOffset = ConventionalOffset(Run().archive.shared_buffer_segment, 0);
    XmsMove(move);
    // The store was filled before the hint was written, so row 0 needs it again.
    if (from == 0) WriteHintLine(SharedBuffer(), Viewer().hint);
    std::memmove(destination, SharedBuffer(), n);
  }
  std::memset(destination + n, 0, static_cast<size_t>(count - n));
}

void ShowView(uint8_t* text, int32_t length, int32_t rowScan, int32_t cellOffset) {
  uint8_t* page = TextPage();
  const auto start = [&] {
    SetDisplayStart(static_cast<uint16_t>(cellOffset - Viewer().window_top * 80), static_cast<uint8_t>(rowScan));
  };
  // Above the window: the second half takes the rows the first half held,
  // the display moves onto it, then the first half is refilled.
  while (cellOffset / 80 < Viewer().window_top) {
    // With window_top 100 and the view at row 99, rows 100 to 199 go to the second half,
    // window_top becomes 0 and the display starts at cell 7,920.
    FetchRows(text, length, Viewer().window_top * kRowBytes, page + kHalfBytes, kHalfBytes);
    Viewer().window_top -= kHalfRows;
    start();
    // The display takes up a new start address at the vertical retrace; refilling the first half
    // sooner would change rows still on screen.
    WaitVerticalRetrace();
    FetchRows(text, length, Viewer().window_top * kRowBytes, page, kHalfBytes);
  }
  // Below the first half: the first half takes the next rows, then the
  // second half is refilled.
  while (cellOffset / 80 >= Viewer().window_top + kHalfRows) {
    // With window_top 0 and the view at row 100, rows 100 to 199 fill the first half, the display
    // starts at cell 0, and rows 200 to 299 follow.
    Viewer().window_top += kHalfRows;
    FetchRows(text, length, Viewer().window_top * kRowBytes, page, kHalfBytes);
    start();
    WaitVerticalRetrace();
    FetchRows(text, length, (Viewer().window_top + kHalfRows) * kRowBytes, page + kHalfBytes, kHalfBytes);
  }
  start();

  // Without input the key keeps its old value, so one pressed during a long Home or End scroll
  // still reaches the tests in ViewArticle. A handled key has to be cleared there or it would act
  // again.
  if (vpc::KeyPressed()) {
    uint8_t c = vpc::ReadKey();
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
    Viewer().key.character = c;
    Viewer().key.extended = c == 0 ? vpc::ReadKey() : 0;
    DiscardKeys();
  } else {
    if (Run().input.MouseState.leftDown) {
      Viewer().key = {kEnter, 0};
      Run().input.MouseState.leftDown = false;
    }
    if (Run().input.MouseState.rightDown) {
      Viewer().key = {0, kF1};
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
  // Held keys and mouse motion, as the keyboard and mouse handlers keep them.
  const uint8_t* const held = Run().input.held_keys;
  MouseStateRecord& mouse = Run().input.MouseState;
  // The console may write anywhere in the 200 rows of the window.
  const uint8_t saved_last_row = vpc::PeekB(0x40, kBiosLastRow);
  vpc::PokeB(0x40, kBiosLastRow, kWindowLastRow);

  length = std::max<int32_t>(length, 0);
  Viewer().window_top = 0;
  const int32_t rows = length / kRowBytes;
  Viewer().hint = index ? kSearchHint : kOptionsHint;
  WriteHintLine(text, Viewer().hint);

  uint8_t* page = TextPage();
  std::memmove(page, text, kFirstCopy);
  // A 10-row article is blanked from byte 1,600 for 2,400 bytes, to the end of the first screen.
  if (rows < kScreenRows) std::memset(page + rows * kRowBytes, 0, static_cast<size_t>(kScreenBytes - rows * kRowBytes));

  Viewer().cell_offset = 0;
  Viewer().row_scan = 0;
  Run().fade.level = 2;
  FadeInFully();
  Viewer().key = {};
  ClearMouseEvents();

  const auto show = [&] { ShowView(text, length, Viewer().row_scan, Viewer().cell_offset); };
  for (;;) {
    show();
    if (held[kHeldHome]) {
      for (int32_t n = StepsAbove(); n > 0; --n) {
        StepUp();
        show();
      }
    }
    if (held[kHeldUp]) {
      if (!AtTop()) StepUp();
      WaitHorizontalRetraces(64);
    }
    if (held[kHeldPgUp]) {
      // 400 steps are 25 rows of 16 scan lines, one full screen.
      for (int32_t n = std::min<int32_t>(StepsAbove(), 400); n > 0; --n) {
        StepUp();
        show();
        WaitHorizontalRetraces(16);
      }
    }
    if (held[kHeldEnd]) {
      // The distance is taken once, in scan lines: 100 rows seen from the top give 75 * 80 / 5 =
      // 1,200 steps.
      for (int32_t n = ((rows - kScreenRows) * 80 - Viewer().cell_offset) / 5 - Viewer().row_scan; n > 0; --n) {
        if (!CanStepDown(rows)) continue;
        StepDown();
        show();
      }
    }
    if (held[kHeldDown]) {
      if (CanStepDown(rows)) StepDown();
      WaitHorizontalRetraces(64);
    }
    if (held[kHeldPgDn]) {
      const int32_t below = ((rows - kScreenRows) * 80 - Viewer().cell_offset) / 5 - Viewer().row_scan;
      for (int32_t n = std::min<int32_t>(below, 400); n > 0; --n) {
        if (!CanStepDown(rows)) continue;
        StepDown();
        show();
        WaitHorizontalRetraces(16);
      }
    }
    // Motion is capped at 16 and then wears off by one a pass, which makes a short glide: -40
    // becomes -16, then needs 16 more passes to reach 0.
    if (mouse.motionY < 0) {
      mouse.motionY = mouse.motionY < -16 ? int16_t{-16} : static_cast<int16_t>(mouse.motionY + 1);
      if (!AtTop()) StepUp();
      WaitHorizontalRetraces(16);
    } else if (mouse.motionY > 0) {
      mouse.motionY = mouse.motionY > 16 ? int16_t{16} : static_cast<int16_t>(mouse.motionY - 1);
      if (CanStepDown(rows)) StepDown();
      WaitHorizontalRetraces(16);
    }
    if (Viewer().key.character == 'S' && index) {
      ViewerSearchPrompt(text, length, *index);
      Viewer().key = {};
    }
    if (Viewer().key.character == 0 && Viewer().key.extended == kF1) {
      // The first screen of the page is part of the article window, so it is saved here and put
      // back before the fade-in.
      ScreenSave screen = SaveScreen();
      FadeOutDiscardingKeys();
      SetDisplayStart(0, 0);
      CentrePointer();
      const ArticleContext article{text, length / kRowBytes, length};
      OptionsScreen(&article);
      show();
      RestoreScreen(std::move(screen));
      FadeInFully();
      Viewer().key = {};
    }
    if (Viewer().key.character == kEnter || Viewer().key.character == kEsc) {
      FadeOutDiscardingKeys();
      // Resetting window_top along with the view keeps ShowView from sliding; it just sets the
      // display start to 0.
      Viewer().window_top = 0;
      Viewer().cell_offset = 0;
      Viewer().row_scan = 0;
      show();
      CentrePointer();
      vpc::PokeB(0x40, kBiosLastRow, saved_last_row);
      Viewer().loaded_into_store = false;
      return;
    }
    // Nothing to do until an interrupt brings a key, a held key or the
    // mouse: wait for it instead of polling the display.
    const bool scrolling = held[kHeldHome] || held[kHeldUp] || held[kHeldPgUp] || held[kHeldEnd] ||
                           held[kHeldDown] || held[kHeldPgDn] || mouse.motionY != 0;
    if (!scrolling && !mouse.leftDown && !mouse.rightDown && !vpc::KeyPressed()) vpc::Hlt();
  }
}

}  // namespace mag
