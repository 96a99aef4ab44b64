// The game's screens on the test machine: the background stream, the HUD
// digits' places, the shake, the title's fade reversal, Esc in play, and
// the win screen's first second.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "harness.h"
#include "mag/game/screens.h"
#include "mag/gfx/sprite.h"
#include "mag/screen/fade.h"
#include "mag/screen/text.h"
#include "mag/shell/archive.h"
#include "mag/shell/run.h"
#include "vpc/clock.h"
#include "vpc/keyboard.h"
#include "vpc/memory.h"
#include "vpc/vga.h"

namespace {

using testing_reader::Archive;
using testing_reader::Machine;

constexpr uint16_t kEnterScan = 0x1C, kEscScan = 0x01;

TEST(GameBackground, UnpackReadsEveryCode) {
  // Row 0: 7, run of 300 colour 2 (code 2), run of 19 colour 9 (code 1).
  // Row 1: a copy of row 0. Row 2 on: colour 0 as runs.
  std::vector<uint8_t> stream = {7, 2, 2, 44, 1, 1, 9, 19, 3, 0};
  // A code 1 run has a one-byte length, so a 320-pixel row of one colour takes two runs, 255 + 65.
  // Code 2 has a two-byte length, low byte first: 44 + 256 * 1 = 300.
  for (int r = 2; r < 200; ++r) {
    stream.insert(stream.end(), {1, 0, 255});
    stream.insert(stream.end(), {1, 0, 65});
  }
  // 0xEE is none of the stream's colours, so a pixel left unwritten fails its check, down to the
  // last one at 63999.
  std::vector<uint8_t> out(64000, 0xEE);
  mag::UnpackBackground(stream.data(), out.data());
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(out[1], 2);
  EXPECT_EQ(out[300], 2);
  EXPECT_EQ(out[301], 9);
  EXPECT_EQ(out[319], 9);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 320, out.begin() + 320)) << "row 1 copies row 0";
  EXPECT_EQ(out[640], 0);
  EXPECT_EQ(out[63999], 0);
}

// The pieces need the machine: graphics mode, the shared buffer, a
// background block.
void WithGameScreen(const std::function<void()>& fn) {
  Archive a;
  Machine m(a);
  EXPECT_EQ(m.Run([&] {
              mag::SetGraphicsMode();
              mag::GameRunState& game = mag::Run().game;
              // DosAlloc counts in paragraphs of 16 bytes; the one added covers the remainder that
              // the division drops. The block's own segment is kept apart from background, which
              // lies one paragraph higher and is where the 64,000 pixels start.
              game.background_block = vpc::DosAlloc(mag::kBackgroundBlockSize / 16 + 1);
              // A failed ASSERT leaves only this lambda, so fn does not run without a background.
              ASSERT_NE(game.background_block, 0);
              game.background = uint16_t(game.background_block + 1);
              std::memset(vpc::MemAt(game.background, 0), 0, 64000);
              mag::BuildHud();
              fn();
            }, 30),
            -1);
}

const uint8_t* ScreenAt(int x, int y) { return vpc::MemAt(0xA000, uint16_t(y * 320 + x)); }

// Whether the sprite's non-zero pixels are on the screen at (x, y).
bool SpriteShownAt(const uint8_t* sprite, int x, int y) {
  // Pixels start after a 4-byte header, row by row. Zeros are skipped, since the background shows
  // there. A sprite of zeros alone would therefore pass, which is why the score test also counts
  // the label's lit pixels.
  const int w = mag::SpriteWidth(sprite), h = mag::SpriteHeight(sprite);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      const uint8_t s = sprite[4 + j * w + i];
      if (s != 0 && *ScreenAt(x + i, y + j) != s) return false;
    }
  return true;
}

TEST(GameFrame, ScoreAndLivesDigitsInTheirPlaces) {
  WithGameScreen([] {
    mag::GameRunState& game = mag::Run().game;
    mag::NewGame(game.world);
    game.world.score = 1000;
    game.world.lives = 1;
    mag::DrawFrame(true);
    EXPECT_TRUE(SpriteShownAt(game.digits[1].data(), 108, 0)) << "four digits from x = 108";
    // Digits are 8 pixels apart: j = 2, 3, 4 gives x = 116, 124, 132 for the three zeros after the
    // 1 at 108.
    for (int j = 2; j <= 4; ++j) EXPECT_TRUE(SpriteShownAt(game.digits[0].data(), 100 + 8 * j, 0)) << j;
    EXPECT_TRUE(SpriteShownAt(game.digits[1].data(), 249, 0)) << "one life at x = 249";
    EXPECT_TRUE(SpriteShownAt(game.score_label.data(), 64, 0));
    EXPECT_TRUE(SpriteShownAt(game.lives_label.data(), 205, 0));
    // The labels hold lettering.
    int lit = 0;
    for (int k = 4; k < mag::kLabelSpriteSize; ++k) lit += game.score_label[size_t(k)] != 0;
    EXPECT_GT(lit, 40);
  });
}

TEST(GameFrame, TheShakeLeavesTheBottomRows) {
  WithGameScreen([] {
    mag::GameRunState& game = mag::Run().game;
    mag::NewGame(game.world);
    struct Step {
      int16_t timer, d;
    };
    // d is how far the picture moves up: one row at timer 7, four at 4, one again at 1. Screen row
    // 0 then shows row d of the shared buffer, and the last d rows keep the fill.
    for (const Step s : {Step{7, 1}, Step{4, 4}, Step{1, 1}}) {
      std::memset(vpc::MemAt(0xA000, 0), 0xEE, 64000);
      game.world.shake_timer = s.timer;
      mag::DrawFrame(true);
      EXPECT_EQ(game.world.shake_timer, s.timer - 1);
      const uint8_t* shared = mag::SharedBuffer();
      EXPECT_EQ(std::memcmp(ScreenAt(0, 0), shared + 320 * s.d, size_t(320 * (200 - s.d))), 0) << s.timer;
      for (int y = 200 - s.d; y < 200; ++y) EXPECT_EQ(*ScreenAt(0, y), 0xEE) << "row " << y << " timer " << s.timer;
    }
  });
}

TEST(GameScreens, TitleFadeReversesAtAKeyAndEscLeavesPlayWithoutTheWinScreen) {
  Archive a;
  Machine m(a);
  int8_t step_after_key = 0;
  uint8_t level_at_key = 0;
  bool win_text = false;
  uint8_t mode_after_esc = 0;
  // The script is queued before Run starts, and its probes write to the locals above. The key
  // comes at about 0.3 s, with the fade in under way; Esc follows some 3 s later, in play.
  m.Wait(0.3).Probe([&] { level_at_key = mag::Run().fade.level; }).Key(kEnterScan);
  m.Probe([&] { step_after_key = mag::Run().fade.step; });
  m.Wait(3).Key(kEscScan);
  double returned_at = 0;
  EXPECT_EQ(m.Run([&] {
              mag::Run().fade.level = 2;  // as the menu leaves it
              mag::Run().fade.step = 0;
              mag::RunGame("The password is", "\"X\"");
              win_text = mag::Run().game.world.score >= mag::kWinningScore;
              mode_after_esc = vpc::Vga().mode;
              returned_at = double(vpc::Now()) / vpc::kNsPerSecond;
            }, 30),
            -1);
  EXPECT_GT(level_at_key, 2);
  EXPECT_LT(level_at_key, 64) << "the key came during the fade in";
  // A negative step means that the level now falls: the key turned the fade round before it
  // reached full colour.
  EXPECT_EQ(step_after_key, -2);
  EXPECT_FALSE(win_text);
  EXPECT_EQ(mode_after_esc, 3) << "back in text mode";
  EXPECT_LT(returned_at, 3.5 + 1.5) << "Esc fades out and returns";
  EXPECT_EQ(mag::Run().game.background_block, 0) << "the background block is freed";
}

TEST(GameScreens, TheWinScreenDiscardsKeysForASecond) {
  Archive a;
  Machine m(a);
  double left_at = 0;
  // Keys at about 0.5 s and 1.5 s: the first falls in the second in which keys are thrown away,
  // the next ends the screen. The upper bound leaves about 2 s for closing.
  m.Wait(0.5).Key(kEnterScan).Wait(1.0).Key(kEnterScan);
  EXPECT_EQ(m.Run([&] {
              mag::SetGraphicsMode();
              mag::BuildHud();
              mag::WinScreen("The password is", "\"X\"");
              left_at = double(vpc::Now()) / vpc::kNsPerSecond;
            }, 30),
            -1);
  EXPECT_GT(left_at, 1.5) << "the key at 0.5 s did not end the screen";
  EXPECT_LT(left_at, 3.5);
}

}  // namespace
