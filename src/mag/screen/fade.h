// The base palette and the fades: the fade level and step that the 50 Hz
// tick handler moves, the tick counter, and the routines that write scaled
// copies of the base palette to the DAC.
#pragma once
#include <array>
#include <cstdint>

#include "vpc/memory.h"

namespace mag {

inline constexpr uint16_t kTickWrap = 24576;

struct FadeState {
  std::array<uint8_t, 768> base_palette{};
  // 2 (almost black) to 64 (the base palette itself).
  uint8_t level = 64;
  // 0 no fade, +2 fading in, -2 fading out.
  int8_t step = 0;
  // Ticks at 50 a second, wrapping to 0 at 24,576; frozen while paused.
  uint16_t tick_counter = 0;
  // 0 to 15; scales the text palette. 7 until the options are loaded.
  uint8_t TextBrightness = 7;
  // The timer vector the tick handler chains to.
  vpc::FarPtr previous_timer;
};

// Hooks the tick handler onto the timer interrupt in front of the handler
// there now.
void InstallTickHandler();

void ApplyFade(uint8_t level);
void WriteBasePalette();
void BlackPalette();
void FadeInNow();
void RebuildTextPalette();
void RestoreTextState();

}  // namespace mag
