// Pitch: F-number, block and multiplier give the documented frequency.
#include <gtest/gtest.h>

#include <algorithm>

#include "fm_probe.h"

using namespace fmtest;

namespace {

struct PitchCase {
  int fnum, block, mult;
  double factor;  // the multiplier's real value
};

class Pitch : public ::testing::TestWithParam<PitchCase> {};

TEST_P(Pitch, FollowsFnumBlockAndMultiplier) {
  const PitchCase& p = GetParam();
  vpc::FmChip chip;
  CarrierOnly(chip, 4, Op{.mult = p.mult});
  KeyOn(chip, 4, p.fnum, p.block);
  double expected = p.fnum * kRate / std::pow(2.0, 20 - p.block) * p.factor;
  double f = Frequency(Raw(chip, 200000));
  EXPECT_NEAR(Cents(f, expected), 0.0, 1.0) << "measured " << f << " Hz, expected " << expected;
}

INSTANTIATE_TEST_SUITE_P(
    Multipliers, Pitch,
    ::testing::Values(PitchCase{580, 4, 1, 1.0}, PitchCase{580, 4, 0, 0.5}, PitchCase{580, 3, 2, 2.0},
                      PitchCase{0x200, 3, 11, 10.0}, PitchCase{0x2AE, 5, 13, 12.0},
                      PitchCase{0x16B, 2, 14, 15.0}, PitchCase{0x16B, 2, 15, 15.0},
                      PitchCase{0x3FF, 7, 1, 1.0}, PitchCase{0x100, 1, 5, 5.0}, PitchCase{0x345, 6, 3, 3.0}),
    [](const auto& i) {
      return "F" + std::to_string(i.param.fnum) + "B" + std::to_string(i.param.block) + "M" + std::to_string(i.param.mult);
    });

TEST(Pitch, A440HasA113SamplePeriod) {
  vpc::FmChip chip;
  CarrierOnly(chip, 0, Op{});
  KeyOn(chip, 0, 580, 4);
  auto x = Raw(chip, 113 * 440);
  EXPECT_NEAR(Frequency(x), 440.0, 0.05);
  // One period later the waveform repeats to within a sample step.
  // (The top ten phase bits step 25 output units at the steepest.)
  for (size_t i = 1000; i < 1200; ++i) EXPECT_NEAR(x[i + 113], x[i], 26) << i;
}

TEST(Pitch, KeyOnRestartsThePhase) {
  vpc::FmChip chip;
  CarrierOnly(chip, 5, Op{.rr = 15});
  KeyOn(chip, 5, 0x1C3, 5);
  auto first = Raw(chip, 300);
  KeyOff(chip, 5, 0x1C3, 5);
  Raw(chip, 777);  // released to silence, phase left somewhere else
  KeyOn(chip, 5, 0x1C3, 5);
  auto again = Raw(chip, 300);
  // The key-on sample still plays the old phase (at the floor: 0 or -1).
  constexpr int kAfterKeyOn = 1 + vpc::FmChip::kOutputDelay;
  EXPECT_TRUE(std::equal(first.begin() + kAfterKeyOn, first.end(), again.begin() + kAfterKeyOn));
  EXPECT_GT(again[kAfterKeyOn], 0);
}

TEST(Pitch, FrequencyChangeKeepsThePhaseRunning) {
  // Writing a new F-number while the key is held changes pitch without a
  // restart: the output does not jump back to the start of the wave.
  vpc::FmChip chip;
  CarrierOnly(chip, 0, Op{});
  KeyOn(chip, 0, 580, 4);
  Raw(chip, 50);
  KeyOn(chip, 0, 870, 4);
  auto x = Raw(chip, 40000);
  EXPECT_NEAR(Cents(Frequency(x), 870 * kRate / 65536.0), 0.0, 1.0);
  EXPECT_GT(std::abs(x[0]), 1000);  // mid-wave, not the quiet start of a cycle
}

}  // namespace
