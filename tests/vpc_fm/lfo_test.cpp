// Tremolo and vibrato: their periods and depths, on and off per operator.
#include <gtest/gtest.h>

#include "fm_probe.h"

using namespace fmtest;

namespace {

// Smallest lag in [lo, hi] at which the sequence repeats exactly, or 0.
// The first samples after key-on are skipped (the envelope is still
// arriving at full level).
size_t RepeatLag(const std::vector<int>& x, size_t lo, size_t hi, size_t span) {
  for (size_t lag = lo; lag <= hi; ++lag) {
    bool same = true;
    for (size_t i = 16; i < span && same; ++i) same = x[i] == x[i + lag];
    if (same) return lag;
  }
  return 0;
}

// The crest probe (four samples a period, on the crests): every other
// sample is the current amplitude.
std::vector<int> CrestAmplitudes(bool am, int bd, size_t n) {
  vpc::FmChip chip;
  chip.WriteRegister(0xBD, static_cast<uint8_t>(bd));
  CarrierOnly(chip, 4, Op{.mult = 4, .am = am});
  KeyOn(chip, 4, 512, 7);
  auto x = Raw(chip, n);
  std::vector<int> a;
  for (size_t i = 1; i + 1 < n; i += 2) a.push_back(std::max(std::abs(x[i]), std::abs(x[i + 1])));
  return a;
}

TEST(Tremolo, RepeatsEvery13440Samples) {
  auto a = CrestAmplitudes(true, 0x80, 13440 * 3 + 64);
  // a holds one amplitude per two samples.
  EXPECT_EQ(RepeatLag(a, 100, 13440, 13440) * 2, 13440u);
}

TEST(Tremolo, DepthIsFourPointEightOrOnePointOneDecibels) {
  struct {
    int bd;
    double db;
  } cases[] = {{0x80, 4.875}, {0x00, 1.125}};
  for (auto c : cases) {
    auto a = CrestAmplitudes(true, c.bd, 13440 * 2);
    int hi = *std::max_element(a.begin() + 8, a.end());
    int lo = *std::min_element(a.begin() + 8, a.end());
    EXPECT_EQ(hi, 4085) << "the triangle reaches 0 dB";
    EXPECT_NEAR(Db(hi, lo), c.db, 0.1) << std::hex << c.bd;
  }
  auto off = CrestAmplitudes(false, 0x80, 13440);
  EXPECT_GE(*std::min_element(off.begin() + 8, off.end()), 4084) << "AM bit clear: no tremolo";
}

// F-number 896 (7 x 128), block 7: without vibrato the wave repeats every
// 64 samples. The vibrato's offsets over one cycle sum to zero, so with it
// the wave repeats only after a whole vibrato period.
std::vector<int> VibratoNote(bool vib, int bd, size_t n) {
  vpc::FmChip chip;
  chip.WriteRegister(0xBD, static_cast<uint8_t>(bd));
  CarrierOnly(chip, 6, Op{.vib = vib});
  KeyOn(chip, 6, 896, 7);
  return Raw(chip, n);
}

TEST(Vibrato, RepeatsEvery8192Samples) {
  auto x = VibratoNote(true, 0x40, 8192 * 3 + 64);
  EXPECT_EQ(RepeatLag(x, 64, 8192, 8192), 8192u);
  auto plain = VibratoNote(false, 0x40, 8192 * 2);
  EXPECT_EQ(RepeatLag(plain, 1, 8192, 8192), 64u);
}

// Highest and lowest pitch over windows that fit inside one vibrato step.
std::pair<double, double> PitchRange(const std::vector<int>& x) {
  double hi = 0, lo = 1e9;
  for (size_t from = 0; from + 384 <= x.size(); from += 128) {
    std::vector<int> w(x.begin() + from, x.begin() + from + 384);
    double f = Frequency(w);
    hi = std::max(hi, f);
    lo = std::min(lo, f);
  }
  return {hi, lo};
}

TEST(Vibrato, DepthIsFourteenOrSevenCents) {
  double centre = 896 * kRate / 8192.0;
  struct {
    int bd;
    double cents;  // offset 7 (deep) or 3 (shallow) on F-number 896
  } cases[] = {{0x40, 1200 * std::log2(903.0 / 896)}, {0x00, 1200 * std::log2(899.0 / 896)}};
  for (auto c : cases) {
    auto [hi, lo] = PitchRange(VibratoNote(true, c.bd, 8192 * 2));
    EXPECT_NEAR(Cents(hi, centre), c.cents, 0.5) << std::hex << c.bd;
    EXPECT_NEAR(Cents(lo, centre), -c.cents, 0.5) << std::hex << c.bd;
  }
  EXPECT_GT(1200 * std::log2(903.0 / 896), 13.0);
}

}  // namespace
