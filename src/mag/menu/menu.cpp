#include "mag/menu/menu.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "mag/gfx/picture.h"
#include "mag/menu/program.h"
#include "mag/pages/quiz.h"
#include "mag/pages/reader_forms.h"
#include "mag/pages/vote.h"
#include "mag/reader/article_store.h"
#include "mag/reader/search.h"
#include "mag/reader/viewer.h"
#include "mag/screen/fade.h"
#include "mag/screen/input.h"
#include "mag/screen/text.h"
#include "mag/shell/archive.h"
#include "mag/shell/issue.h"
#include "mag/shell/run.h"
#include "mag/sound/options.h"
#include "mag/sound/effects.h"
#include "vpc/clock.h"
#include "vpc/keyboard.h"

namespace mag {
namespace {

constexpr uint8_t kHighlight = 15;
constexpr int kScreenRows = 25;

bool GeometryFits(int x, int width) { return x >= 1 && width >= kMinEntryWidth && x + width - 1 <= 80; }

bool RecordFits(const MenuRecord& r) {
  const int l = r.LeftCount, rc = r.RightCount, n = l + rc;
  if (l < 0 || l > kMaxLeftEntries || rc < 0 || rc > kMaxRightEntries || n < 1 || n > kMaxEntries) return false;
  const int rows = l > rc ? l : rc;
  if (r.FirstRow < 1 || r.FirstRow + rows - 1 > kScreenRows) return false;
  if (l > 0 && !GeometryFits(r.LeftX, r.LeftWidth)) return false;
  // The right column's place is used by a one-column menu for the
  // description highlight.
  if (!GeometryFits(r.RightX, r.RightWidth)) return false;
  return r.Length[0] >= 0 && r.Length[0] <= kMaxMenuScreenSize;
}

int Rows(const MenuRecord& r, int entry) {
  return entry <= r.LeftCount ? r.FirstRow + entry - 1 : r.FirstRow + (entry - r.LeftCount) - 1;
}

void DrawHighlight(const MenuRecord& r, int cur) {
  const int y = Rows(r, cur);
  if (cur <= r.LeftCount) {
    SetAttr(r.LeftX, y, 1, kHighlight);
    SetAttrUntilFF(r.LeftX + 4, y, r.LeftWidth - 4, kHighlight);
    if (r.RightCount == 0) SetAttr(r.RightX, y, r.RightWidth, kHighlight);
  } else {
    SetAttr(r.RightX, y, 1, kHighlight);
    SetAttr(r.RightX + 4, y, r.RightWidth - 4, kHighlight);
  }
}

void RemoveHighlight(const MenuRecord& r, int cur) {
  const int y = Rows(r, cur);
  std::memcpy(TextPage() + (y - 1) * kRowBytes, SharedBuffer() + (y - 1) * kRowBytes, kRowBytes);
}

void FadeOut() {
  Run().fade.step = -2;
  while (Run().fade.step != 0) ApplyFade(Run().fade.level);
}

// A page is left from full brightness, faded out.
void LeavePageScreen() {
  Run().fade.level = 64;
  FadeOut();
}

void FadeIn() {
  Run().fade.step = 2;
  while (Run().fade.step != 0) ApplyFade(Run().fade.level);
}

int ReadMenuKey(const MenuRecord& r, int& sel) {
  if (Run().menu.auto_open) return kKeyEnter;
  if (vpc::KeyPressed()) {
    uint8_t c = vpc::ReadKey();
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
    if (c == 0) return kExtendedKey + vpc::ReadKey();
    return c;
  }
  if (Run().input.MouseState.leftDown) {
    int key = 0;
    if (const int hit = MenuHitTest(r, Run().input.MouseState.pressX, Run().input.MouseState.pressY)) {
      sel = hit;
      key = kKeyEnter;
    }
    Run().input.MouseState.leftDown = false;
    Run().input.MouseState.showRequest = true;
    return key;
  }
  if (Run().input.MouseState.rightDown) {
    Run().input.MouseState.rightDown = false;
    Run().input.MouseState.showRequest = true;
    return kKeyEsc;
  }
  return 0;
}

// The search prompt of the search entry, over the menu screen. True when a
// hit was shown, so that the menu fades in again.
bool SearchEntryPrompt() {
  DrawSearchPrompt(11);
  ShowCursor();
  const std::string line = ReadLine(71);
  HideCursor();
  bool refade = false;
  if (line.empty()) return refade;
  for (int b = 0; b < 4; ++b) {
    const auto index = DecodeSectionTable(SectionIndex[b]);
    if (!index) continue;
    const uint16_t n = (*index)[kSectionEntries - 1].offset;
    ReadArchiveBlock(SearchBlock[b], n);
    const uint8_t result = SearchText(line, SharedBuffer(), n, *index);
    if (result != kSearchNothing) refade = true;
    if (result == kSearchAborted) break;
  }
  return refade;
}

// Expanded to cells, a plain article fills at most the shared buffer.
constexpr int32_t kPlainMax = kMaxPlainArticleSize;
static_assert(2 * kPlainMax <= kSharedBufferSize);

// The kinds whose item is read before the part that shows it runs.
bool IsLoadedKind(int16_t kind) {
  switch (kind) {
    case static_cast<int16_t>(EntryKind::Article):
    case static_cast<int16_t>(EntryKind::PlainArticle):
    case static_cast<int16_t>(EntryKind::IndexedArticle):
    case static_cast<int16_t>(EntryKind::VoteForm):
    case static_cast<int16_t>(EntryKind::Quiz):
    case static_cast<int16_t>(EntryKind::EmbeddedProgram):
    case static_cast<int16_t>(EntryKind::AppForm):
    case static_cast<int16_t>(EntryKind::FrmForm):
    case static_cast<int16_t>(EntryKind::KeyedArticle): return true;
    default: return false;
  }
}

// The item into the shared buffer, or a longer one into the article store.
// A plain article is read only as far as its expansion fits the buffer.
void LoadItem(int16_t kind, int32_t offset, int32_t length) {
  if (kind == static_cast<int16_t>(EntryKind::PlainArticle)) length = std::min(length, kPlainMax);
  if (kind == static_cast<int16_t>(EntryKind::IndexedArticle) && length > kLargestRead) return;
  SeekArchive(offset);
  if (length <= kLargestRead) {
    ReadProgramFile(SharedBufferLinear(), static_cast<uint16_t>(length));
    Descramble(SharedBuffer(), static_cast<uint16_t>(length));
  } else {
    LoadLargeArticle(length);
  }
}

}  // namespace

MenuRecord CheckedMenuRecord(const MenuRecord& record) {
  if (!RecordFits(record)) ArchiveReadFailed();
  return record;
}

MenuRecord LoadMenuRecord(int32_t position) {
  uint8_t bytes[kMenuRecordSize];
  ReadMenuRecord(position, bytes);
  const auto record = DecodeMenuRecord(bytes);
  if (!record) ArchiveReadFailed();
  return CheckedMenuRecord(*record);
}

int MenuSelection(const MenuRecord& r, int sel, int key) {
  const int l = r.LeftCount, rc = r.RightCount, n = l + rc;
  if (key >= '1' && key <= '9') return key - '0' <= l ? key - '0' : sel;
  if (key >= 'A' && key <= 'W') return key - 'A' + 1 <= rc ? l + key - 'A' + 1 : sel;
  switch (key) {
    case kKeyUp: return (sel - 2 + n) % n + 1;
    case kKeyDown: return sel % n + 1;
    case kKeyHome: return 1;
    case kKeyEnd: return n;
    case kKeyPgUp: return sel > l + 1 ? l + 1 : 1;
    case kKeyPgDn: return sel < l ? l : n;
    case kKeyLeft:
      if (rc == 0) return sel;
      if (sel <= l) {
        if (sel == 1) return l > rc ? l : n;
        if (sel > rc) return n;
        return sel + l - 1;
      }
      // With no left column there is no entry to go to.
      if (l == 0) return sel;
      return sel <= 2 * l ? sel - l : l;
    case kKeyRight:
      if (rc == 0) return sel;
      if (sel <= l) return sel <= rc ? sel + l : 1;
      return sel < 2 * l ? sel - l + 1 : 1;
    default: return sel;
  }
}

int MenuHitTest(const MenuRecord& r, int x, int y) {
  const int column = x / 8 + 1, row = y / 8 + 1;
  if (column >= r.LeftX && column < r.LeftX + r.LeftWidth && row >= r.FirstRow && row < r.FirstRow + r.LeftCount)
    return row - r.FirstRow + 1;
  if (column >= r.RightX && column < r.RightX + r.RightWidth && row >= r.FirstRow && row < r.FirstRow + r.RightCount)
    return r.LeftCount + row - r.FirstRow + 1;
  return 0;
}

void MenuLoop(const MenuRecord& record_in) {
  const MenuRecord r = CheckedMenuRecord(record_in);
  int cur = 1;
  bool refade = true;
  for (;;) {
    // Drawing.
    ClearMouseEvents();
    if (refade) {
      FadeOut();
      BlackPalette();
      std::memset(TextPage(), 0, kScreenBytes);
    }
    const uint16_t screen_length = static_cast<uint16_t>(r.Length[0]);
    ReadArchiveBlock(r.Offset[0], screen_length);
    WriteHintLine(SharedBuffer(), kOptionsHint);
    std::memcpy(TextPage(), SharedBuffer(), screen_length);
    if (refade) {
      RebuildTextPalette();
      Run().fade.step = 2;
      Run().menu.last_level = 2;
    } else {
      refade = true;
    }
    DrawHighlight(r, cur);

    // Waiting for input.
    int key = 0;
    for (;;) {
      Run().fade.tick_counter = 0;
      for (;;) {
        if (Run().input.MouseState.showRequest || Run().options.MouseSupport) {
          ShowPointer();
          Run().input.MouseState.showRequest = false;
        }
        if (Run().menu.last_level < 64) {
          // Remember the level applied: the tick may move it during
          // ApplyFade's retrace wait.
          Run().menu.last_level = Run().fade.level;
          ApplyFade(Run().menu.last_level);
        }
        if (vpc::KeyPressed() || Run().input.MouseState.leftDown || Run().input.MouseState.rightDown ||
            Run().menu.auto_open)
          break;
        vpc::Hlt();
      }
      HidePointer();
      int sel = cur;
      key = ReadMenuKey(r, sel);
      sel = MenuSelection(r, sel, key);
      if (sel != cur) {
        if (EffectPlaying(7)) StopEffect(7);
        PlayEffect(7);
        RemoveHighlight(r, cur);
        cur = sel;
        DrawHighlight(r, cur);
      }
      if (key == kKeyEnter || key == kKeyEsc || key == kKeyF1) break;
    }

    // Dispatching.
    if (key == kKeyEnter) {
      if (!Run().menu.auto_open) PlayEffect(8);
      Run().menu.auto_open = false;
    }
    if (key == kKeyEnter && r.Kind[cur] == static_cast<int16_t>(EntryKind::SearchEntry)) {
      FadeIn();
      WriteBasePalette();
    } else {
      FadeOut();
      BlackPalette();
    }
    if (key == kKeyEsc) return;
    if (key == kKeyF1) {
      OptionsScreen(nullptr);
      continue;
    }
    const EntryOutcome outcome = OpenEntry(r, cur);
    if (outcome == EntryOutcome::kLeave) return;
    refade = outcome == EntryOutcome::kRedrawWithFade;
  }
}

namespace {

// A picture before or after an entry, then the text screen back, dark.
void ShowEntryPicture(int32_t offset) {
  ShowPictureAndWait(offset);
  SetTextMode();
  RestoreTextState();
  BlackPalette();
}

}  // namespace

EntryOutcome OpenEntry(const MenuRecord& r, int i) {
  const int16_t kind = r.Kind[i];
  const int32_t offset = r.Offset[i];
  // A negative length from a damaged record reads as nothing; the store keeps
  // at most its own size of a longer item.
  const int32_t length = std::clamp<int32_t>(r.Length[i], 0, kArticleStoreSize);
  if (r.PictureBefore[i] != 0 && kind != static_cast<int16_t>(EntryKind::LockedSubMenu)) {
    ShowEntryPicture(r.PictureBefore[i]);
  }
  ForgetLargeArticle();
  if (IsLoadedKind(kind)) LoadItem(kind, offset, length);
  uint8_t* item = SharedBuffer();
  EntryOutcome outcome = EntryOutcome::kRedrawWithFade;
  switch (kind) {
    case static_cast<int16_t>(EntryKind::SubMenu):
      MenuLoop(LoadMenuRecord(Run().archive.base + offset));
      break;
    case static_cast<int16_t>(EntryKind::Article):
      ViewArticle(item, length, nullptr);
      break;
    case static_cast<int16_t>(EntryKind::PlainArticle): {
      const int32_t n = std::min(length, kPlainMax);
      for (int32_t k = n - 1; k >= 0; --k) {
        item[2 * k] = item[k];
        item[2 * k + 1] = 6;
      }
      ViewArticle(item, 2 * n, nullptr);
      break;
    }
    case static_cast<int16_t>(EntryKind::IndexedArticle): {
      // Searched in place: an item that is not whole in the shared buffer
      // opens nothing, and a selector outside 1 to 4 gives no index.
      if (length < 1 || length > kLargestRead) break;
      const uint8_t which = item[length - 1];
      std::optional<SectionTable> index;
      if (which >= 1 && which <= 4) index = DecodeSectionTable(SectionIndex[which - 1]);
      ViewArticle(item, length - 1, index ? &*index : nullptr);
      break;
    }
    case static_cast<int16_t>(EntryKind::SearchEntry):
      if (!SearchEntryPrompt()) outcome = EntryOutcome::kRedrawWithoutFade;
      break;
    case static_cast<int16_t>(EntryKind::VoteForm):
    case static_cast<int16_t>(EntryKind::Quiz):
      ShowCursor();
      if (kind == static_cast<int16_t>(EntryKind::Quiz)) {
        RunQuiz(item);
      } else {
        RunVoteForm(item);
      }
      LeavePageScreen();
      RestoreTextState();
      break;
    case static_cast<int16_t>(EntryKind::EmbeddedProgram):
      RunEmbeddedProgram(static_cast<uint16_t>(std::min<int32_t>(length, kLargestRead)));
      break;
    case static_cast<int16_t>(EntryKind::PasswordGame):
      // RunGame with "The password is" and the quoted password (read with
      // ReadArchiveString) and RestoreTextState go here once the game exists.
      break;
    case static_cast<int16_t>(EntryKind::LockedSubMenu):
      // PasswordGate, then the picture before and MenuLoop on the record after
      // the password, go here once the password gate exists.
      break;
    case static_cast<int16_t>(EntryKind::AppForm):
      ShowCursor();
      RunAppForm(item, static_cast<int16_t>(std::min<int32_t>(length, kLargestRead) / kRowBytes));
      LeavePageScreen();
      RestoreTextState();
      break;
    case static_cast<int16_t>(EntryKind::FrmForm):
      ShowCursor();
      RunFrmForm(item, static_cast<int16_t>(std::min<int32_t>(length, kLargestRead) / kRowBytes));
      LeavePageScreen();
      ShowPictureAndWait(FormPicture);
      SetTextMode();
      RestoreTextState();
      break;
    case static_cast<int16_t>(EntryKind::KeyedArticle):
      // OpenKeyedArticle goes here once keyed articles exist.
      break;
    case static_cast<int16_t>(EntryKind::BackEntry):
    case kBackEntryAltCode:
      if (r.PictureAfter[i] != 0) ShowEntryPicture(r.PictureAfter[i]);
      return EntryOutcome::kLeave;
    default:
      break;  // any other code opens nothing
  }
  if (r.PictureAfter[i] != 0) {
    ShowEntryPicture(r.PictureAfter[i]);
    outcome = EntryOutcome::kRedrawWithFade;  // the picture left the screen dark
  }
  return outcome;
}

}  // namespace mag
