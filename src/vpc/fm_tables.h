// Fixed tables of the FM chip: the log-sine and exponent ROMs, the
// waveforms built on them, and the small rate and scaling tables.
#pragma once
#include <cstdint>

namespace vpc::fm {

// A waveform entry: bits 0..12 the log attenuation of the wave at that
// phase (kSilent for no output), bit 13 set for the negative half, so that
// the entry plus 8 x attenuation indexes the level table directly.
inline constexpr uint16_t kSilent = 0x1000;
inline constexpr uint16_t kNegative = 0x2000;

struct Tables {
  uint16_t logsin[256];   // -log2(sin) in 1/256 steps, quarter wave
  uint16_t exp[256];      // (2^(i/256) - 1) * 1024
  uint16_t wave[4][1024]; // sine, half-sine, absolute sine, quarter-sine
  // Output for a total log level L (logsin + 8 x attenuation):
  // (2 x (1024 + exp[255 - (L & 255)])) >> (L >> 8); from kNegative on the
  // same values one's complemented, for the negative half of a wave.
  int16_t level[2 * kNegative];
};
const Tables& GetTables();

// Twice the frequency multiplier for each MULT value (0 is x0.5; 11, 13
// and 14 are not what their numbers say).
inline constexpr uint8_t kMult2[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

// Key scale level base, in 0.75 dB, by the top four F-number bits.
inline constexpr uint8_t kKslBase[16] = {0, 32, 40, 45, 48, 51, 53, 55, 56, 58, 59, 60, 61, 62, 63, 64};

}  // namespace vpc::fm
