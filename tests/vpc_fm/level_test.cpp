// Levels: the log-sine / exponent output, total level, key scale level,
// the four waveforms and waveform-select enable, the DAC and clipping.
#include <gtest/gtest.h>

#include "fm_probe.h"

using namespace fmtest;

namespace {

// F-number 512, block 7, MULT 4: four samples a period, landing exactly on
// the crests (phases 256 and 768), so every other sample is a peak.
constexpr int kCrestFnum = 512, kCrestBlock = 7, kCrestMult = 4;

int CrestPeak(const Op& op) {
  vpc::FmChip chip;
  Op o = op;
  o.mult = kCrestMult;
  CarrierOnly(chip, 3, o);
  KeyOn(chip, 3, kCrestFnum, kCrestBlock);
  return Peak(Raw(chip, 2000), 100);
}

TEST(Level, FullScaleSinePeaksAt4084) {
  vpc::FmChip chip;
  CarrierOnly(chip, 3, Op{.mult = kCrestMult});
  KeyOn(chip, 3, kCrestFnum, kCrestBlock);
  auto x = Raw(chip, 1000);
  int hi = *std::max_element(x.begin(), x.end());
  int lo = *std::min_element(x.begin(), x.end());
  EXPECT_EQ(hi, 4084);
  EXPECT_EQ(lo, -4085);  // the negative half is the one's complement
}

TEST(Level, TotalLevelStepsAreThreeQuartersOfADecibel) {
  for (int tl = 0; tl <= 44; ++tl) {
    double db = Db(CrestPeak(Op{.tl = tl}), 4084);
    EXPECT_NEAR(db, -0.75 * tl, 0.12) << "TL " << tl;
  }
  // The deepest setting is 47.25 dB down; integer output limits precision.
  EXPECT_NEAR(Db(CrestPeak(Op{.tl = 63}), 4084), -47.25, 0.5);
}

struct KslCase {
  int ksl, block, fnum;
  double db;
};

class KeyScaleLevel : public ::testing::TestWithParam<KslCase> {};

TEST_P(KeyScaleLevel, AttenuatesByOctave) {
  const KslCase& k = GetParam();
  auto peak = [&](int ksl) {
    vpc::FmChip chip;
    CarrierOnly(chip, 1, Op{.ksl = ksl});
    KeyOn(chip, 1, k.fnum, k.block);
    return Peak(Raw(chip, 30000), 10);
  };
  EXPECT_NEAR(Db(peak(0), peak(k.ksl)), k.db, 0.2);
}

INSTANTIATE_TEST_SUITE_P(Table, KeyScaleLevel,
                         ::testing::Values(KslCase{3, 7, 0x3FF, 42.0},  // 6 dB/oct: the maximum
                                           KslCase{1, 7, 0x3FF, 21.0},  // 01: 3 dB/oct
                                           KslCase{2, 7, 0x3FF, 10.5},  // 10: 1.5 dB/oct
                                           KslCase{3, 4, 0x3FF, 24.0},  // 6 dB less per block
                                           KslCase{3, 7, 0x200, 36.0},  // by the F-number's top bits
                                           KslCase{3, 1, 0x100, 0.0},   // clamped at 0, not negative
                                           KslCase{0, 7, 0x3FF, 0.0}),
                         [](const auto& i) {
                           return "Ksl" + std::to_string(i.param.ksl) + "B" + std::to_string(i.param.block) + "F" +
                                  std::to_string(i.param.fnum);
                         });

TEST(Level, WaveformsHaveTheirShapes) {
  // F-number 512, block 1, MULT 1: the phase advances one step of 1024 per
  // sample, so sample p of each period shows phase p. The silent
  // modulator runs at half speed (MULT 0) and is taken in its positive
  // half, where its output is exactly 0.
  std::vector<std::vector<int>> w;
  for (int wave = 0; wave < 4; ++wave) {
    vpc::FmChip chip;
    chip.WriteRegister(0x01, 0x20);
    WriteOp(chip, 0x08, Op{.mult = 0, .tl = 63, .ar = 0});
    WriteOp(chip, 0x0B, Op{.wave = wave});
    KeyOn(chip, 3, 512, 1);
    auto x = Raw(chip, 4096);
    w.emplace_back(x.begin() + 2048 + vpc::FmChip::kOutputDelay, x.end());
  }
  for (int p = 0; p < 1024; ++p) {
    double s = 4084 * std::sin(2 * M_PI * (p + 0.5) / 1024);
    EXPECT_NEAR(w[0][p], s, 4 + std::abs(s) * 0.004) << "sine at " << p;
    if (p < 512) {
      EXPECT_EQ(w[0][p + 512], -w[0][p] - 1) << "sine's negative half mirrors the positive";
      EXPECT_EQ(w[1][p], w[0][p]) << "half-sine, first half";
      EXPECT_EQ(w[1][p + 512], 0) << "half-sine, second half silent";
      EXPECT_EQ(w[2][p], w[0][p]);
      EXPECT_EQ(w[2][p + 512], w[0][p]) << "absolute sine repeats the positive half";
    }
    int q = p & 255;
    bool rising = (p & 256) == 0;
    EXPECT_EQ(w[3][p], rising ? w[0][q] : 0) << "quarter-sine at " << p;
  }
  EXPECT_EQ(*std::max_element(w[3].begin(), w[3].end()), 4084);
}

int Minimum(vpc::FmChip& chip) {
  auto x = Raw(chip, 3000);
  return *std::min_element(x.begin() + 100, x.end());
}

TEST(Level, WaveformSelectNeedsEnableBit) {
  vpc::FmChip chip;
  CarrierOnly(chip, 0, Op{});
  KeyOn(chip, 0, 580, 4);
  chip.WriteRegister(0xE3, 1);  // half-sine, but select is not enabled
  EXPECT_LT(Minimum(chip), -4000) << "disabled: still the sine";
  chip.WriteRegister(0x01, 0x20);
  EXPECT_LT(Minimum(chip), -4000) << "the write made while disabled was dropped";
  chip.WriteRegister(0xE3, 1);
  EXPECT_GE(Minimum(chip), 0) << "enabled: half-sine has no negative half";
  chip.WriteRegister(0x01, 0x00);
  EXPECT_GE(Minimum(chip), 0) << "disabled again: the selected waveform stays";
  chip.WriteRegister(0xE3, 0);
  EXPECT_GE(Minimum(chip), 0) << "disabled again: the write is dropped";
  chip.WriteRegister(0x01, 0x20);
  chip.WriteRegister(0xE3, 7);
  EXPECT_GE(Minimum(chip), 0) << "only two waveform bits: 7 is the quarter-sine, not an OPL3 wave";
}

TEST(Level, GapOffsetsAreNotOperators) {
  vpc::FmChip chip;
  CarrierOnly(chip, 0, Op{});
  KeyOn(chip, 0, 580, 4);
  auto before = Raw(chip, 500);
  vpc::FmChip same;
  CarrierOnly(same, 0, Op{});
  KeyOn(same, 0, 580, 4);
  for (int gap : {0x06, 0x07, 0x0E, 0x0F, 0x16, 0x17, 0x1E, 0x1F})
    for (int base : {0x20, 0x40, 0x60, 0x80, 0xE0}) same.WriteRegister(static_cast<uint8_t>(base + gap), 0xFF);
  EXPECT_EQ(Raw(same, 500), before);
}

TEST(Level, DacKeepsTenMantissaBits) {
  struct {
    int in, out;
  } cases[] = {{0, 0},         {511, 511},       {-512, -512},     {512, 512},    {513, 512},
               {1023, 1022},   {1025, 1024},     {-513, -514},     {4084, 4080},  {-4085, -4088},
               {32767, 32704}, {-32768, -32768}, {40000, 32704},   {-40000, -32768}};
  for (auto c : cases) EXPECT_EQ(vpc::FmChip::DacRound(c.in), c.out) << c.in;
}

TEST(Level, NineLoudChannelsClipAtSixteenBits) {
  vpc::FmChip chip;
  for (int ch = 0; ch < 9; ++ch) {
    ModulatorOnly(chip, ch, Op{}, 0);
    WriteOp(chip, kModOffset[ch] + 3, Op{});  // both operators at full level, summed
    KeyOn(chip, ch, 580, 4);
  }
  std::vector<int16_t> dac(2000), raw(2000);
  chip.Generate(dac.data(), dac.size(), raw.data());
  EXPECT_EQ(*std::max_element(raw.begin(), raw.end()), 32767);
  EXPECT_EQ(*std::min_element(raw.begin(), raw.end()), -32768);
  for (size_t i = 0; i < raw.size(); ++i) EXPECT_EQ(dac[i], vpc::FmChip::DacRound(raw[i]));
}

}  // namespace
