/*
 * Animates a lens over a still picture. The shared buffer keeps a clean copy, and each frame is
 * rebuilt from it in a second buffer, so the distortion never piles up. BendUnderLens warps that
 * frame, then MoveLens sets the position for the next one.
 */
#include "mag/gfx/closing.h"

#include "intro_data.h"
#include "mag/gfx/sprite.h"
#include "mag/screen/fade.h"
#include "mag/screen/text.h"
#include "mag/shell/exitpath.h"
#include "mag/shell/run.h"
#include "vpc/keyboard.h"
#include "vpc/memory.h"

namespace mag {
namespace {

// 64,016 bytes: a 64,000-byte screen from the next paragraph on.
constexpr uint16_t kWarpParagraphs = (64016 + 15) / 16;

}  // namespace

ClosingState& Closing() { return Run().closing; }

int8_t LensAt(int column, int row) { return introdata::kLensMap[kLensSize * column + row]; }

void BendUnderLens(uint8_t* buffer, int16_t x, int16_t y) {
  // d is never negative, so every byte read is still the clean picture's.
  for (int a = 0; a < kLensSize; ++a) {
    for (int b = 0; b < kLensSize; ++b) {
      const int d = LensAt(a, b);
      const int at = kScreenWidth * (y + b) + x + a;
      buffer[at] = buffer[at - 319 * d];
    }
  }
}

void MoveLens() {
  ClosingState& s = Closing();
  s.x = static_cast<int16_t>(s.x + s.dx);
  if (s.x < 25 || s.x + kLensSize > 295) s.dx = static_cast<int16_t>(-s.dx);
  // From y 13 at rest the speed reaches 14 at y 69, falls to 0 at 111, and the path runs back to
  // 13, so the 80-row square stays on the 200-row screen.
  if (s.y > 60)
    s.vy = static_cast<int16_t>(s.vy - 2);
  else
    s.vy = static_cast<int16_t>(s.vy + 2);
  s.y = static_cast<int16_t>(s.y + s.vy);
}

void ClosingEffect() {
  ClosingState& s = Closing();
  FadeState& fade = Run().fade;
  const uint16_t warp = vpc::DosAlloc(kWarpParagraphs);
  if (warp == 0) Halt(1);
  const uint16_t shared = Run().archive.shared_buffer_segment;
  fade.level = 2;
  fade.step = 2;
  CopyScreen(kVideoSegment, shared);
  do {
    if (fade.level != s.last_level) {
      s.last_level = fade.level;
      ApplyFade(s.last_level);
    }
    CopyScreen(shared, warp);
    BendUnderLens(vpc::MemAt(warp, 0), s.x, s.y);
    WaitVerticalRetrace();
    CopyScreen(warp, kVideoSegment);
    MoveLens();
    // A key counts only once the fade-in has stopped at a level other than 2; the loop ends when
    // the fade-out has brought level 2 back.
    if (vpc::KeyPressed() && fade.step == 0 && s.last_level != 2) fade.step = -2;
  } while (!(fade.step == 0 && s.last_level == 2));
  while (vpc::KeyPressed()) vpc::ReadKey();
  vpc::DosFree(warp);
}

}  // namespace mag
