// The mini-game as the menu sees it: title screen, play at the display's
// frame rate, win screen, and the lettering shaded from the BIOS font.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "mag/game/world.h"

namespace mag {

inline constexpr int kLabelSpriteSize = 4 + 40 * 8;
inline constexpr int kDigitSpriteSize = 4 + 8 * 8;
inline constexpr uint16_t kBackgroundBlockSize = 64016;

struct GameRunState {
  GameState world;
  // The HUD lettering grabbed from the screen on every call of RunGame.
  std::array<uint8_t, kLabelSpriteSize> lives_label{};
  std::array<uint8_t, kLabelSpriteSize> score_label{};
  std::array<std::array<uint8_t, kDigitSpriteSize>, 10> digits{};
  // The background block from the heap, and the segment it is used from.
  uint16_t background_block = 0;
  uint16_t background = 0;
  uint8_t last_level = 0;
};

// One game: title, play, and the caption and password on a win screen when
// 1000 points were reached. Returns in text mode.
void RunGame(std::string_view caption, std::string_view password);

// The pieces, for the tests.
void DrawText(int column, int row, std::string_view text, uint8_t base, uint8_t divisor);
void ShadeText(int column, int row, int length, uint8_t base, uint8_t divisor);
void DrawCentredText(int row, std::string_view text, uint8_t base, uint8_t divisor);
void BuildHud();
void TitleScreen();
void WinScreen(std::string_view caption, std::string_view password);
void UnpackBackground(const uint8_t* stream, uint8_t* out);
// Composes the frame in the shared buffer and shows it; waits for a
// retrace first unless the frame is already synchronised.
void DrawFrame(bool synchronised);
// The world's keys and effects on this machine.
WorldIo MachineWorldIo();

}  // namespace mag
