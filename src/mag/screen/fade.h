// The base palette and the fades: the fade level and step that the 50 Hz
// tick handler moves, the tick counter, and the routines that write scaled
// copies of the base palette to the DAC.
#pragma once
#include <array>
#include <cstdint>

namespace mag {

extern std::array<uint8_t, 768> BasePalette;
// 2 (almost black) to 64 (the base palette itself).
extern uint8_t FadeLevel;
// 0 no fade, +2 fading in, -2 fading out.
extern int8_t FadeStep;
// Ticks at 50 a second, wrapping to 0 at 24,576; frozen while paused.
extern uint16_t TickCounter;
inline constexpr uint16_t kTickWrap = 24576;
// 0 to 15; scales the text palette. 7 until the options are loaded.
extern uint8_t TextBrightness;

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
