// The introduction's caption letters and the closing effect's lens map,
// compiled from letters.txt and lens.txt by ztg_introdata.
#pragma once
#include <cstdint>

namespace introdata {

// Sixteen SpriteImage records one after another: 16-bit width, 16-bit
// height, then the pixels row by row.
inline constexpr int kLettersSize = 20032;
extern const uint8_t kLetters[kLettersSize];
// 80 x 80 displacements, entry 80 * column + row.
inline constexpr int kLensSize = 6400;
extern const int8_t kLensMap[kLensSize];

}  // namespace introdata
