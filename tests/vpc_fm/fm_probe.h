// Helpers shared by the FM chip tests: patches on one voice, and the
// measurements (pitch, peaks, harmonics) taken from the chip's output.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "vpc/fm_chip.h"

namespace fmtest {

inline constexpr double kRate = vpc::FmChip::kSampleRate;
inline constexpr int kModOffset[9] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};

struct Op {
  int mult = 1, tl = 0, ksl = 0;
  int ar = 15, dr = 0, sl = 0, rr = 0;
  bool egt = true, ksr = false, am = false, vib = false;
  int wave = 0;
};

// Operator writes reach the carriers of channels 0-2 and both operators
// of 6-8 a sample after the write: a patch written in the sample of its
// key-on would start those notes with the old rates. Lets that sample pass.
inline void Settle(vpc::FmChip& c) {
  int16_t s;
  c.Generate(&s, 1);
}

inline void WriteOp(vpc::FmChip& c, int offset, const Op& o) {
  c.WriteRegister(static_cast<uint8_t>(0x20 + offset),
                  static_cast<uint8_t>((o.am << 7) | (o.vib << 6) | (o.egt << 5) | (o.ksr << 4) | o.mult));
  c.WriteRegister(static_cast<uint8_t>(0x40 + offset), static_cast<uint8_t>((o.ksl << 6) | o.tl));
  c.WriteRegister(static_cast<uint8_t>(0x60 + offset), static_cast<uint8_t>((o.ar << 4) | o.dr));
  c.WriteRegister(static_cast<uint8_t>(0x80 + offset), static_cast<uint8_t>((o.sl << 4) | o.rr));
  c.WriteRegister(static_cast<uint8_t>(0xE0 + offset), static_cast<uint8_t>(o.wave));
}

// A voice whose sound is the carrier alone: the modulator never attacks
// (AR 0) so it stays silent and the carrier plays unmodulated.
inline void CarrierOnly(vpc::FmChip& c, int ch, const Op& car) {
  WriteOp(c, kModOffset[ch], Op{.tl = 63, .ar = 0});
  WriteOp(c, kModOffset[ch] + 3, car);
  c.WriteRegister(static_cast<uint8_t>(0xC0 + ch), 0x00);
  Settle(c);
}

// A voice whose sound is the modulator alone (additive, silent carrier).
inline void ModulatorOnly(vpc::FmChip& c, int ch, const Op& mod, int feedback) {
  WriteOp(c, kModOffset[ch], mod);
  WriteOp(c, kModOffset[ch] + 3, Op{.tl = 63, .ar = 0});
  c.WriteRegister(static_cast<uint8_t>(0xC0 + ch), static_cast<uint8_t>((feedback << 1) | 1));
  Settle(c);
}

inline void KeyOn(vpc::FmChip& c, int ch, int fnum, int block) {
  c.WriteRegister(static_cast<uint8_t>(0xA0 + ch), static_cast<uint8_t>(fnum & 0xFF));
  c.WriteRegister(static_cast<uint8_t>(0xB0 + ch), static_cast<uint8_t>(0x20 | (block << 2) | (fnum >> 8)));
}
inline void KeyOff(vpc::FmChip& c, int ch, int fnum, int block) {
  c.WriteRegister(static_cast<uint8_t>(0xB0 + ch), static_cast<uint8_t>((block << 2) | (fnum >> 8)));
}

// The summed output before the DAC.
inline std::vector<int> Raw(vpc::FmChip& c, size_t n) {
  std::vector<int16_t> dac(n), raw(n);
  c.Generate(dac.data(), n, raw.data());
  return std::vector<int>(raw.begin(), raw.end());
}

// Frequency from the rising zero crossings, interpolated between samples.
inline double Frequency(const std::vector<int>& x) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      double t = (i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) / (last - first) * kRate;
}

inline double Cents(double f, double ref) { return 1200.0 * std::log2(f / ref); }

inline int Peak(const std::vector<int>& x, size_t from = 0, size_t to = SIZE_MAX) {
  int p = 0;
  for (size_t i = from; i < x.size() && i < to; ++i) p = std::max(p, std::abs(x[i]));
  return p;
}

// A silent operator still shows its sign: the one's complement of 0 is -1
// in the negative half, so n silent operators sum to 0 .. -n.
inline bool Silent(const std::vector<int>& x, size_t from, int operators) {
  for (size_t i = from; i < x.size(); ++i)
    if (x[i] > 0 || x[i] < -operators) return false;
  return true;
}

inline double Db(double a, double ref) { return 20.0 * std::log10(a / ref); }

// Amplitude of the k-th harmonic of a signal whose period is `period`
// samples, over whole periods.
inline double Harmonic(const std::vector<int>& x, size_t from, size_t periods, size_t period, int k) {
  double re = 0, im = 0;
  size_t n = periods * period;
  for (size_t i = 0; i < n; ++i) {
    double a = 2 * M_PI * k * double(i) / double(period);
    re += x[from + i] * std::cos(a);
    im += x[from + i] * std::sin(a);
  }
  return 2 * std::hypot(re, im) / double(n);
}

}  // namespace fmtest
