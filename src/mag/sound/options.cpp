/*
 * Runs the options screen and keeps the settings in a fixed-size record inside the program file,
 * with a scrambled default copy right behind it. LoadOptions brings the record's values into range
 * and puts them in the run's state, OptionsScreen edits that state in place, and SaveOptions
 * writes it back when the screen is left. The screen is a template copied to text memory, over
 * which DrawFields paints the current values. Tune rotation takes two steps: SongEnded starts a
 * fade and raises a flag that RotationPending reports, then NextTune clears it and starts the
 * following tune.
 */
#include "mag/sound/options.h"

#include <cstring>
#include <string_view>

#include "mag/reader/print.h"
#include "mag/screen/fade.h"
#include "mag/screen/font.h"
#include "mag/screen/input.h"
#include "mag/screen/text.h"
#include "mag/shell/archive.h"
#include "mag/shell/cmdline.h"
#include "mag/shell/exitpath.h"
#include "mag/shell/image.h"
#include "mag/shell/issue.h"
#include "mag/shell/run.h"
#include "mag/sound/options_layout.h"
#include "mag/sound/tracker.h"
#include "mag/sound/tunes.h"
#include "mag/sound/effects.h"
#include "mag/sound/volumes.h"
#include "vpc/clock.h"
#include "vpc/dos.h"
#include "vpc/keyboard.h"
#include "vpc/memory.h"

namespace mag {

namespace {

OptionsState& Opt() { return Run().options; }

constexpr uint8_t kDot = 250, kBlock = 219, kBadge = 240;
constexpr uint8_t kDoubleH = 0xCD, kSingleH = 0xC4, kDoubleV = 0xBA;
constexpr uint8_t kBrown = 6, kGrey = 8, kNormal = 7, kBright = 15, kDigit = 12, kSelected = 79;

// Byte offset of a cell, character first and attribute next, with x and y counted from 1: (22, 4)
// gives (3 * 80 + 21) * 2 = 522.
constexpr int Cell(int x, int y) { return ((y - 1) * 80 + (x - 1)) * 2; }

struct TemplateBuilder {
  std::array<uint8_t, kTemplateSize> t{};
  constexpr TemplateBuilder() {
    for (int i = 0; i < kTemplateSize; i += 2) {
      t[i] = ' ';
      t[i + 1] = kNormal;
    }
  }
  constexpr void Put(int x, int y, uint8_t c, uint8_t a) {
    t[Cell(x, y)] = c;
    t[Cell(x, y) + 1] = a;
  }
  constexpr void Text(int x, int y, std::string_view s, uint8_t a) {
    for (char c : s) Put(x++, y, static_cast<uint8_t>(c), a);
  }
  constexpr void Run(int x, int y, int n, uint8_t c, uint8_t a) {
    for (int i = 0; i < n; ++i) Put(x + i, y, c, a);
  }
};

// DrawFields repeats the positions of the bars and switches set here, so both must change
// together: Rotate Music starts at column 30 and its bracket falls on 43, so the switch is drawn
// from 44.
constexpr std::array<uint8_t, kTemplateSize> BuildTemplate() {
  TemplateBuilder b;
  // Top edge with its title.
  b.Put(22, 4, 0xD5, kGrey);
  b.Run(23, 4, 10, kDoubleH, kGrey);
  b.Put(33, 4, '[', kGrey);
  b.Put(34, 4, ' ', kGrey);
  b.Text(35, 4, " OPTIONS ", kSelected);
  b.Put(44, 4, ' ', kBright);
  b.Put(45, 4, ']', kGrey);
  b.Run(46, 4, 13, kDoubleH, kGrey);
  b.Put(59, 4, 0xB8, kGrey);
  b.Put(22, 5, 0xD6, kGrey);
  b.Run(23, 5, 36, kSingleH, kGrey);
  b.Put(59, 5, 0xB7, kGrey);
  for (int y = 6; y <= 21; ++y) {
    b.Put(22, y, kDoubleV, kGrey);
    b.Put(59, y, kDoubleV, kGrey);
  }
  for (int y : {22, 23}) {
    b.Put(22, y, 0xD3, kGrey);
    b.Run(23, y, 36, kSingleH, kGrey);
    b.Put(59, y, 0xBD, kGrey);
  }
  b.Text(26, 7, "Use Left and Right Arrow Keys", kBrown);
  for (int r = 1; r <= kOptionRows; ++r) {
    b.Put(25, 8 + r, kBadge, kGrey);
    b.Put(26, 8 + r, static_cast<uint8_t>('0' + r), kDigit);
    b.Put(27, 8 + r, kBadge, kGrey);
  }
  for (int y : {9, 10}) {
    b.Text(30, y, y == 9 ? "Music Vol" : "Sound Vol", kBrown);
    b.Put(40, y, '[', kBrown);
    b.Run(41, y, 16, kDot, kGrey);
    b.Put(57, y, ']', kBrown);
  }
  b.Text(30, 11, "Music Track", kBrown);
  b.Text(30, 12, "Rotate Music [OFF/ON]", kBrown);
  b.Text(30, 13, "Print Article", kBrown);
  b.Text(30, 14, "Mouse Support [OFF/ON]", kBrown);
  b.Text(30, 15, "Brightness", kBrown);
  b.Put(41, 15, '[', kBrown);
  b.Run(42, 15, 15, kDot, kGrey);
  b.Put(57, 15, ']', kBrown);
  b.Text(30, 16, "Text Font", kBrown);
  b.Put(41, 16, '[', kBrown);
  b.Run(42, 16, 8, kDot, kGrey);
  b.Put(50, 16, ']', kBrown);
  b.Text(30, 17, "Back to Main Menu", kBrown);
  b.Text(35, 19, "Now Playing", kBrown);
  b.Put(25, 20, '[', kBrown);
  b.Run(26, 20, 30, kDot, kGrey);
  b.Put(56, 20, ']', kBrown);
  return b.t;
}

// Key codes of the screen: characters as read, extended keys + 100h.
constexpr int kExtended = 0x100;
constexpr int kEnter = 13, kEsc = 27;
constexpr int kUp = kExtended + 0x48, kDown = kExtended + 0x50, kLeft = kExtended + 0x4B, kRight = kExtended + 0x4D;
constexpr int kPgUp = kExtended + 0x49, kPgDn = kExtended + 0x51;

uint8_t* Page() { return TextPage(); }

void PutCell(int x, int y, uint8_t c, uint8_t a) {
  Page()[Cell(x, y)] = c;
  Page()[Cell(x, y) + 1] = a;
}

// Leaves the attribute alone, so a bar keeps the colour the template gave it.
void PutChar(int x, int y, uint8_t c) { Page()[Cell(x, y)] = c; }

void Bar(int x, int y, int cells, int value) {
  for (int i = 1; i <= cells; ++i) PutChar(x + i - 1, y, value >= i ? kBlock : kDot);
}

// Capitals mark the current state and are also drawn bright: when on, the field reads off/ON.
void Switch(int x, int y, bool on) {
  constexpr std::string_view kOff = "OFF/on", kOn = "off/ON";
  const std::string_view s = on ? kOn : kOff;
  for (int i = 0; i < 6; ++i) {
    const bool upper = s[i] >= 'A' && s[i] <= 'Z';
    PutCell(x + i, y, static_cast<uint8_t>(s[i]), upper ? kBright : kNormal);
  }
}

// Dots wipe the whole field first, so no tail of a longer old name remains. A name too long is cut
// to the field, and an odd gap leaves its extra cell on the right: 13 letters in 30 cells have 8
// dots before them and 9 after.
void Centred(int x, int y, int cells, std::string_view name) {
  for (int i = 0; i < cells; ++i) PutCell(x + i, y, kDot, kGrey);
  const int len = static_cast<int>(name.size()) < cells ? static_cast<int>(name.size()) : cells;
  const int start = (cells - len) / 2;
  for (int i = 0; i < len; ++i) PutCell(x + start + i, y, static_cast<uint8_t>(name[i]), kNormal);
}

// Remembers which tune is on screen, so the waiting loop can spot a change made by NextTune and
// redraw the name.
void DrawTuneName() {
  Opt().drawnTune = Opt().TuneNumber;
  Centred(26, 20, 30, TuneNames[Opt().TuneNumber % kTuneCount]);
}

void DrawFields() {
  Bar(41, 9, 16, Opt().MusicVolume);
  if (SoundCardPresent()) Bar(41, 10, 16, Opt().EffectsVolume);
  Switch(44, 12, Opt().RotateMusic);
  Switch(45, 14, Opt().MouseSupport);
  Bar(42, 15, 15, Run().fade.TextBrightness);
  Centred(42, 16, 8, FontNames[Run().font.TextFont % kFontCount]);
  DrawTuneName();
}

void Highlight(int row) {
  for (int x = 24; x <= 28; ++x) Page()[Cell(x, 8 + row) + 1] = kSelected;
}

void RestoreBadge(int row) {
  for (int x = 24; x <= 28; ++x) {
    Page()[Cell(x, 8 + row)] = OptionsTemplate[Cell(x, 8 + row)];
    Page()[Cell(x, 8 + row) + 1] = OptionsTemplate[Cell(x, 8 + row) + 1];
  }
}

bool Available(int row, const ArticleContext* article) {
  if (row == 2) return SoundCardPresent();
  if (row == 5) return article != nullptr;
  return true;
}

// Wraps both ways over nine rows: up from 1 gives 8 % 9 + 1 = 9, down from 9 gives 0 + 1 = 1.
int Step(int row, bool up) { return up ? (row + 7) % kOptionRows + 1 : row % kOptionRows + 1; }

// The record's place in the program file; failures end the program with
// exit code 1 and no message.
void SeekRecord(int32_t extra) {
  // Summed in 64 bits so that a large base cannot wrap before the range test.
  const int64_t at = static_cast<int64_t>(Run().archive.base) + OptionsRecordOffset + extra;
  if (at < 0 || at > INT32_MAX || !vpc::DosSeek(Run().archive.program_file_handle, static_cast<int32_t>(at), vpc::SeekFrom::kStart).ok())
    Halt(1);
}

// extra selects the copy: 0 is the live record, kOptionsRecordSize the defaults behind it. A short
// read ends the program just as a failed one does.
std::array<uint8_t, kOptionsRecordSize> ReadSeven(int32_t extra) {
  SeekRecord(extra);
  const uint32_t at = ImageScratch();
  const vpc::DosResult r = vpc::DosRead(Run().archive.program_file_handle, at, kOptionsRecordSize);
  if (!r.ok() || r.value != kOptionsRecordSize) Halt(1);
  std::array<uint8_t, kOptionsRecordSize> b{};
  std::memcpy(b.data(), vpc::MemAt(at), b.size());
  return b;
}

// Seeks to the live record itself, so the default copy is left untouched.
void WriteRecord(const std::array<uint8_t, kOptionsRecordSize>& bytes) {
  SeekRecord(0);
  const vpc::DosResult r = vpc::DosWriteBytes(Run().archive.program_file_handle, bytes.data(), kOptionsRecordSize);
  if (!r.ok() || r.value != kOptionsRecordSize) Halt(1);
}

// Volume changes are heard at once; a change of the effects volume is
// confirmed with effect 10 at the new level.
void Adjust(int row, int key, const ArticleContext* article, bool& rebuild, bool& leave) {
  const bool left = key == kLeft, right = key == kRight, enter = key == kEnter;
  if (!left && !right && !enter) return;
  // Left and Right stop at 0 and 16, while Enter goes on from 16 to 0, so a mouse click, which
  // arrives as Enter, can reach each level. False means nothing changed, which keeps effect 10
  // quiet at the ends of the range.
  auto volume = [&](uint8_t& v) {
    if (left && v > 0) --v;
    else if (right && v < 16) ++v;
    else if (enter) v = v == 16 ? 0 : static_cast<uint8_t>(v + 1);
    else return false;
    ApplyVolumes();
    return true;
  };
  switch (row) {
    case 1: volume(Opt().MusicVolume); break;
    case 2:
      // The card is tested here as well because the digit keys select a row without asking
      // Available.
      if (SoundCardPresent() && volume(Opt().EffectsVolume)) PlayEffect(10);
      break;
    case 3:
      // Adding 12 modulo 13 steps back by one, so 0 goes to 12. Enter steps forward like Right.
      Opt().TuneNumber = static_cast<uint8_t>(left ? (Opt().TuneNumber + 12) % 13 : (Opt().TuneNumber + 1) % 13);
      StartTune(Opt().TuneNumber);
      break;
    case 4: Opt().RotateMusic = !Opt().RotateMusic; break;
    case 5:
      if (enter) {
        if (article) PrintDialog(article->text, article->rows, article->length);
        rebuild = true;
      }
      break;
    case 6: Opt().MouseSupport = !Opt().MouseSupport; break;
    case 7: {
      uint8_t& b = Run().fade.TextBrightness;
      if (left && b > 0) --b;
      else if (right && b < 15) ++b;
      else if (enter) b = b == 15 ? 0 : static_cast<uint8_t>(b + 1);
      else break;
      RebuildTextPalette();
      WriteBasePalette();
      break;
    }
    case 8:
      Run().font.TextFont = static_cast<uint8_t>(left ? (Run().font.TextFont + 11) % 12 : (Run().font.TextFont + 1) % 12);
      SetTextFont();
      break;
    case 9:
      if (enter) leave = true;
      break;
    default: break;
  }
}

// Brings a damaged record's values into their ranges: levels above the top
// become the top, indexes outside their tables become 0.
void Normalise(OptionsRecord& r) {
  if (r.MusicVolume > 16) r.MusicVolume = 16;
  if (r.EffectsVolume > 16) r.EffectsVolume = 16;
  if (r.TextBrightness > 15) r.TextBrightness = 15;
  if (r.TuneNumber >= kTuneCount) r.TuneNumber = 0;
  if (r.TextFont >= kFontCount) r.TextFont = 0;
}

}  // namespace

const std::array<uint8_t, kTemplateSize> OptionsTemplate = BuildTemplate();

void LoadOptions() {
  const auto bytes = ReadSeven(0);
  OptionsRecord r = *DecodeOptionsRecord(bytes);
  // Must come before the copy, because TuneNumber and TextFont later serve as table indexes.
  Normalise(r);
  Opt().MusicVolume = r.MusicVolume;
  Opt().EffectsVolume = r.EffectsVolume;
  Opt().TuneNumber = r.TuneNumber;
  Opt().RotateMusic = r.RotateMusic;
  Opt().MouseSupport = r.MouseSupport;
  Run().fade.TextBrightness = r.TextBrightness;
  Run().font.TextFont = r.TextFont;
  ApplyVolumes();
}

// Changes only the file; the running settings stay as they are until LoadOptions reads the record
// again.
void RestoreDefaultOptions() {
  auto bytes = ReadSeven(kOptionsRecordSize);
  UnscrambleDefaultCopy(bytes, DefaultCopyMask);
  WriteRecord(bytes);
}

void SaveOptions() {
  OptionsRecord r;
  r.MusicVolume = Opt().MusicVolume;
  r.EffectsVolume = Opt().EffectsVolume;
  r.TuneNumber = Opt().TuneNumber;
  r.RotateMusic = Opt().RotateMusic;
  r.MouseSupport = Opt().MouseSupport;
  r.TextBrightness = Run().fade.TextBrightness;
  r.TextFont = Run().font.TextFont;
  std::array<uint8_t, kOptionsRecordSize> bytes{};
  EncodeOptionsRecord(r, bytes);
  WriteRecord(bytes);
}

void StartTune(unsigned n) {
  if (Run().Switches.NoMusic) return;
  // 255 asks for the tune currently chosen; other numbers past the table are ignored.
  if (n == 255) n = Opt().TuneNumber;
  if (n >= static_cast<unsigned>(kTuneCount)) return;
  PlayTune(TuneTable[n]);
}

void OptionsScreen(const ArticleContext* article) {
  // Each pass builds the page anew; a pass ends when Adjust asks for a rebuild or the user leaves.
  for (;;) {
    // Building the screen.
    ClearMouseEvents();
    // The page is put together in the dark, and the fade below brings it up.
    BlackPalette();
    std::memcpy(Page(), OptionsTemplate.data(), kTemplateSize);
    if (!SoundCardPresent()) {
      Page()[Cell(26, 10) + 1] = kGrey;
      for (int x = 30; x <= 57; ++x) Page()[Cell(x, 10) + 1] = kGrey;
    }
    if (!article) {
      Page()[Cell(26, 13) + 1] = kGrey;
      for (int x = 30; x <= 42; ++x) Page()[Cell(x, 13) + 1] = kGrey;
    }
    RebuildTextPalette();
    Run().fade.step = 2;
    // A start value under 64 makes the waiting loop apply the fade at least once; it stops when a
    // level of 64 has been applied.
    uint8_t last_level = 2;
    Highlight(Opt().currentRow);
    DrawFields();

    bool mouse_action = false;
    for (;;) {
      // Waiting for input.
      for (;;) {
        if (Opt().TuneNumber != Opt().drawnTune) DrawTuneName();
        // After a click the pointer comes up even with mouse support off.
        if ((Opt().MouseSupport || mouse_action) && !Run().input.MouseState.pointerVisible) ShowPointer();
        if (last_level < 64) {
          // Remember the level applied: the tick may move it during
          // ApplyFade's retrace wait.
          last_level = Run().fade.level;
          ApplyFade(last_level);
        }
        if (vpc::KeyPressed() || Run().input.MouseState.leftDown || Run().input.MouseState.rightDown) break;
        // Sleeps until the next interrupt, such as a key or the timer, then tests again.
        vpc::Hlt();
      }
      HidePointer();

      int key = 0;
      int s = Opt().currentRow;
      mouse_action = false;
      if (vpc::KeyPressed()) {
        const uint8_t c = vpc::ReadKey();
        // Extended keys arrive as 0 and then a scan code; adding 0x100 keeps them apart from
        // characters, so Up is 0x148.
        key = c == 0 ? kExtended + vpc::ReadKey() : c;
        if (key == kUp || key == kDown) {
          s = Step(s, key == kUp);
          // One more step is enough, since rows 2 and 5, the only ones that can be unavailable,
          // are not neighbours.
          if (!Available(s, article)) s = Step(s, key == kUp);
        } else if (key == kPgUp) {
          s = 1;
        } else if (key == kPgDn) {
          s = kOptionRows;
        } else if (key >= '1' && key <= '9') {
          s = key - '0';
        }
      } else if (Run().input.MouseState.leftDown) {
        Run().input.MouseState.leftDown = false;
        mouse_action = true;
        // Turns pixels into cells of 8, counted from 1: a press at (208, 72) is column 27, row 10,
        // so option 2. A click outside the list leaves key at 0, and Adjust then does nothing.
        const int column = Run().input.MouseState.pressX / 8 + 1, row = Run().input.MouseState.pressY / 8 + 1;
        if (column >= 24 && column <= 54 && row >= 9 && row <= 17 && Available(row - 8, article)) {
          s = row - 8;
          key = kEnter;
        }
      } else if (Run().input.MouseState.rightDown) {
        Run().input.MouseState.rightDown = false;
        mouse_action = true;
        key = kEsc;
      }

      if (s != Opt().currentRow) {
        PlayEffect(7);
        RestoreBadge(Opt().currentRow);
        Opt().currentRow = s;
        Highlight(s);
      }
      bool rebuild = false, leave = key == kEsc;
      if (!leave) Adjust(Opt().currentRow, key, article, rebuild, leave);
      if (leave) {
        // Starts the fade-out, then waits until step has become 0 before the settings are written
        // and the screen is left.
        Run().fade.step = -2;
        while (Run().fade.step != 0) ApplyFade(Run().fade.level);
        SaveOptions();
        return;
      }
      if (rebuild) break;
      DrawFields();
    }
  }
}

void SongEnded() {
  if (!Opt().RotateMusic) return;
  FadeMusic(32, 32);
  Opt().RotatePending = true;
}

void NextTune() {
  Opt().RotatePending = false;
  StopMusic();
  // Undoes the fade that SongEnded began, so that the next tune does not start faded.
  SetMasterVolume(64);
  Opt().TuneNumber = static_cast<uint8_t>((Opt().TuneNumber + 1) % kTuneCount);
  StartTune(Opt().TuneNumber);
}

bool RotationPending() { return Opt().RotatePending; }

}  // namespace mag
