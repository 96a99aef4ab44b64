/*
 * Computes the chip's lookup tables once, on the first GetTables call: the waveforms come from the
 * quarter sine, the output levels from the exponent table.
 */
#include "vpc/fm_tables.h"

#include <cmath>
#include <numbers>

namespace vpc::fm {
namespace {

Tables Build() {
  Tables t{};
  for (int i = 0; i < 256; ++i) {
    // The half step keeps the sine above zero and its log finite; entry 0, the largest, is 2137,
    // still below kSilent.
    double s = std::sin((i + 0.5) * std::numbers::pi / 512.0);
    t.logsin[i] = static_cast<uint16_t>(std::lround(-std::log2(s) * 256.0));
    t.exp[i] = static_cast<uint16_t>(std::lround((std::exp2(i / 256.0) - 1.0) * 1024.0));
  }
  for (int p = 0; p < 1024; ++p) {
    int q = p & 255;
    uint16_t mirrored = t.logsin[(p & 256) ? 255 - q : q];
    bool neg = p & 512;
    t.wave[0][p] = static_cast<uint16_t>(mirrored | (neg ? kNegative : 0));
    t.wave[1][p] = neg ? kSilent : mirrored;
    t.wave[2][p] = mirrored;
    t.wave[3][p] = (p & 256) ? kSilent : t.logsin[q];
  }
  for (int l = 0; l < kNegative; ++l) {
    int m = 2 * (1024 + t.exp[255 - (l & 255)]);
    // Level 0 gives 2 x (1024 + 1018) = 4084; from kSilent on, the shift is at least 16 and leaves
    // 0, or -1 in the negative half.
    t.level[l] = static_cast<int16_t>(m >> (l >> 8));
    t.level[kNegative + l] = static_cast<int16_t>(~t.level[l]);
  }
  return t;
}

}  // namespace

const Tables& GetTables() {
  static const Tables tables = Build();
  return tables;
}

}  // namespace vpc::fm
