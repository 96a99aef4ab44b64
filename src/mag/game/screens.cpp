/*
 * Runs one round of the mini-game, from allocating the background buffer to the return to text
 * mode. RunGame prepares the lettering, shows the title, unpacks the background and hands over to
 * PlayLoop, which on each pass draws the current state and then steps the rules. The screens share
 * the run's fade record: they set its step and wait for its level, where level 2 marks a finished
 * fade-out. Frames are composed in the shared buffer and then copied to video memory, while text
 * is printed on the screen first and shaded through that same buffer.
 */
#include "mag/game/screens.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "game/game_art.h"
#include "mag/gfx/sprite.h"
#include "mag/screen/fade.h"
#include "mag/screen/input.h"
#include "mag/screen/text.h"
#include "mag/shell/archive.h"
#include "mag/shell/exitpath.h"
#include "mag/shell/run.h"
#include "mag/sound/effects.h"
#include "vpc/clock.h"
#include "vpc/interrupts.h"
#include "vpc/keyboard.h"
#include "vpc/memory.h"
#include "vpc/vga.h"

namespace mag {
namespace {

GameRunState& Game() { return Run().game; }

constexpr uint8_t kGlyphColour = 31;
constexpr uint8_t kLogoColour = 176;

// The title screen's colours for the logo, in turn.
constexpr uint8_t kColourCycle[8][3] = {{0, 31, 0},  {15, 15, 63}, {31, 0, 0},  {31, 63, 31},
                                        {0, 0, 47},  {63, 31, 31}, {47, 0, 47}, {47, 23, 0}};

uint16_t SharedSegment() { return Run().archive.shared_buffer_segment; }

void DiscardKeys() {
  while (vpc::KeyPressed()) vpc::ReadKey();
}

const uint8_t* PlayerSprite(int n) { return gameart::kPlayerSprites + n * gameart::kPlayerSpriteSize; }
const uint8_t* ButtonSprite(int n) { return gameart::kButtonSprites + n * gameart::kButtonSpriteSize; }
const uint8_t* TurtleSprite(int n) { return gameart::kTurtleSprites + n * gameart::kTurtleSpriteSize; }

void DrawNumber(int32_t value, int x, int y) {
  // The first digit lands at x + 8, not at x: a score of 300 drawn at x = 100 has its digits at
  // 108, 116 and 124, clear of the label that ends at 103.
  const std::string digits = std::to_string(value);
  for (size_t j = 1; j <= digits.size(); ++j)
    DrawSprite(int16_t(x + 8 * int(j)), int16_t(y), Game().digits[size_t(digits[j - 1] - '0')].data(), kSpriteMasked);
}

}  // namespace

void TitleScreen() {
  ClearDrawTarget();
  DrawCentredText(3, "ZTG Proudly Presents", 224, 3);
  DrawCentredText(9, "Instructions", 224, 4);
  DrawCentredText(11, "Hit turtles from underneath", 45, 7);
  DrawCentredText(13, "Run over flipped turtles", 46, 7);
  DrawCentredText(15, "Hit \"ZTG\" button to shake screen", 47, 7);
  DrawCentredText(17, "Get 1000 points to win!", 48, 7);
  DrawCentredText(20, "Controls", 224, 4);
  DrawText(10, 22, "Move ", 126, 7);
  DrawText(15, 22, "\x1B \x1A", 0, 8);
  DrawText(22, 22, "Jump ", 126, 7);
  DrawText(27, 22, "Space", 0, 8);
  DrawSprite(59, 28, gameart::kLogo, kSpriteOpaque);
  FadeState& fade = Run().fade;
  fade.step = 2;
  int passes = 0, c = 0;
  for (;;) {
    std::memcpy(&fade.base_palette[kLogoColour * 3], kColourCycle[c], 3);
    // The colour moves on after 50 passes, so the eight entries take 400 passes to come round.
    if (++passes % 50 == 0) c = (c + 1) % 8;
    ApplyFade(fade.level);
    if (vpc::KeyPressed()) {
      DiscardKeys();
      fade.step = -2;
    }
    // A key only turns the fade round. The loop goes on until the fade has come to rest at level
    // 2, so the title is dark before play begins.
    if (fade.step == 0 && fade.level == 2) break;
  }
  std::memset(&fade.base_palette[kLogoColour * 3], 0, 3);
}

namespace {

void PlayLoop() {
  GameState& g = Game().world;
  const WorldIo io = MachineWorldIo();
  FadeState& fade = Run().fade;
  fade.step = 2;
  Game().last_level = 0;
  do {
    bool synchronised = false;
    // A pass that applied a new fade level counts as synchronised, so DrawFrame does not wait for
    // another retrace in the same frame.
    if (fade.level != Game().last_level) {
      Game().last_level = fade.level;
      ApplyFade(Game().last_level);
      synchronised = true;
    }
    DrawFrame(synchronised);
    UpdateWorld(g, io);
    while (vpc::KeyPressed()) {
      const uint8_t c = vpc::ReadKey();
      // An extended key arrives as 0 followed by its scan code. The second read drops that code,
      // which would otherwise be taken for a key of its own.
      if (c == 0) {
        vpc::ReadKey();
      } else if (c == 27) {
        g.quit = true;
      }
    }
    // The ending flag lets a win start the fade-out just once; the world keeps moving until level
    // 2 has been applied.
    if (g.score >= kWinningScore && !g.ending) {
      fade.step = -2;
      g.ending = true;
    }
    if (g.lives == 0) g.quit = true;
    if (g.quit) {
      fade.step = -2;
      g.ending = true;
    }
  } while (!(g.ending && Game().last_level == 2));
  DiscardKeys();
}

}  // namespace

void WinScreen(std::string_view caption, std::string_view password) {
  ClearDrawTarget();
  DrawCentredText(11, caption, 48, 6);
  DrawCentredText(13, password, 48, 6);
  DrawCentredText(15, "Press a key to continue", 224, 3);
  DrawSprite(55, 70, gameart::kLogo, kSpriteBehind);
  FadeState& fade = Run().fade;
  fade.step = 2;
  // Keys pressed in the first 50 ticks are thrown away, so a jump still being hammered from play
  // does not dismiss the password unseen.
  fade.tick_counter = 0;
  for (;;) {
    ApplyFade(fade.level);
    if (fade.tick_counter < 50) DiscardKeys();
    if (vpc::KeyPressed() && fade.tick_counter >= 50) break;
  }
  DiscardKeys();
  fade.step = -2;
  while (fade.level != 2) ApplyFade(fade.level);
}

WorldIo MachineWorldIo() {
  WorldIo io;
  // WorldIo holds plain function pointers, so the lambdas capture nothing; the context stays null
  // and the held keys come from Run().
  io.held = [](void*, GameKey k) {
    const HeldKey h = k == GameKey::kLeft ? kHeldLeft : k == GameKey::kRight ? kHeldRight : kHeldSpace;
    return Run().input.held_keys[h] != 0;
  };
  io.effect = [](void*, int n) { PlayEffect(n); };
  return io;
}

void ShadeText(int column, int row, int length, uint8_t base, uint8_t divisor) {
  // Only the cells on the screen: a text longer than the row would reach
  // past the buffers.
  const int x1 = 8 * (column - 1), x2 = std::min(8 * (column + length - 1), kScreenWidth) - 1;
  const int y1 = 8 * (row - 1), y2 = 8 * row - 1;
  if (x1 < 0 || x1 > x2 || y1 < 0 || y2 >= kScreenHeight || divisor == 0) return;
  uint8_t* shared = SharedBuffer();
  auto screen = [](int x, int y) { return int(*vpc::MemAt(kVideoSegment, uint16_t(y * kScreenWidth + x))); };
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) {
      // Each pixel takes the sum of itself, its left and its upper neighbour. With glyph colour
      // 31, divisor 3 and base 224, three lit pixels give 93 / 3 = 31 and colour 255, one lit
      // pixel gives 234, and none stays 0. The result goes to the shared buffer because the
      // neighbours still to be read on the screen must be unshaded.
      const int s = screen(x - 1, y) + screen(x, y - 1) + screen(x, y);
      const int t = s / divisor;
      shared[y * kScreenWidth + x] = t == 0 ? 0 : uint8_t(base + t);
    }
  OverlayRect(SharedSegment(), kVideoSegment, int16_t(x1), int16_t(y1), int16_t(x2), int16_t(y2));
}

void DrawText(int column, int row, std::string_view text, uint8_t base, uint8_t divisor) {
  if (text.empty()) return;
  Run().text.attr = kGlyphColour;
  GotoXY(column, row);
  for (char ch : text) {
    vpc::Regs r;
    // BIOS teletype output (AH = 0Eh) prints the character and advances the cursor; in graphics
    // modes BL is the glyph's colour.
    r.ax = uint16_t(0x0E00 | uint8_t(ch));
    r.bx = kGlyphColour;
    vpc::Int10(r);
  }
  ShadeText(column, row, int(text.size()), base, divisor);
}

// Columns count from 1 to 40: a text of 20 characters starts at 21 - 10 = 11 and ends at column
// 30.
void DrawCentredText(int row, std::string_view text, uint8_t base, uint8_t divisor) {
  // A text wider than the screen starts at its left edge.
  DrawText(std::max(1, 21 - (int(text.size()) + 1) / 2), row, text, base, divisor);
}

// Prints the HUD lettering and grabs it back from video memory as sprites, so graphics mode must
// be on; RunGame blacks the palette first to keep this out of sight. The grab rectangles follow
// the text columns: column 14 starts at x = 104, and the digits stand two columns, 16 pixels,
// apart.
void BuildHud() {
  DrawText(2, 2, "Lives", 48, 6);
  DrawText(8, 2, "Score", 48, 6);
  DrawText(14, 2, "0 1 2 3 4 5 6 7 8 9", 224, 3);
  Sprites().DrawTarget = kVideoSegment;
  GrabSprite(8, 8, 47, 15, Game().lives_label.data());
  GrabSprite(56, 8, 95, 15, Game().score_label.data());
  for (uint16_t i = 0; i < 10; ++i)
    GrabSprite(uint16_t(104 + 16 * i), 8, uint16_t(111 + 16 * i), 15, Game().digits[i].data());
}

// Expands a run-length stream until the screen is full, so the stream must describe all
// kScreenSize pixels. Codes 1 and 2 are runs with an 8-bit and a low-byte-first 16-bit count: 2,
// 7, 64, 1 writes 320 pixels of colour 7. Code 3 repeats an earlier row. Any other byte is one
// pixel, so colours 1 to 3 have to be written as runs.
void UnpackBackground(const uint8_t* stream, uint8_t* out) {
  uint32_t n = 0;
  auto fill = [&](uint8_t c, uint32_t count) {
    for (uint32_t k = 0; k < count && n < kScreenSize; ++k) out[n++] = c;
  };
  while (n < kScreenSize) {
    const uint8_t code = *stream++;
    if (code == 1) {
      fill(stream[0], stream[1]);
      stream += 2;
    } else if (code == 2) {
      fill(stream[0], uint32_t(stream[1] | stream[2] << 8));
      stream += 3;
    } else if (code == 3) {
      // Only a row already written can be copied.
      const uint32_t from = uint32_t(stream[0]) * kScreenWidth;
      ++stream;
      for (uint32_t k = 0; k < kScreenWidth && n < kScreenSize && from + k < n; ++k) out[n++] = out[from + k];
    } else {
      out[n++] = code;
    }
  }
}

void DrawFrame(bool synchronised) {
  const GameState& g = Game().world;
  CopyScreen(Game().background, SharedSegment());
  Sprites().DrawTarget = SharedSegment();
  // Three uses left show button sprite 0, one use left shows sprite 2, and a spent button is not
  // drawn.
  if (g.shake_uses > 0) DrawSprite(144, 144, ButtonSprite(3 - g.shake_uses), kSpriteOpaque);
  for (const Turtle& t : g.turtles) {
    if (!t.active) continue;
    // Ten sprites per speed level: 0 to 7 walk, 8 and 9 lie flipped. The quotient is 3 when the
    // timer is at 500 and climbs ever faster to 19 at 1, so the wriggling quickens as the turtle
    // is about to get up.
    const int n = t.flip_timer == 0 ? t.heading * 4 + t.step : 8 + (2000 / (t.flip_timer + 100)) % 2;
    DrawSprite(t.x, t.y, TurtleSprite(t.speed_level * 10 + n), t.kicked ? kSpriteMasked : kSpriteBehind);
  }
  DrawSprite(g.player.x, g.player.y, PlayerSprite(g.player.facing * 8 + g.player.frame), kSpriteMasked);
  DrawNumber(g.score, 100, 0);
  DrawSprite(64, 0, Game().score_label.data(), kSpriteMasked);
  DrawNumber(g.lives, 241, 0);
  DrawSprite(205, 0, Game().lives_label.data(), kSpriteMasked);
  if (!synchronised) WaitVerticalRetrace();
  GameState& w = Game().world;
  if (w.shake_timer == 0) {
    CopyScreen(SharedSegment(), kVideoSegment);
  } else {
    // The offset runs 1, 2, 3, 4, 3, 2, 1 as the timer falls from 7 to 1. The timer is counted
    // down here, by drawn frames, and not in UpdateWorld.
    const int d = 4 - std::abs(4 - w.shake_timer);
    CopyRows(SharedSegment(), kVideoSegment, int16_t(d), 199, 0);
    --w.shake_timer;
  }
}

void RunGame(std::string_view caption_in, std::string_view password_in) {
  const std::string caption(caption_in.substr(0, 255)), password(password_in.substr(0, 255));
  GameRunState& game = Game();
  // DOS hands out memory in 16-byte paragraphs. The picture is used from one paragraph into the
  // block, so the block's own segment is kept for DosFree.
  game.background_block = vpc::DosAlloc(kBackgroundBlockSize / 16 + 1);
  if (game.background_block == 0) Halt(1);
  game.background = uint16_t(game.background_block + 1);
  // Seeded from the BIOS clock.
  game.world.random_seed = uint32_t(vpc::PeekW(0x40, 0x6C) | vpc::PeekW(0x40, 0x6E) << 16);
  SetGraphicsMode();
  BlackPalette();
  BuildHud();
  std::memcpy(Run().fade.base_palette.data(), gameart::kPalette, 768);
  TitleScreen();
  UnpackBackground(gameart::kBackground, vpc::MemAt(game.background, 0));
  NewGame(game.world);
  Run().fade.tick_counter = 0;
  PlayLoop();
  // The score decides, not how the loop ended: leaving with Esc after reaching 1000 still shows
  // the password.
  if (game.world.score >= kWinningScore) WinScreen(caption, password);
  SetTextMode();
  vpc::DosFree(game.background_block);
  game.background_block = game.background = 0;
}

}  // namespace mag
