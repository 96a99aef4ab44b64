// Operator connection: feedback, frequency modulation, additive mode, the
// modulator timing of channels 0-2, CSM and rhythm mode.
#include <gtest/gtest.h>

#include <algorithm>

#include "fm_probe.h"

using namespace fmtest;

namespace {

constexpr size_t kPeriod = 512;  // F-number 512, block 2, MULT 1

std::vector<double> Spectrum(int fb) {
  vpc::FmChip chip;
  ModulatorOnly(chip, 4, Op{}, fb);
  KeyOn(chip, 4, 512, 2);
  auto x = Raw(chip, kPeriod * 40);
  std::vector<double> h;
  for (int k = 1; k <= 8; ++k) h.push_back(Harmonic(x, kPeriod * 8, 32, kPeriod, k));
  return h;
}

// Share of the signal's power in the harmonics of the note: 1 for a
// periodic tone, low for a noisy one.
double HarmonicShare(int fb) {
  vpc::FmChip chip;
  ModulatorOnly(chip, 4, Op{}, fb);
  KeyOn(chip, 4, 512, 2);
  auto x = Raw(chip, kPeriod * 40);
  double total = 0, harmonics = 0;
  for (size_t i = kPeriod * 8; i < x.size(); ++i) total += double(x[i]) * x[i];
  total /= double(x.size() - kPeriod * 8);
  for (int k = 1; k <= 64; ++k) harmonics += std::pow(Harmonic(x, kPeriod * 8, 32, kPeriod, k), 2) / 2;
  return harmonics / total;
}

TEST(Feedback, NoneIsAPureSine) {
  auto h = Spectrum(0);
  EXPECT_NEAR(h[0], 4084, 20);
  for (size_t k = 1; k < h.size(); ++k) EXPECT_LT(Db(h[k], h[0]), -50) << "harmonic " << k + 1;
}

TEST(Feedback, ModerateFeedbackBrightensTowardsASawtooth) {
  double last = 0;
  for (int fb = 1; fb <= 4; ++fb) {
    auto h = Spectrum(fb);
    double h2 = Db(h[1], h[0]);
    if (fb > 1) {
      EXPECT_GT(h2, last) << "FB " << fb << ": the second harmonic grows";
    }
    last = h2;
    for (size_t k = 1; k + 1 < h.size(); ++k) EXPECT_GT(h[k], h[k + 1]) << "FB " << fb << " harmonic " << k + 1;
    EXPECT_GT(HarmonicShare(fb), 0.9) << "FB " << fb << " is still a steady tone";
  }
  // FB 4 (pi/2): a saw's second harmonic is 6 dB below the fundamental.
  EXPECT_NEAR(last, -6.9, 1.5);
}

TEST(Feedback, StrongFeedbackTurnsToNoise) {
  // From FB 5 (pi) the two-sample average no longer holds the loop steady.
  for (int fb : {5, 6, 7}) EXPECT_LT(HarmonicShare(fb), 0.8) << "FB " << fb;
}

TEST(Connection, ModulatorAddsPartialsAndAdditiveMixes) {
  auto render = [](int c0, int mod_tl) {
    vpc::FmChip chip;
    WriteOp(chip, 0x09, Op{.mult = 2, .tl = mod_tl});
    WriteOp(chip, 0x0C, Op{.mult = 1});
    chip.WriteRegister(0xC4, static_cast<uint8_t>(c0));
    KeyOn(chip, 4, 512, 2);
    return Raw(chip, kPeriod * 40);
  };
  auto fm = render(0, 20);
  auto h2 = [](const std::vector<int>& x, int k) { return Harmonic(x, kPeriod * 8, 32, kPeriod, k); };
  EXPECT_GT(Db(h2(fm, 3), h2(fm, 1)), -30) << "FM: sidebands at carrier +- 2 x modulator";
  auto add = render(1, 0);
  EXPECT_NEAR(h2(add, 1), 4084, 30) << "additive: the carrier's sine";
  EXPECT_NEAR(h2(add, 2), 4084, 30) << "additive: plus the modulator's own sine";
  EXPECT_LT(Db(h2(add, 3), h2(add, 1)), -50);
}

TEST(Connection, ChannelsZeroToTwoSeeTheModulatorOneSampleLate) {
  std::vector<std::vector<int>> out;
  for (int ch = 0; ch < 9; ++ch) {
    vpc::FmChip chip;
    WriteOp(chip, kModOffset[ch], Op{.mult = 3, .tl = 10});
    WriteOp(chip, kModOffset[ch] + 3, Op{.mult = 1});
    chip.WriteRegister(static_cast<uint8_t>(0xC0 + ch), 0x00);
    Settle(chip);  // the multiples land a sample late on some slots
    KeyOn(chip, ch, 0x1A3, 5);
    out.push_back(Raw(chip, 4000));
  }
  for (int ch = 1; ch < 3; ++ch) EXPECT_EQ(out[ch], out[0]);
  for (int ch = 4; ch < 9; ++ch) EXPECT_EQ(out[ch], out[3]);
  EXPECT_NE(out[0], out[3]);
}

// An operator register write reaches the carriers of channels 0-2 and
// 6-8 a sample after the write, those of 3-5 in the write's sample: an
// unmodulated carrier plays the same on every channel, so each is
// compared with channel 3 given the write a sample later or in the same
// sample.
TEST(Connection, OperatorWritesLandLateOnTheCarriersOfChannelsZeroToTwoAndSixToEight) {
  struct Write {
    const char* what;
    uint8_t base, value;
    size_t heard;  // the first sample that differs, for a write at 300
  };
  // A new multiple changes the step after the output of its sample.
  const Write kWrites[] = {
      {"multiple", 0x23, 0x20 | 7, 301},  // EG type, MULT 7
      {"total level", 0x43, 0x10, 300},
      {"waveform", 0xE3, 1, 300},
  };
  for (const Write& w : kWrites) {
    auto play = [&](int ch, int write_at) {
      vpc::FmChip chip;
      chip.WriteRegister(0x01, 0x20);
      CarrierOnly(chip, ch, Op{.mult = 1});
      // The silent modulator plays the absolute sine: 0, not -1 in a
      // negative half, so that no modulation reaches the carrier.
      chip.WriteRegister(static_cast<uint8_t>(0xE0 + kModOffset[ch]), 2);
      KeyOn(chip, ch, 0x1A3, 5);
      std::vector<int> x = Raw(chip, static_cast<size_t>(write_at));
      chip.WriteRegister(static_cast<uint8_t>(w.base + kModOffset[ch]), w.value);
      std::vector<int> rest = Raw(chip, 2200);
      x.insert(x.end(), rest.begin(), rest.end());
      x.resize(2400);
      return x;
    };
    const std::vector<int> on_time = play(3, 300), late = play(3, 301);
    ASSERT_NE(on_time, late) << w.what;
    EXPECT_EQ(std::mismatch(on_time.begin(), on_time.end(), late.begin()).first - on_time.begin(),
              w.heard + vpc::FmChip::kOutputDelay)
        << w.what;
    for (int ch = 0; ch < 9; ++ch) {
      const bool is_late = ch < 3 || ch >= 6;
      EXPECT_EQ(play(ch, 300), is_late ? late : on_time) << w.what << ", channel " << ch;
    }
  }
}

TEST(Connection, AdditiveModulatorLagsByChannelGroup) {
  // The DAC word of an additive channel holds its modulator's output of
  // the sample before on channels 0-2, of this sample on 3-5 and of the
  // next one on 6-8. The carrier never leaves its attack at rate 0, so it
  // stays in the sum: the absolute sine keeps it at 0 there.
  std::vector<std::vector<int>> out;
  for (int ch : {0, 1, 3, 5, 6, 8}) {
    vpc::FmChip chip;
    chip.WriteRegister(0x01, 0x20);
    ModulatorOnly(chip, ch, Op{.mult = 3, .tl = 4}, 5);
    WriteOp(chip, kModOffset[ch] + 3, Op{.tl = 63, .ar = 0, .wave = 2});
    Settle(chip);
    KeyOn(chip, ch, 0x1A3, 5);
    out.push_back(Raw(chip, 4000));
  }
  EXPECT_EQ(out[1], out[0]);
  EXPECT_EQ(out[3], out[2]);
  EXPECT_EQ(out[5], out[4]);
  EXPECT_TRUE(std::equal(out[0].begin() + 1, out[0].end(), out[2].begin())) << "0-2: a sample late";
  EXPECT_TRUE(std::equal(out[2].begin() + 1, out[2].end(), out[4].begin())) << "6-8: a sample early";
}

// In CSM mode timer 1 keys every operator on for a sample when it starts
// and at each overflow; a fast release leaves silence in between.
TEST(Csm, TimerOneStartAndOverflowKeyEveryChannelOn) {
  vpc::FmChip chip;
  for (int ch = 0; ch < 9; ++ch) CarrierOnly(chip, ch, Op{.rr = 15});
  for (int ch = 0; ch < 9; ++ch) {
    chip.WriteRegister(static_cast<uint8_t>(0xA0 + ch), 0x44);
    chip.WriteRegister(static_cast<uint8_t>(0xB0 + ch), 0x12);  // key bit clear
  }
  chip.WriteRegister(0x02, 0x00);  // 256 ticks of 4 samples
  chip.WriteRegister(0x04, 0x01);  // started outside CSM mode: no key-on
  EXPECT_TRUE(Silent(Raw(chip, 2000), 0, 9));
  chip.WriteRegister(0x04, 0x00);
  chip.WriteRegister(0x08, 0x80);
  EXPECT_TRUE(Silent(Raw(chip, 2000), 0, 9)) << "a stopped timer keys nothing on";
  chip.WriteRegister(0x04, 0x01);
  auto x = Raw(chip, 1030);
  EXPECT_GT(Peak(x, 0, 20), 1000) << "keyed on as timer 1 starts";
  EXPECT_TRUE(Silent(std::vector<int>(x.begin(), x.begin() + 1020), 400, 9));
  EXPECT_GT(Peak(x, 1020), 1000) << "keyed on at the overflow";
}

TEST(Rhythm, BdBitsPlayOnlyInRhythmMode) {
  vpc::FmChip chip;
  for (int ch = 6; ch < 9; ++ch) {
    WriteOp(chip, kModOffset[ch], Op{.rr = 15});
    WriteOp(chip, kModOffset[ch] + 3, Op{.rr = 15});
    chip.WriteRegister(static_cast<uint8_t>(0xA0 + ch), 0x57);
    chip.WriteRegister(static_cast<uint8_t>(0xB0 + ch), 0x09);
  }
  chip.WriteRegister(0xBD, 0x1F);  // instrument bits without rhythm mode
  EXPECT_TRUE(Silent(Raw(chip, 2000), 0, 9));
  chip.WriteRegister(0xBD, 0x3F);
  auto x = Raw(chip, 4000);
  EXPECT_GT(Peak(x), 4084) << "five instruments, rhythm outputs doubled";
  EXPECT_EQ(chip.Envelope(7, false), 0) << "hi-hat keyed";
  chip.WriteRegister(0xBD, 0x20);
  Raw(chip, 20000);
  EXPECT_TRUE(Silent(Raw(chip, 1000), 0, 6 + 2 * 5)) << "released";
}

TEST(Rhythm, BassDrumIsChannelSixDoubled) {
  vpc::FmChip chip;
  CarrierOnly(chip, 6, Op{.mult = 4});
  chip.WriteRegister(0xA6, 0x00);
  chip.WriteRegister(0xB6, 0x1E);  // F-number 200h, block 7, key bit clear
  chip.WriteRegister(0xBD, 0x30);
  auto x = Raw(chip, 4000);
  EXPECT_EQ(*std::max_element(x.begin(), x.end()), 2 * 4084);
  vpc::FmChip melodic;
  CarrierOnly(melodic, 6, Op{.mult = 4});
  KeyOn(melodic, 6, 0x200, 7);
  auto y = Raw(melodic, 4000);
  EXPECT_NEAR(Frequency(x), Frequency(y), 0.01) << "the bass drum plays channel 6's pitch";
}

TEST(Rhythm, HiHatAndSnareAreNoisy) {
  // With every operator a plain sine at a fixed pitch, the hi-hat and the
  // snare still never repeat: their phases take the noise bit.
  for (uint8_t bit : {0x01, 0x08}) {
    vpc::FmChip chip;
    for (int ch = 7; ch < 9; ++ch) {
      WriteOp(chip, kModOffset[ch], Op{});
      WriteOp(chip, kModOffset[ch] + 3, Op{});
      chip.WriteRegister(static_cast<uint8_t>(0xA0 + ch), 0x00);
      chip.WriteRegister(static_cast<uint8_t>(0xB0 + ch), 0x16);  // F-number 200h, block 5
    }
    Settle(chip);  // keyed before AR 15 lands, an attack would never start
    chip.WriteRegister(0xBD, static_cast<uint8_t>(0x20 | bit));
    auto x = Raw(chip, 20000);
    EXPECT_GT(Peak(x), 4000);
    // Block 5, F-number 200h: the plain operators repeat every 64 samples.
    int differ = 0;
    for (size_t i = 1000; i < 19000; ++i) differ += x[i] != x[i + 64];
    EXPECT_GT(differ, 2000) << std::hex << int(bit);
  }
}

}  // namespace
