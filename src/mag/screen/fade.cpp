/*
 * Fades the screen by writing scaled copies of one base palette to the DAC. The tick handler moves
 * the level on the timer interrupt, while a foreground loop passes that level to ApplyFade;
 * FadeInNow runs through the levels by itself and needs no ticks.
 */
#include "mag/screen/fade.h"

#include <array>
#include <cstddef>

#include "mag/screen/font.h"
#include "mag/screen/input.h"
#include "mag/screen/text.h"
#include "mag/shell/run.h"
#include "vpc/interrupts.h"
#include "vpc/ports.h"

namespace mag {
namespace {

constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;

FadeState& Fade() { return Run().fade; }

void TickHandler(vpc::Regs& r) {
  if (Fade().step != 0) {
    Fade().level = static_cast<uint8_t>(Fade().level + Fade().step);
    // Stopping at 2 also keeps the unsigned level from wrapping below 0.
    if (Fade().level <= 2) {
      Fade().level = 2;
      Fade().step = 0;
    }
    if (Fade().level >= 64) {
      Fade().level = 64;
      Fade().step = 0;
    }
  }
  if (!Run().input.paused) Fade().tick_counter = static_cast<uint16_t>((Fade().tick_counter + 1) % kTickWrap);
  vpc::CallFar(Fade().previous_timer, r);
}

// All 256 entries in one burst right after the retrace begins.
void WriteScaled(uint8_t level) {
  WaitVerticalRetrace();
  vpc::outp(kDacWriteIndex, 0);
  std::array<uint8_t, 768> scaled;
  // Level 64 gives the entry back unchanged; level 2 turns 63 into 1.
  for (size_t i = 0; i < scaled.size(); ++i) scaled[i] = static_cast<uint8_t>((Fade().base_palette[i] * level) >> 6);
  vpc::OutBlock(kDacData, scaled.data(), scaled.size());
}

}  // namespace

void InstallTickHandler() {
  vpc::Cli();
  // Interrupts stay off until the old vector is stored, because the handler chains to it on its
  // first tick.
  Fade().previous_timer = vpc::GetIntVec(0x08);
  vpc::SetIntVec(0x08, vpc::PlaceCode(TickHandler));
  vpc::Sti();
}

void ApplyFade(uint8_t level) { WriteScaled(level); }

void WriteBasePalette() { WriteScaled(64); }

void BlackPalette() {
  WaitVerticalRetrace();
  vpc::outp(kDacWriteIndex, 0);
  const std::array<uint8_t, 768> black{};
  vpc::OutBlock(kDacData, black.data(), black.size());
}

void FadeInNow() {
  for (int k = 2; k <= 64; ++k) WriteScaled(static_cast<uint8_t>(k));
}

void RebuildTextPalette() {
  Fade().base_palette.fill(0);
  for (int i = 0; i < 64; ++i) {
    const int rgb[3] = {42 * ((i >> 2) & 1) + 21 * ((i >> 5) & 1), 42 * ((i >> 1) & 1) + 21 * ((i >> 4) & 1),
                        42 * (i & 1) + 21 * ((i >> 3) & 1)};
    for (int c = 0; c < 3; ++c) {
      // Entry 20 has red 42, green 21 and blue 0. Brightness 7 leaves them alone; 15 doubles them
      // to 84, 42 and 0, and the red is cut to 63.
      const int v = rgb[c] * (Fade().TextBrightness + 1) / 8;
      Fade().base_palette[i * 3 + c] = static_cast<uint8_t>(v > 63 ? 63 : v);
    }
  }
}

void RestoreTextState() {
  RebuildTextPalette();
  SetTextFont();
  HideCursor();
  SetDisplayStart(0, 0);
}

}  // namespace mag
