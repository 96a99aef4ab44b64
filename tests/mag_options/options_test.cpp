/*
 * Runs the options screen on a simulated machine with scripted keys and clicks, and checks the
 * values in force, the text shown and the seven-byte record in the program file. WithRecord builds
 * an archive around a chosen record, a Machine queues waits, inputs and probes, and Run then
 * executes the test body while that script plays. Probes that look at the open screen are queued
 * before the Esc that closes it. The bodies call LoadOptions first and set currentRow after it.
 */
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "font_data.h"
#include "harness.h"
#include "mag/screen/fade.h"
#include "mag/screen/font.h"
#include "mag/screen/text.h"
#include "mag/shell/archive.h"
#include "mag/shell/cmdline.h"
#include "mag/shell/issue.h"
#include "mag/shell/run.h"
#include "mag/sound/options.h"
#include "mag/sound/options_layout.h"
#include "mag/sound/tracker.h"
#include "mag/sound/tunes.h"
#include "vpc/program_file.h"
#include "vpc/vga.h"

namespace {

using testing_reader::Archive;
using testing_reader::Machine;
using testing_reader::VisibleRows;
// The high byte is the 0xE0 prefix of an extended key, the low byte its scan code.
constexpr uint16_t kLeft = 0xE04B, kRight = 0xE04D;
using testing_reader::kDown;
using testing_reader::kEnter;
using testing_reader::kEsc;
using testing_reader::kPgDn;
using testing_reader::kPgUp;
using testing_reader::kUp;

// Scan codes of the digit keys run from 0x02 for 1 to 0x0A for 9, with 0 last at 0x0B; Digit(5) is
// 0x06.
constexpr uint16_t Digit(int d) { return static_cast<uint16_t>(d == 0 ? 0x0B : 0x01 + d); }

// An archive whose options record holds the plain values and whose default
// copy holds the factory values.
Archive WithRecord(std::array<uint8_t, 7> record, std::array<uint8_t, 7> factory = {12, 12, 0, 0, 0, 7, 0}) {
  // Bytes 0 to 6 are the record and bytes 7 to 13 the default copy, scrambled with the program's
  // own mask because that is the form in which the archive holds it.
  Archive a;
  for (int i = 0; i < 7; ++i) a.bytes[i] = record[i];
  const auto copy = mag::ScrambleDefaultCopy(factory, mag::DefaultCopyMask);
  for (int i = 0; i < 7; ++i) a.bytes[7 + i] = copy[i];
  return a;
}

std::array<uint8_t, 7> StoredRecord() {
  std::array<uint8_t, 7> b{};
  // Reads the program file and not the values in memory, so a test can tell a saved change from
  // one that is only in force.
  vpc::ProgramFileRead(static_cast<uint32_t>(mag::Run().archive.base + mag::OptionsRecordOffset), b.data(), 7);
  return b;
}

// The options state that tests compare as a whole. The record's second byte has no field here.
struct Values {
  int row, music, tune, brightness, font;
  bool rotate, mouse;
  bool operator==(const Values&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Values& v) {
  return o << "row " << v.row << " music " << v.music << " tune " << v.tune << " brightness " << v.brightness
           << " font " << v.font << " rotate " << v.rotate << " mouse " << v.mouse;
}
Values Now() {
  return {mag::Run().options.currentRow, mag::Run().options.MusicVolume, mag::Run().options.TuneNumber, mag::Run().fade.TextBrightness,
          mag::Run().font.TextFont, mag::Run().options.RotateMusic, mag::Run().options.MouseSupport};
}

struct Input {
  uint16_t key = 0;      // a key, or
  int col = 0, row = 0;  // a left click at a cell
};

// Opens the options screen (no sound card, no article) on a record, with
// the current row set first; gives the values after the inputs.
Values RunScreen(std::array<uint8_t, 7> record, int row, const std::vector<Input>& inputs,
                 std::vector<std::string>* screen = nullptr) {
  // The whole script is queued before Run starts the body. A wait follows each input so that the
  // screen can act on it before the next one arrives.
  Machine m(WithRecord(record));
  m.Wait(1);
  for (const Input& in : inputs) {
    if (in.key) m.Key(in.key);
    else m.Click(in.col, in.row);
    m.Wait(0.2);
  }
  Values v{};
  // The values are sampled after the last input while the screen is still open, so nothing done on
  // leaving can affect them.
  m.Wait(0.5).Probe([&] {
    v = Now();
    if (screen) *screen = VisibleRows();
  });
  m.Key(kEsc);
  // Run gives -1 when the body returns, so a screen that did not close on Esc would fail here at
  // the limit of 30.
  EXPECT_EQ(m.Run([&] {
    mag::LoadOptions();
    mag::Run().options.currentRow = row;
    mag::OptionsScreen(nullptr);
  }, 30), -1);
  return v;
}

TEST(OptionsScreen, KeysAndClicks) {
  const std::array<uint8_t, 7> rec = {12, 12, 3, 0, 0, 7, 0};
  struct Case {
    const char* what;
    std::array<uint8_t, 7> record;
    int row;
    std::vector<Input> inputs;
    Values after;
  };
  // What rec gives with row 1 current; the cases state only how they differ from it.
  const Values base{1, 12, 3, 7, 0, false, false};
  auto with = [&](std::function<void(Values&)> f) {
    Values v = base;
    f(v);
    return v;
  };
  // Option n sits on text row n + 8, counted from 1, and clicks act in columns 24 to 54. Up and
  // Down pass over rows 2 and 5 while these cannot act, but a digit still selects them. On Music
  // Vol, Enter wraps from 16 to 0 while Left and Right stop at the ends; on track and font, Left
  // goes from 0 to the last one.
  const std::vector<Case> cases = {
      {"Up from 3 skips row 2 without a card", rec, 3, {{kUp}}, with([](Values& v) { v.row = 1; })},
      {"Down from 1 skips row 2", rec, 1, {{kDown}}, with([](Values& v) { v.row = 3; })},
      {"Up from 6 skips row 5 without an article", rec, 6, {{kUp}}, with([](Values& v) { v.row = 4; })},
      {"Down from 9 wraps to 1, Up from 1 to 9", rec, 9, {{kDown}, {kUp}}, with([](Values& v) { v.row = 9; })},
      {"PgDn and PgUp", rec, 4, {{kPgDn}}, with([](Values& v) { v.row = 9; })},
      {"PgUp", rec, 4, {{kPgUp}}, with([](Values& v) { v.row = 1; })},
      {"2 selects row 2, where nothing acts", rec, 1, {{Digit(2)}, {kLeft}, {kRight}, {kEnter}},
       with([](Values& v) { v.row = 2; })},
      {"5 selects row 5; Enter there only rebuilds", rec, 1, {{Digit(5)}, {kEnter}},
       with([](Values& v) { v.row = 5; })},
      {"Enter on Music Vol at 16 gives 0", {16, 12, 3, 0, 0, 7, 0}, 1, {{kEnter}},
       with([](Values& v) { v.music = 0; })},
      {"Left at 0 and Right at 16 stay", {0, 12, 3, 0, 0, 7, 0}, 1, {{kLeft}, {kRight}, {kLeft}, {kLeft}},
       with([](Values& v) { v.music = 0; })},
      {"Right at 16 stays", {16, 12, 3, 0, 0, 7, 0}, 1, {{kRight}}, with([](Values& v) { v.music = 16; })},
      {"Enter on Brightness at 15 gives 0", {12, 12, 3, 0, 0, 15, 0}, 7, {{kEnter}},
       with([](Values& v) { v.row = 7, v.brightness = 0; })},
      {"Left on Brightness at 0 stays", {12, 12, 3, 0, 0, 0, 0}, 7, {{kLeft}},
       with([](Values& v) { v.row = 7, v.brightness = 0; })},
      {"Left on Text Font at 0 gives 11", rec, 8, {{kLeft}}, with([](Values& v) { v.row = 8, v.font = 11; })},
      {"Right on Music Track at 12 gives 0", {12, 12, 12, 0, 0, 7, 0}, 3, {{kRight}},
       with([](Values& v) { v.row = 3, v.tune = 0; })},
      {"Left on Music Track at 0 gives 12", {12, 12, 0, 0, 0, 7, 0}, 3, {{kLeft}},
       with([](Values& v) { v.row = 3, v.tune = 12; })},
      {"switches toggle", rec, 4, {{kRight}, {Digit(6)}, {kEnter}},
       with([](Values& v) { v.row = 6, v.rotate = true, v.mouse = true; })},
      {"a click on row 3 selects it and acts as Enter", rec, 1, {{0, 30, 11}},
       with([](Values& v) { v.row = 3, v.tune = 4; })},
      {"a click at column 23 selects nothing", rec, 1, {{0, 23, 11}}, base},
      {"a click at column 55 selects nothing", rec, 1, {{0, 55, 11}}, base},
      {"a click on row 8 selects nothing", rec, 1, {{0, 30, 8}}, base},
      {"a click on row 18 selects nothing", rec, 1, {{0, 30, 18}}, base},
      {"a click on row 5 without an article does nothing", rec, 1, {{0, 30, 13}}, base},
      {"a click on row 2 without a card does nothing", rec, 1, {{0, 30, 10}}, base},
      {"a click at column 54 on row 9 selects row 1 and raises the volume", rec, 3, {{0, 54, 9}},
       with([](Values& v) { v.music = 13; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RunScreen(c.record, c.row, c.inputs), c.after);
  }
}

TEST(OptionsScreen, FieldsAndGreyedRows) {
  std::vector<std::string> rows;
  // Left turns font 0 into font 11, whose name is Thin. The rows are indexed from 0, so text row 9
  // is rows[8].
  RunScreen({16, 12, 12, 1, 0, 15, 0}, 8, {{kLeft}}, &rows);
  EXPECT_EQ(rows[3].substr(21, 38), "\xD5\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD[  OPTIONS  ]"
                                   "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xB8");
  EXPECT_EQ(rows[8].substr(29, 28), "Music Vol [" + std::string(16, '\xDB') + "]");
  EXPECT_EQ(rows[9].substr(29, 28), "Sound Vol [" + std::string(16, '\xFA') + "]") << "no bar without a card";
  // Capitals mark the state in force: byte 3 of the record is 1, so ON, and byte 4 is 0, so OFF.
  EXPECT_EQ(rows[11].substr(29, 21), "Rotate Music [off/ON]");
  EXPECT_EQ(rows[13].substr(29, 22), "Mouse Support [OFF/on]");
  EXPECT_EQ(rows[14].substr(29, 28), "Brightness [" + std::string(15, '\xDB') + "]");
  EXPECT_EQ(rows[15].substr(29, 21), "Text Font  [\xFA\xFAThin\xFA\xFA]");
  const std::string name(mag::TuneNames[12]);
  // The name is centred in a field of 30 cells starting at index 25. A name of 21 characters would
  // have (30 - 21) / 2 = 4 dots before it.
  const int start = (30 - static_cast<int>(name.size())) / 2;
  EXPECT_EQ(rows[19].substr(25 + start, name.size()), name);
  EXPECT_EQ(rows[19].substr(25, start), std::string(start, '\xFA'));
}

// Damaged records are brought into range when they are read.
TEST(OptionsRecord, OutOfRangeValuesAreBroughtIntoRange) {
  struct Case {
    std::array<uint8_t, 7> stored;
    Values loaded;
  };
  // Volume and brightness above the top are cut to it (200 to 16, 16 to 15), while a tune above 12
  // or a font above 11 becomes 0, and a non-zero switch counts as on. The last case holds the
  // highest tune and font, which must be kept.
  const std::vector<Case> cases = {
      {{200, 17, 13, 5, 9, 16, 12}, {1, 16, 0, 15, 0, true, true}},
      {{16, 16, 255, 0, 0, 255, 255}, {1, 16, 0, 15, 0, false, false}},
      {{0, 0, 12, 1, 1, 0, 11}, {1, 0, 12, 0, 11, true, true}},
  };
  for (const Case& c : cases) {
    Machine m(WithRecord(c.stored));
    Values v{};
    EXPECT_EQ(m.Run([&] {
      mag::LoadOptions();
      v = Now();
      // Saving writes the corrected values, so a stored switch of 5 comes back as 1.
      mag::SaveOptions();
      const auto back = StoredRecord();
      EXPECT_EQ(back[3], c.loaded.rotate ? 1 : 0) << "switches are written as 0 or 1";
    }), -1);
    EXPECT_EQ(v, c.loaded);
  }
}

TEST(OptionsRecord, SavedOnLeavingAndDefaultsRestoredOverTheRecord) {
  // The two sets differ in every byte, so each comparison shows which of them is in the record.
  Machine m(WithRecord({10, 9, 3, 1, 0, 6, 2}, {12, 11, 5, 0, 1, 7, 4}));
  std::array<uint8_t, 7> while_open{}, after_close{}, after_default{};
  Values loaded{}, kept{};
  // Right on row 1 raises the volume from 10 to 11, and the probe reads the file before Esc.
  m.Wait(1).Key(kRight).Wait(0.2).Probe([&] { while_open = StoredRecord(); }).Key(kEsc);
  EXPECT_EQ(m.Run([&] {
    mag::LoadOptions();
    mag::Run().options.currentRow = 1;
    mag::OptionsScreen(nullptr);
    after_close = StoredRecord();
    loaded = Now();
    // This rewrites the stored record only: the file gets volume 12 while 11 stays in force.
    mag::RestoreDefaultOptions();
    after_default = StoredRecord();
    kept = Now();
  }, 30), -1);
  EXPECT_EQ(while_open, (std::array<uint8_t, 7>{10, 9, 3, 1, 0, 6, 2})) << "nothing is saved while open";
  EXPECT_EQ(after_close, (std::array<uint8_t, 7>{11, 9, 3, 1, 0, 6, 2}));
  EXPECT_EQ(after_default, (std::array<uint8_t, 7>{12, 11, 5, 0, 1, 7, 4}));
  EXPECT_EQ(kept, loaded) << "the values in force stay for this run";
}

// Rotate Music: at the end of the order list the tune fades to 32 over 32
// ticks, then the next tune starts at master volume 64; the screen shows
// its name on its next pass.
TEST(OptionsScreen, RotateMusicMovesToTheNextTune) {
  Machine m(WithRecord({12, 12, 4, 1, 0, 7, 0}));
  std::vector<std::string> rows;
  // The start values are unlike the expected ones, so a probe that never ran would fail the test.
  int tune_seen = -1, master = -1;
  bool pending = true;
  m.Wait(1).Probe([] {
    // Straight to the last line before the order list's closing jump
    // marker (tune 4 ends with one).
    mag::Run().tracker.orderPosition = static_cast<uint8_t>(mag::Run().tracker.orderLength - 2);
    mag::Run().tracker.line = 63;
    mag::Run().tracker.patternPosition = -1;
  });
  // Leaves time for the fade, the start of tune 5 and another pass of the screen.
  m.Wait(3).Probe([&] {
    tune_seen = mag::Run().options.TuneNumber;
    master = mag::Run().tracker.masterVolume;
    pending = mag::Run().options.RotatePending;
    rows = VisibleRows();
  });
  m.Key(kEsc);
  EXPECT_EQ(m.Run([&] {
    mag::LoadOptions();
    mag::StartTune(255);
    mag::OptionsScreen(nullptr);
  }, 30), -1);
  EXPECT_EQ(tune_seen, 5);
  EXPECT_EQ(master, 64);
  EXPECT_FALSE(pending);
  EXPECT_NE(rows[19].find(std::string(mag::TuneNames[5])), std::string::npos);
}

}  // namespace

namespace {

TEST(OptionsScreen, WithNoMusicTheTrackChangesAndNothingPlays) {
  Machine m(WithRecord({12, 12, 3, 0, 0, 7, 0}));
  bool playing = true;
  int tune = -1;
  std::vector<std::string> rows;
  m.Wait(1).Key(kRight).Wait(0.5).Probe([&] {
    playing = mag::IsMusicPlaying();
    tune = mag::Run().options.TuneNumber;
    rows = VisibleRows();
  });
  m.Key(kEsc);
  EXPECT_EQ(m.Run([&] {
    // Set before StartTune, so that no tune starts; Right on row 3 still moves the track number
    // from 3 to 4.
    mag::Run().Switches.NoMusic = true;
    mag::LoadOptions();
    mag::StartTune(255);
    mag::Run().options.currentRow = 3;
    mag::OptionsScreen(nullptr);
  }, 30), -1);
  // The switch is shared state and is cleared so that it cannot silence later tests.
  mag::Run().Switches.NoMusic = false;
  EXPECT_EQ(tune, 4);
  EXPECT_FALSE(playing);
  EXPECT_NE(rows[19].find(std::string(mag::TuneNames[4])), std::string::npos);
}

}  // namespace

namespace {

bool GlyphsOf(int font) {
  // The character generator keeps 32 bytes for each character, and a 16-row glyph fills the first
  // 16. The font table packs glyphs at 16 bytes each, 4096 for a font. Row 0 of 'A' (65) is thus
  // at 2080 in the one and at font * 4096 + 1040 in the other.
  for (int c : {'A', 'g', '7'})
    for (int row = 0; row < 16; ++row)
      if (vpc::Vga().font[c * 32 + row] != fontdata::kTextFonts[font * 4096 + c * 16 + row]) return false;
  return true;
}

// A font chosen on the options screen is in the character generator at
// once, and in every text screen set up afterwards.
TEST(OptionsScreen, AFontChangeIsLive) {
  Machine m(WithRecord({12, 12, 3, 0, 0, 7, 4}));
  bool before = false, not_yet = true, live = false, later = false;
  // The first probe also checks that font 3 is not loaded yet, or finding it after Left would
  // prove nothing.
  m.Wait(1).Probe([&] { before = GlyphsOf(4), not_yet = GlyphsOf(3); }).Key(kLeft).Wait(0.3).Probe([&] { live = GlyphsOf(3); }).Key(kEsc);
  EXPECT_EQ(m.Run([&] {
    mag::LoadOptions();
    mag::RestoreTextState();
    mag::Run().options.currentRow = 8;
    mag::OptionsScreen(nullptr);
    // Sets up a new text screen after the options screen has closed, to show that RestoreTextState
    // brings the chosen font back.
    mag::SetTextMode();
    mag::RestoreTextState();
    later = GlyphsOf(3);
  }, 30), -1);
  EXPECT_TRUE(before);
  EXPECT_FALSE(not_yet) << "fonts 3 and 4 differ";
  EXPECT_TRUE(live);
  EXPECT_TRUE(later);
}

}  // namespace
