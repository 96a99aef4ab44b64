// Fades, the tick handler, the text palette, the display start, fonts and
// the input state kept by the keyboard and mouse handlers.
#include <gtest/gtest.h>

#include "font_data.h"
#include "mag/screen/fade.h"
#include "mag/screen/font.h"
#include "mag/screen/input.h"
#include "mag/screen/text.h"
#include "mag/shell/run.h"
#include "mag/sound/timer.h"
#include "mag_fixture.h"
#include "support/machine_fixture.h"
#include "vpc/clock.h"
#include "vpc/keyboard.h"
#include "vpc/mouse.h"
#include "vpc/pit.h"
#include "vpc/ports.h"
#include "vpc/vga.h"

namespace {

using testing_support::MagTest;

// The timer goes in before the tick handler and the keyboard vector is saved before it is
// replaced. Setting step 0, level 64 and no pause gives tests a known start: full brightness and
// no fade under way.
class ScreenTest : public MagTest {
 protected:
  void SetUp() override {
    MagTest::SetUp();
    mag::InstallMusicTimer();
    mag::InstallTickHandler();
    mag::SaveKeyboardVector();
    mag::InstallKeyboardHandler();
    mag::Run().fade.step = 0;
    mag::Run().fade.level = 64;
    mag::Run().input.paused = false;
  }
  void TearDown() override {
    // The keyboard vector is put back first, while the run still stands; the base class then ends
    // the run through Halt.
    mag::RestoreKeyboardVector();
    MagTest::TearDown();
  }
  // Ticks of the 50 Hz timer until the running fade has ended.
  static int TicksUntilFadeEnds() {
    // Counts timer interrupts, sleeping between them, until the tick handler sets the step to 0.
    // With no fade running the result is 0; a fade that never reached its end would keep the loop
    // going for good.
    const uint64_t start = vpc::PitInterrupts();
    while (mag::Run().fade.step != 0) vpc::Hlt();
    return static_cast<int>(vpc::PitInterrupts() - start);
  }
  static void Tap(uint16_t key) {
    // The key is held for 0.05 s and the wait after its release is as long, so one tap costs 0.1
    // s, or about 5 ticks.
    vpc::KeyDown(key);
    RunFor(0.05);
    vpc::KeyUp(key);
    RunFor(0.05);
  }
};

// Levels run from 2 to 64 in steps of 2, so (64 - 2) / 2 = 31 ticks either way. The tick that
// reaches the limit also clears the step, with no extra tick to notice the end.
TEST_F(ScreenTest, FullFadesTakeThirtyOneTicks) {
  mag::Run().fade.level = 2;
  mag::Run().fade.step = 2;
  EXPECT_EQ(TicksUntilFadeEnds(), 31);
  EXPECT_EQ(mag::Run().fade.level, 64);
  mag::Run().fade.step = -2;
  EXPECT_EQ(TicksUntilFadeEnds(), 31);
  EXPECT_EQ(mag::Run().fade.level, 2);
}

// A step of -2 from level 2 would give 0. The level is held at 2 instead, and the first tick ends
// the fade.
TEST_F(ScreenTest, FadeOutFromTheBottomEndsAtOnce) {
  mag::Run().fade.level = 2;
  mag::Run().fade.step = -2;
  EXPECT_EQ(TicksUntilFadeEnds(), 1);
  EXPECT_EQ(mag::Run().fade.level, 2);
}

TEST_F(ScreenTest, PauseFreezesTheTickCounterButNotAFade) {
  Tap(vpc::kPauseKey);
  ASSERT_TRUE(mag::Run().input.paused);
  const uint16_t ticks = mag::Run().fade.tick_counter;
  mag::Run().fade.level = 2;
  mag::Run().fade.step = 2;
  // One second is about 50 ticks, enough for the 31 of the fade, while the paused counter must not
  // move at all.
  RunFor(1.0);
  EXPECT_EQ(mag::Run().fade.tick_counter, ticks);
  EXPECT_EQ(mag::Run().fade.step, 0);
  EXPECT_EQ(mag::Run().fade.level, 64);
  for (uint16_t modifier : {0x2A, 0x36, 0x1D, 0x38}) {
    Tap(modifier);
    EXPECT_TRUE(mag::Run().input.paused) << std::hex << modifier;
  }
  Tap(0x1E);  // A: resumes at once
  EXPECT_FALSE(mag::Run().input.paused);
  RunFor(1.0);
  // The counter starts again when the key goes down, so the tap's 0.1 s counts too: 1.1 s at 50
  // ticks a second is 55.
  EXPECT_NEAR(mag::Run().fade.tick_counter - ticks, 55, 2) << "1.1 s since the letter";
}

// The last value is 24575; the next tick gives 0, so code that compares two readings must allow
// for the wrap.
TEST_F(ScreenTest, TickCounterWrapsAt24576) {
  mag::Run().fade.tick_counter = 24574;
  vpc::Hlt();
  EXPECT_EQ(mag::Run().fade.tick_counter, 24575);
  vpc::Hlt();
  EXPECT_EQ(mag::Run().fade.tick_counter, 0);
}

TEST_F(ScreenTest, ApplyFadeWritesTheScaledBasePaletteInOneBurst) {
  for (int i = 0; i < 768; ++i) mag::Run().fade.base_palette[i] = static_cast<uint8_t>(i % 64);
  // Level 64 gives the base colours unchanged, since x * 64 >> 6 is x. At 33 a component of 63
  // becomes 2079 >> 6 = 32, and at 2 it becomes 126 >> 6 = 1, so the lowest level is not quite
  // black.
  for (uint8_t level : {64, 2, 33}) {
    std::vector<vpc::PortAccess> trace;
    vpc::SetPortTrace(&trace);
    mag::ApplyFade(level);
    vpc::SetPortTrace(nullptr);
    std::vector<uint8_t> dac;
    size_t first = 0;
    for (size_t i = 0; i < trace.size(); ++i) {
      // Port 3C8h selects the palette entry and 3C9h takes the components, three to an entry.
      // Starting at entry 0, the 768 writes fill all 256 entries because the index advances by
      // itself.
      if (trace[i].write && trace[i].port == 0x3C8) first = i;
      if (trace[i].write && trace[i].port == 0x3C9) dac.push_back(trace[i].value);
    }
    ASSERT_EQ(dac.size(), 768u);
    EXPECT_EQ(trace[first].value, 0);
    for (int i = 0; i < 768; ++i) ASSERT_EQ(dac[i], (mag::Run().fade.base_palette[i] * level) >> 6) << i;
    // The time within the frame, divided by the time of one line, gives the scan line; lines from
    // kDisplayLines on are not displayed.
    const int64_t line = (trace.back().time_ns % vpc::kFrameNs) / vpc::kLineNs;
    EXPECT_GE(line, vpc::kDisplayLines) << "the whole burst falls in the vertical blank";
  }
}

// The factor is (brightness + 1) / 8, rounded down and held to 63. For brightness 3, white is 63 *
// 4 / 8 = 31 and grey 42 * 4 / 8 = 21; for 15, grey would be 84 and is clamped.
TEST_F(ScreenTest, TextBrightnessScalesTheTextPalette) {
  struct Case {
    uint8_t brightness;
    int white, grey, blue_of_light_blue;
  } cases[] = {
      {7, 63, 42, 63},   // standard palette unchanged
      {0, 7, 5, 7},      // everything divided by 8
      {15, 63, 63, 63},  // doubled and clamped
      {3, 31, 21, 31},
  };
  for (const Case& c : cases) {
    mag::Run().fade.TextBrightness = c.brightness;
    mag::RebuildTextPalette();
    EXPECT_EQ(mag::Run().fade.base_palette[0x3F * 3], c.white) << int(c.brightness);
    EXPECT_EQ(mag::Run().fade.base_palette[0x07 * 3], c.grey) << int(c.brightness);
    EXPECT_EQ(mag::Run().fade.base_palette[0x39 * 3 + 2], c.blue_of_light_blue) << int(c.brightness);
    // Entry 64 is the first one past the 64 text colours, and its red must stay 0.
    EXPECT_EQ(mag::Run().fade.base_palette[64 * 3], 0);
  }
  mag::Run().fade.TextBrightness = 7;
}

TEST_F(ScreenTest, SetDisplayStartWaitsThirtyTwoLinesThenWritesTheCrtc) {
  std::vector<vpc::PortAccess> trace;
  vpc::SetPortTrace(&trace);
  // Start at the top of the display so that no vertical blank falls inside.
  while (!(vpc::inp(0x3DA) & 8)) {
  }
  // Bit 3 of the status port marks the vertical retrace and bit 0 a blanked beam. Waiting for the
  // first and then for the end of the second stops at the first visible line.
  while (vpc::inp(0x3DA) & 1) {
  }
  trace.clear();
  const int64_t start = vpc::Now();
  mag::SetDisplayStart(0x1234, 5);
  vpc::SetPortTrace(nullptr);
  std::vector<std::pair<uint16_t, uint8_t>> writes;
  for (const auto& a : trace) {
    if (a.write) writes.emplace_back(a.port, a.value);
  }
  // The start address goes out low byte first, register 0Dh before 0Ch, and the preset row scan in
  // register 08h comes last.
  const std::vector<std::pair<uint16_t, uint8_t>> expected = {{0x3D4, 0x0D}, {0x3D5, 0x34}, {0x3D4, 0x0C},
                                                             {0x3D5, 0x12}, {0x3D4, 0x08}, {0x3D5, 5}};
  EXPECT_EQ(writes, expected);
  EXPECT_EQ(vpc::VgaStartAddress(), 0x1234);
  EXPECT_EQ(vpc::VgaPresetRowScan(), 5);
  // The six CRTC writes end the trace, so the sixth entry from the end is the first of them. Its
  // time should be 32 lines of 0.031778 ms after the call, about 1.017 ms, give or take roughly
  // one line.
  const double ms = static_cast<double>(trace[trace.size() - 6].time_ns - start) / 1e6;
  EXPECT_NEAR(ms, 32 * 0.031778, 0.035);
}

TEST_F(ScreenTest, AttributeHelpers) {
  // Columns and rows count from 1. Row 2 begins at byte 160, after 80 cells of a character and an
  // attribute byte each; column 4 therefore has its character at row[6] and its attribute at
  // row[7].
  uint8_t* row = mag::TextPage() + 160;
  for (int i = 0; i < 10; ++i) row[i * 2] = 'x';
  row[6] = 0xFF;
  mag::SetAttrUntilFF(1, 2, 10, 0x1F);
  EXPECT_EQ(row[5], 0x1F);
  EXPECT_EQ(row[7], 0x07) << "stops before the 0FFh cell";
  mag::SetAttrUntilFF(4, 2, 5, 0x4E);
  EXPECT_EQ(row[7], 0x07) << "a first cell of 0FFh changes nothing";
  mag::SetAttr(4, 2, 2, 0x4E);
  EXPECT_EQ(row[7], 0x4E);
  EXPECT_EQ(row[9], 0x4E);
}

TEST_F(ScreenTest, FontLoadKeepsGlyph255AndHidesTheCursor) {
  // The cursor gets a visible shape first, so that finding it disabled later is the work of the
  // font load.
  vpc::BiosSetCursorShape(13, 14);
  const uint8_t own255 = vpc::Vga().font[255 * 32 + 7];
  for (uint8_t font : {0, 5, 11, 12, 200}) {
    mag::Run().font.TextFont = font;
    mag::SetTextFont();
    const int used = font < 12 ? font : 0;  // a damaged index falls back to the first font
    for (int row = 0; row < 16; ++row) {
      // The card keeps 32 bytes for a glyph but the font data only 16, so the two sides index the
      // same glyph with different strides; a whole font is 256 * 16 = 4096 bytes.
      ASSERT_EQ(vpc::Vga().font['A' * 32 + row], fontdata::kTextFonts[used * 4096 + 'A' * 16 + row]) << int(font);
    }
    EXPECT_EQ(vpc::Vga().font[255 * 32 + 7], own255);
    EXPECT_FALSE(vpc::VgaCursorEnabled());
  }
  mag::Run().font.TextFont = 0;
}

TEST_F(ScreenTest, HeldKeyFlagsFollowPressAndRelease) {
  struct Case {
    uint16_t key;
    int index;
  } cases[] = {{0x39, mag::kHeldSpace},           {vpc::kExtended | 0x47, mag::kHeldHome},
               {vpc::kExtended | 0x48, mag::kHeldUp}, {vpc::kExtended | 0x49, mag::kHeldPgUp},
               {vpc::kExtended | 0x4B, mag::kHeldLeft}, {vpc::kExtended | 0x4D, mag::kHeldRight},
               {vpc::kExtended | 0x4F, mag::kHeldEnd}, {vpc::kExtended | 0x50, mag::kHeldDown},
               {0x51, mag::kHeldPgDn}};
  for (const Case& c : cases) {
    vpc::KeyDown(c.key);
    RunFor(1.0);  // long enough for the typematic repeat
    EXPECT_EQ(mag::Run().input.held_keys[c.index], 1) << std::hex << c.key;
    vpc::KeyUp(c.key);
    RunFor(0.05);
    EXPECT_EQ(mag::Run().input.held_keys[c.index], 0) << std::hex << c.key;
  }
  while (vpc::KeyPressed()) vpc::ReadKey();
}

TEST_F(ScreenTest, MouseHandlerKeepsPressesAndMotion) {
  mag::MouseStart();
  ASSERT_TRUE(mag::Run().input.MouseState.present);
  EXPECT_TRUE(mag::Run().input.MouseState.showRequest);
  mag::Run().input.MouseState.showRequest = false;
  vpc::MouseMoveTo(100, 40);
  vpc::MouseButton(0, true);
  RunFor(0.01);
  EXPECT_TRUE(mag::Run().input.MouseState.leftDown);
  // The press at x = 100 is kept as 96, the multiple of 8 below it; y = 40 is already a multiple
  // of 8.
  EXPECT_EQ(mag::Run().input.MouseState.pressX, 96);
  EXPECT_EQ(mag::Run().input.MouseState.pressY, 40);
  EXPECT_TRUE(mag::Run().input.MouseState.showRequest);
  vpc::MouseButton(0, false);
  RunFor(0.01);
  EXPECT_FALSE(mag::Run().input.MouseState.leftDown) << "a released click is never seen";
  mag::ClearMouseEvents();
  vpc::MouseMotion(0, -30);
  vpc::MouseMotion(0, 10);
  RunFor(0.01);
  // Motion adds up between clears: -30 and then 10 leave -20. A handler that kept just the latest
  // report would give 10.
  EXPECT_EQ(mag::Run().input.MouseState.motionY, -20);
  vpc::MouseButton(1, true);
  RunFor(0.01);
  EXPECT_TRUE(mag::Run().input.MouseState.rightDown);
}

TEST_F(ScreenTest, WithoutAMouseNothingIsShown) {
  vpc::Profile p = profile_;
  p.mouse = false;
  PowerOnWith(p);
  // The state is emptied so that present and pointerVisible can become true only through the calls
  // that follow.
  mag::Run().input.MouseState = {};
  mag::MouseStart();
  EXPECT_FALSE(mag::Run().input.MouseState.present);
  mag::ShowPointer();
  EXPECT_FALSE(mag::Run().input.MouseState.pointerVisible);
  EXPECT_FALSE(vpc::MousePointerShown());
}

}  // namespace
