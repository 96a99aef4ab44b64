#include "mag/screen/fade.h"

#include "mag/screen/font.h"
#include "mag/screen/input.h"
#include "mag/screen/text.h"
#include "vpc/interrupts.h"
#include "vpc/ports.h"

namespace mag {
namespace {

constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;

vpc::FarPtr g_previous_timer;

void TickHandler(vpc::Regs& r) {
  if (FadeStep != 0) {
    FadeLevel = static_cast<uint8_t>(FadeLevel + FadeStep);
    if (FadeLevel <= 2) {
      FadeLevel = 2;
      FadeStep = 0;
    }
    if (FadeLevel >= 64) {
      FadeLevel = 64;
      FadeStep = 0;
    }
  }
  if (!Paused) TickCounter = static_cast<uint16_t>((TickCounter + 1) % kTickWrap);
  vpc::CallFar(g_previous_timer, r);
}

// All 256 entries in one burst right after the retrace begins.
void WriteScaled(uint8_t level) {
  WaitVerticalRetrace();
  vpc::outp(kDacWriteIndex, 0);
  for (uint8_t v : BasePalette) vpc::outp(kDacData, static_cast<uint8_t>((v * level) >> 6));
}

}  // namespace

std::array<uint8_t, 768> BasePalette{};
uint8_t FadeLevel = 64;
int8_t FadeStep = 0;
uint16_t TickCounter = 0;
uint8_t TextBrightness = 7;

void InstallTickHandler() {
  vpc::Cli();
  g_previous_timer = vpc::GetIntVec(0x08);
  vpc::SetIntVec(0x08, vpc::PlaceCode(TickHandler));
  vpc::Sti();
}

void ApplyFade(uint8_t level) { WriteScaled(level); }

void WriteBasePalette() { WriteScaled(64); }

void BlackPalette() {
  WaitVerticalRetrace();
  vpc::outp(kDacWriteIndex, 0);
  for (int i = 0; i < 768; ++i) vpc::outp(kDacData, 0);
}

void FadeInNow() {
  for (int k = 2; k <= 64; ++k) WriteScaled(static_cast<uint8_t>(k));
}

void RebuildTextPalette() {
  BasePalette.fill(0);
  for (int i = 0; i < 64; ++i) {
    const int rgb[3] = {42 * ((i >> 2) & 1) + 21 * ((i >> 5) & 1), 42 * ((i >> 1) & 1) + 21 * ((i >> 4) & 1),
                        42 * (i & 1) + 21 * ((i >> 3) & 1)};
    for (int c = 0; c < 3; ++c) {
      const int v = rgb[c] * (TextBrightness + 1) / 8;
      BasePalette[i * 3 + c] = static_cast<uint8_t>(v > 63 ? 63 : v);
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
