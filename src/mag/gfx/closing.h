// The closing effect: a lens gliding over the closing picture until a key.
#pragma once
#include <cstdint>

namespace mag {

inline constexpr int kLensSize = 80;

struct ClosingState {
  // The lens square's top-left corner, its step across and its speed up
  // and down (pulled towards row 60).
  int16_t x = 25, dx = 2;
  int16_t y = 13, vy = 0;
  uint8_t last_level = 0;  // fade level applied last
};
ClosingState& Closing();  // the run's

// The lens map: 80 x 80 displacements, entry 80 * column + row.
int8_t LensAt(int column, int row);
// Bends the 320 x 200 screen at buffer under the lens square at (x, y):
// each pixel takes the one d columns right and d rows up, d from the map.
void BendUnderLens(uint8_t* buffer, int16_t x, int16_t y);
// One step of the lens's motion.
void MoveLens();
// The picture must be on the mode 13h screen with a black DAC and its
// palette the base palette. Runs until a key, fades out, leaves mode 13h.
void ClosingEffect();

}  // namespace mag
