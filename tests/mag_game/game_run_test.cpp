// The game from its menu entry to the locked sub-menu it opens: the bot
// plays to 1000 points, the password is read off the win screen's pixels
// against the BIOS font, and typed into the gate.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "bot.h"
#include "harness.h"
#include "mag/game/screens.h"
#include "mag/menu/menu.h"
#include "mag/screen/input.h"
#include "mag/shell/run.h"
#include "vpc/interrupts.h"
#include "vpc/keyboard.h"
#include "vpc/memory.h"
#include "vpc/vga.h"

namespace {

using testing_reader::Archive;
using testing_reader::Machine;

constexpr uint16_t kEnterScan = 0x1C, kEscScan = 0x01;

bool Lit(uint8_t ch, int x, int y) {
  if (x < 0 || y < 0) return false;
  const vpc::FarPtr font = vpc::GetIntVec(0x43);
  return vpc::PeekB(font.seg, uint16_t(font.off + ch * 8 + y)) & (0x80 >> x);
}

// Text row `row` (1-based) of the mode 13h screen as lettered by DrawText
// in the ramp from `base`: each cell is matched against the pixels the
// shading colours (the glyph and its fringe to the right and below); the
// logo drawn behind the text has colours of its own.
std::string ReadLetteredRow(int row, uint8_t base) {
  std::string text;
  uint8_t prev = ' ';
  for (int col = 0; col < 40; ++col) {
    char found = '?';
    for (int c = 32; c < 127; ++c) {
      bool match = true;
      for (int y = 0; y < 8 && match; ++y)
        for (int x = 0; x < 8 && match; ++x) {
          const bool want = Lit(uint8_t(c), x, y) || Lit(uint8_t(c), x, y - 1) ||
                            (x == 0 ? Lit(prev, 7, y) : Lit(uint8_t(c), x - 1, y));
          const uint8_t v = *vpc::MemAt(0xA000, uint16_t(((row - 1) * 8 + y) * 320 + col * 8 + x));
          const bool got = v > base && v <= base + 15;
          match = want == got;
        }
      if (match) {
        found = char(c);
        break;
      }
    }
    text.push_back(found);
    prev = uint8_t(found);
  }
  const size_t a = text.find_first_not_of(' '), b = text.find_last_not_of(' ');
  return a == std::string::npos ? "" : text.substr(a, b - a + 1);
}

bool ScreenHas(const std::string& s) {
  for (const std::string& row : testing_reader::VisibleRows())
    if (row.find(s) != std::string::npos) return true;
  return false;
}

TEST(GameRun, PlaysTo1000AndOpensTheLockedMenuWithThePasswordShown) {
  Archive a;
  mag::MenuRecord vault = testing_reader::Layout(1, 0);
  vault.Offset[0] = a.Add(testing_reader::Rows({"", "  1   Hidden things"}));
  vault.Kind[1] = mag::kBackEntryAltCode;
  mag::MenuRecord r = testing_reader::Layout(2, 0);
  r.Offset[0] = a.Add(testing_reader::Rows({"", "  1   The game", "  2   Locked"}));
  r.Kind[1] = int16_t(mag::EntryKind::PasswordGame);
  const std::string secret = "TURTLE SOUP";
  r.Offset[1] = a.Add(std::vector<uint8_t>(secret.begin(), secret.end()));
  r.Length[1] = int32_t(secret.size());
  r.Kind[2] = int16_t(mag::EntryKind::LockedSubMenu);
  r.Offset[2] = a.Add(std::vector<uint8_t>(secret.begin(), secret.end()));
  r.Length[2] = int32_t(secret.size());
  a.next = r.Offset[2] + r.Length[2];
  a.AddMenu(vault);

  Machine m(a);
  enum Stage { kMenu, kTitle, kPlay, kWin, kBack, kGate, kInside, kLeaving, kDone };
  Stage stage = kMenu;
  std::vector<uint16_t> release;
  std::string caption, shown, typed_into_gate;
  int frames = 0, wait = 0;
  std::array<mag::Turtle, mag::kTurtleSlots> at_win{};
  int at_win_player_x = 0;
  bool moved_while_fading = false;
  bool inside = false;
  auto tap = [&](uint16_t scan) {
    vpc::KeyDown(scan);
    release.push_back(scan);
  };
  m.EveryRetrace([&] {
    for (uint16_t s : release) vpc::KeyUp(s);
    release.clear();
    const mag::FadeState& fade = mag::Run().fade;
    const mag::GameRunState& game = mag::Run().game;
    const bool graphics = vpc::Vga().mode == 0x13;
    if (wait > 0) {
      --wait;
      return;
    }
    switch (stage) {
      case kMenu:
        if (!graphics && fade.level == 64 && ScreenHas("The game")) {
          tap(kEnterScan);
          stage = kTitle;
        }
        break;
      case kTitle:
        // The title has faded in: any key starts the game.
        if (graphics && fade.level == 64 && game.background != 0) {
          tap(kEnterScan);
          stage = kPlay;
          wait = 10;
        }
        break;
      case kPlay: {
        const mag::GameState& g = game.world;
        // The bot's keys go straight into the held-key flags the keyboard
        // handler keeps, before this frame's step reads them. (Through the
        // keyboard controller they would arrive a frame late, or in the
        // middle of a step when a sound effect's port writes let the
        // interrupt in, and the bot's look-ahead would be off.)
        testing_game::Keys k;
        if (g.score < mag::kWinningScore && g.lives > 0 && fade.step >= 0) k = testing_game::ChooseKeys(g);
        uint8_t* flags = mag::Run().input.held_keys;
        flags[mag::kHeldLeft] = k.left;
        flags[mag::kHeldRight] = k.right;
        flags[mag::kHeldSpace] = k.space;
        ++frames;
        if (g.score >= mag::kWinningScore) {
          at_win = g.turtles;
          at_win_player_x = g.player.x;
          stage = kWin;
          wait = 70;
        } else if (g.lives == 0) {
          stage = kLeaving;  // lost: the menu is left
        }
        break;
      }
      case kWin:
        // The win screen, faded in and past its first second.
        if (graphics && fade.level == 64 && fade.step == 0 && fade.tick_counter >= 60) {
          moved_while_fading = false;
          for (size_t t = 0; t < at_win.size(); ++t)
            moved_while_fading |= at_win[t].x != game.world.turtles[t].x || at_win[t].y != game.world.turtles[t].y;
          moved_while_fading |= at_win_player_x != game.world.player.x;
          caption = ReadLetteredRow(11, 48);
          shown = ReadLetteredRow(13, 48);
          tap(kEnterScan);
          stage = kBack;
        }
        break;
      case kBack:
        if (!graphics && fade.level == 64 && ScreenHas("Locked")) {
          vpc::TypeCharacter('2');
          tap(kEnterScan);
          stage = kGate;
        }
        break;
      case kGate:
        if (fade.level == 64 && ScreenHas("Enter Password")) {
          // The password as shown, without its quotation marks, in lower
          // case: the gate upper-cases what it reads.
          typed_into_gate = shown.size() >= 2 ? shown.substr(1, shown.size() - 2) : shown;
          for (char& c : typed_into_gate) c = char(std::tolower(uint8_t(c)));
          for (char c : typed_into_gate) vpc::TypeCharacter(uint8_t(c));
          tap(kEnterScan);
          stage = kInside;
        }
        break;
      case kInside:
        if (fade.level == 64 && ScreenHas("Hidden things")) {
          inside = true;
          tap(kEscScan);
          stage = kLeaving;
        } else if (fade.level == 64 && ScreenHas("Locked")) {
          stage = kLeaving;  // refused: back at the menu
        }
        break;
      case kLeaving:
        if (fade.level == 64 && ScreenHas("Locked")) {
          tap(kEscScan);
          stage = kDone;
        }
        break;
      case kDone:
        break;
    }
  });
  mag::Run().menu.auto_open = false;
  EXPECT_EQ(m.Run([&] { mag::MenuLoop(r); }, 1800), -1) << "stage " << stage << " after " << frames << " frames";
  EXPECT_GE(mag::Run().game.world.score, mag::kWinningScore);
  EXPECT_TRUE(moved_while_fading) << "the world goes on while the picture fades out";
  EXPECT_EQ(caption, "The password is");
  EXPECT_EQ(shown, "\"" + secret + "\"");
  EXPECT_TRUE(inside) << "typed \"" << typed_into_gate << "\"";
}

}  // namespace
