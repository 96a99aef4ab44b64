// Envelope generator: attack, decay and release times by rate, key scale
// rate, sustain level and type, key-off and retriggering.
#include <gtest/gtest.h>

#include "fm_probe.h"

using namespace fmtest;

namespace {

enum Stage { kAttack, kDecay, kRelease };

struct RateCase {
  Stage stage;
  int r;              // the 4-bit rate register
  bool ksr;
  int block, fnum;
  double seconds;     // attack: 96 dB to 0; decay, release: 0 to 96 dB
};

// Decay and release are timed to 93 dB (attenuation 496, where SL 15
// stops a decay); they are linear in dB, so that is 93/96 of the time.
constexpr int kDeep = 496;

// Samples until the carrier's envelope is done with the stage.
double StageSeconds(const RateCase& c) {
  vpc::FmChip chip;
  Op o{.ar = 15, .dr = 0, .sl = 15, .rr = 0, .egt = true, .ksr = c.ksr};
  if (c.stage == kAttack) o.ar = c.r;
  if (c.stage == kDecay) o.dr = c.r;
  if (c.stage == kRelease) o.rr = c.r;
  CarrierOnly(chip, 5, o);
  KeyOn(chip, 5, c.fnum, c.block);
  size_t n = 0;
  if (c.stage == kAttack) {
    Raw(chip, 1);  // the key-on sample: the first step comes a sample later
    while (chip.Envelope(5, true) > 0 && n < 10'000'000) Raw(chip, 1), ++n;
    return n / kRate;
  }
  Raw(chip, 1);  // attack rate 15: at full level at once
  EXPECT_EQ(chip.Envelope(5, true), 0);
  if (c.stage == kRelease) KeyOff(chip, 5, c.fnum, c.block);
  std::vector<int16_t> block(1);
  while (chip.Envelope(5, true) < kDeep && n < 10'000'000) chip.Generate(block.data(), 1), ++n;
  return n / kRate * 512.0 / kDeep;
}

std::string CaseName(const ::testing::TestParamInfo<RateCase>& i) {
  static const char* const kStage[] = {"Attack", "Decay", "Release"};
  return kStage[i.param.stage] + std::to_string(i.param.r) + (i.param.ksr ? "Ksr" : "") + "B" +
         std::to_string(i.param.block);
}

class EnvelopeRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(EnvelopeRate, MatchesTheRateTable) {
  const RateCase& c = GetParam();
  EXPECT_NEAR(StageSeconds(c) / c.seconds, 1.0, 0.025);
}

// Block 0/1 with KSR off adds nothing to the rate (rate = 4 x R);
// block 7 with KSR on and F-number bit 9 set adds 15.
INSTANTIATE_TEST_SUITE_P(
    Table, EnvelopeRate,
    ::testing::Values(RateCase{kDecay, 1, false, 1, 0x200, 42.1},        // rate 4
                      RateCase{kDecay, 11, false, 1, 0x200, 41.2e-3},    // rate 44
                      RateCase{kDecay, 15, false, 1, 0x200, 2.57e-3},    // rate 60
                      RateCase{kRelease, 1, false, 0, 0x200, 42.1},
                      RateCase{kRelease, 11, false, 0, 0x200, 41.2e-3},
                      RateCase{kRelease, 6, false, 1, 0x200, 42.1 / 32},  // rate 24
                      RateCase{kAttack, 2, false, 1, 0x200, 1.40},       // rate 8
                      RateCase{kAttack, 12, false, 1, 0x200, 1.39e-3},   // rate 48
                      RateCase{kAttack, 7, false, 1, 0x200, 1.40 / 32},  // rate 28
                      // Key scale rate: rate 4 + 15 = 19, four octaves
                      // and a 1.75 step faster than rate 4.
                      RateCase{kDecay, 1, true, 7, 0x200, 42.1 / 8 / 1.75},
                      // Without KSR the block still adds block / 2: 4 + 3.
                      RateCase{kDecay, 1, false, 7, 0x200, 42.1 / 1.75}),
    CaseName);

TEST(Envelope, NoteSelectPicksTheFnumBitForKeyScaling) {
  // KSR on, block 0: the rate gains F-number bit 9 (NOTE-SEL 0) or bit 8
  // (NOTE-SEL 1). F-number 100h has only bit 8: rate 24 or 25.
  auto decay = [](uint8_t reg08) {
    vpc::FmChip chip;
    chip.WriteRegister(0x08, reg08);
    CarrierOnly(chip, 2, Op{.dr = 6, .sl = 15, .ksr = true});
    KeyOn(chip, 2, 0x100, 0);
    size_t n = 0;
    Raw(chip, 1);
    while (chip.Envelope(2, true) < 496) Raw(chip, 1), ++n;
    return n;
  };
  double base = double(decay(0x00));
  EXPECT_NEAR(base / kRate, 42.1 / 32 * 496 / 512, 0.03);
  EXPECT_NEAR(base / double(decay(0x40)), 1.25, 0.02);
}

TEST(Envelope, FastestAttackIsImmediate) {
  vpc::FmChip chip;
  CarrierOnly(chip, 0, Op{.ar = 15});
  KeyOn(chip, 0, 0x200, 4);
  Raw(chip, 1);
  EXPECT_EQ(chip.Envelope(0, true), 0);
}

TEST(Envelope, AttackIsAnExponentialApproach) {
  // Attenuation falls fast at first and slowly near full level: at half the
  // attack time it is already far below half of the 96 dB range.
  RateCase c{kAttack, 4, false, 1, 0x200, 0};
  double total = StageSeconds(c);
  vpc::FmChip chip;
  CarrierOnly(chip, 5, Op{.ar = 4});
  KeyOn(chip, 5, 0x200, 1);
  Raw(chip, static_cast<size_t>(total * kRate / 2));
  EXPECT_LT(chip.Envelope(5, true), 128);
}

TEST(Envelope, DecayStopsAtSustainLevel) {
  for (int sl = 0; sl < 16; ++sl) {
    vpc::FmChip chip;
    CarrierOnly(chip, 3, Op{.mult = 4, .dr = 8, .sl = sl, .egt = true});
    KeyOn(chip, 3, 512, 7);
    auto x = Raw(chip, 20000);
    int env = chip.Envelope(3, true);
    double db = sl == 15 ? 93.0 : 3.0 * sl;  // SL 15 is 93 dB, not 45
    EXPECT_EQ(env, sl == 15 ? 496 : 16 * sl) << "SL " << sl;
    EXPECT_NEAR(env * 0.1875, db, 0.01) << "SL " << sl;
    if (sl <= 8) {
      EXPECT_NEAR(Db(Peak(x, 19000), 4084), -db, 0.2) << "SL " << sl;
    }
  }
}

TEST(Envelope, SustainTypeZeroKeepsDecayingWhileHeld) {
  vpc::FmChip chip;
  CarrierOnly(chip, 3, Op{.mult = 4, .dr = 12, .sl = 2, .rr = 9, .egt = false});
  KeyOn(chip, 3, 512, 7);
  auto x = Raw(chip, 60000);
  EXPECT_TRUE(Silent(x, 59000, 1)) << "released to silence with the key still on";
  EXPECT_EQ(chip.Envelope(3, true), 511);
}

TEST(Envelope, KeyOffReleasesAndRateZeroHolds) {
  for (int rr : {0, 8}) {
    vpc::FmChip chip;
    CarrierOnly(chip, 7, Op{.mult = 4, .rr = rr});
    KeyOn(chip, 7, 512, 7);
    EXPECT_EQ(Peak(Raw(chip, 500)), 4085);
    KeyOff(chip, 7, 512, 7);
    auto x = Raw(chip, 50000);  // rate 35 releases 96 dB in 0.19 s
    if (rr == 0) {
      EXPECT_EQ(Peak(x, 49000), 4085) << "release rate 0 never releases";
    } else {
      EXPECT_TRUE(Silent(x, 49000, 1));
    }
  }
}

TEST(Envelope, KeyOnDuringReleaseAttacksFromTheCurrentLevel) {
  vpc::FmChip chip;
  CarrierOnly(chip, 1, Op{.ar = 3, .rr = 6});
  KeyOn(chip, 1, 0x200, 1);
  Raw(chip, 200000);
  ASSERT_EQ(chip.Envelope(1, true), 0);
  KeyOff(chip, 1, 0x200, 1);
  Raw(chip, 20000);
  int released = chip.Envelope(1, true);
  ASSERT_GT(released, 100);
  ASSERT_LT(released, 400);
  KeyOn(chip, 1, 0x200, 1);
  Raw(chip, 1);
  int env = chip.Envelope(1, true);
  EXPECT_LE(env, released);
  EXPECT_GT(env, released - 40) << "no jump to silence or to full level";
}

// Attack rates 60-63 reach full level at key-on; an attack whose rate
// becomes 60 or more later takes no more steps until the next key-on.
TEST(Envelope, AttackRateRaisedTo15MidAttackHolds) {
  vpc::FmChip chip;
  CarrierOnly(chip, 4, Op{.ar = 2});
  KeyOn(chip, 4, 0x200, 4);
  Raw(chip, 20000);
  const int env = chip.Envelope(4, true);
  ASSERT_GT(env, 40);
  ASSERT_LT(env, 500);
  chip.WriteRegister(0x60 + 0x0C, 0xF0);  // channel 4's carrier: AR 15
  Raw(chip, 5000);
  EXPECT_EQ(chip.Envelope(4, true), env);
  KeyOff(chip, 4, 0x200, 4);
  Raw(chip, 2);
  KeyOn(chip, 4, 0x200, 4);
  Raw(chip, 2);
  EXPECT_EQ(chip.Envelope(4, true), 0) << "the next key-on jumps to full level";
}

// The envelope counter counts 1 .. 2^18 - 1 and starts again at 1, so the
// counter values of the moves after the wrap (sample 2^19) are those of
// the moves one earlier: rate 44 steps at every odd counter value, every
// fourth sample, and at the wrap two samples apart.
TEST(Envelope, CounterSkipsZeroWhenItWraps) {
  vpc::FmChip chip;
  CarrierOnly(chip, 0, Op{.ar = 15, .dr = 11, .sl = 15});
  Raw(chip, (1 << 19) - 1000 - chip.SampleCount());
  KeyOn(chip, 0, 0x100, 0);  // KSR off, block 0: rate 44
  std::vector<int> steps;
  int env = -1;
  for (uint64_t s = chip.SampleCount(); s < (1 << 19) + 1000; ++s) {
    Raw(chip, 1);
    if (env >= 0 && chip.Envelope(0, true) != env) steps.push_back(static_cast<int>(s));
    env = chip.Envelope(0, true);
  }
  ASSERT_GT(steps.size(), 400u);
  int short_gaps = 0;
  for (size_t i = 1; i < steps.size(); ++i) {
    const int gap = steps[i] - steps[i - 1];
    if (gap == 2) {
      ++short_gaps;
      EXPECT_NEAR(steps[i], 1 << 19, 4);
    } else {
      EXPECT_EQ(gap, 4) << steps[i];
    }
  }
  EXPECT_EQ(short_gaps, 1);
}

}  // namespace
