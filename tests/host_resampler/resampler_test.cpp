// The host's rate converter: the chip's rate into 48 kHz without losing
// the audible band and without aliases.
#include <gtest/gtest.h>

#include <cmath>

#include "host/resampler.h"

namespace {

// About 49715.9 Hz, so half of it, 24858 Hz, lies above the 24000 Hz that 48 kHz output can hold;
// the alias test puts its tone in that gap.
constexpr double kChip = 3579545.0 / 72.0;

std::vector<int16_t> Tone(double freq, double rate, size_t n, double amp = 12000) {
  std::vector<int16_t> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = static_cast<int16_t>(std::lround(amp * std::sin(2 * M_PI * freq * i / rate)));
  return x;
}

// Amplitude of the component at freq, over the middle of the signal.
double Amplitude(const std::vector<int16_t>& y, double freq, double rate) {
  // Only the middle half is measured, which keeps the filter's run-in and the signal's end out of
  // the sum.
  size_t from = y.size() / 4, to = y.size() * 3 / 4;
  double re = 0, im = 0;
  for (size_t i = from; i < to; ++i) {
    re += y[i] * std::cos(2 * M_PI * freq * i / rate);
    im += y[i] * std::sin(2 * M_PI * freq * i / rate);
  }
  // A sine of amplitude A correlates to A/2 per sample whatever its phase, hence the factor 2.
  return 2 * std::hypot(re, im) / double(to - from);
}

double Rms(const std::vector<int16_t>& y) {
  double e = 0;
  size_t from = y.size() / 4, to = y.size() * 3 / 4;
  for (size_t i = from; i < to; ++i) e += double(y[i]) * y[i];
  return std::sqrt(e / double(to - from));
}

std::vector<int16_t> Convert(const std::vector<int16_t>& x, double in, double out) {
  host::Resampler r(in, out);
  std::vector<int16_t> y;
  r.Process(x.data(), x.size(), y);
  return y;
}

TEST(Resampler, KeepsTheAudibleBand) {
  for (double f : {100.0, 1000.0, 5000.0, 12000.0, 20000.0}) {
    auto y = Convert(Tone(f, kChip, 50000), kChip, 48000);
    EXPECT_NEAR(20 * std::log10(Amplitude(y, f, 48000) / 12000), 0.0, 0.1) << f << " Hz";
    // Amplitude sees a single frequency; the RMS takes in everything, so a stray component would
    // lift it above the 8485 of a pure 12000 sine.
    EXPECT_NEAR(Rms(y), 12000 / std::sqrt(2.0), 12000 * 0.02) << f << " Hz: nothing else added";
  }
}

TEST(Resampler, RemovesWhatWouldAlias) {
  // 24.5 kHz exists at the chip's rate but not at 48 kHz: it must go, not
  // come back as a 23.5 kHz alias.
  auto y = Convert(Tone(24500, kChip, 50000), kChip, 48000);
  EXPECT_LT(20 * std::log10(Rms(y) / (12000 / std::sqrt(2.0))), -50.0);
}

TEST(Resampler, OutputCountFollowsTheRatio) {
  auto y = Convert(Tone(440, kChip, 49716 * 2), kChip, 48000);
  double expected = 49716.0 * 2 * 48000 / kChip;
  // The output stays short by kHalfTaps input samples, as the filter waits for input beyond each
  // point and Convert feeds none after x ends.
  EXPECT_NEAR(double(y.size()), expected - host::Resampler::kHalfTaps * 48000 / kChip, 2.0);
}

TEST(Resampler, StreamCutIntoPiecesGivesTheSameResult) {
  auto x = Tone(3000, kChip, 20000);
  auto whole = Convert(x, kChip, 48000);
  host::Resampler r(kChip, 48000);
  std::vector<int16_t> pieces;
  size_t at = 0;
  // 4417 samples in uneven cuts, one of them empty, then the other 15583 at once; exact equality
  // requires the resampler to carry its state across calls.
  for (size_t len : {1u, 7u, 300u, 0u, 4096u, 13u}) {
    r.Process(x.data() + at, len, pieces);
    at += len;
  }
  r.Process(x.data() + at, x.size() - at, pieces);
  EXPECT_EQ(pieces, whole);
}

TEST(Resampler, UpsamplesToo) {
  auto y = Convert(Tone(5000, 22050, 30000), 22050, 48000);
  EXPECT_NEAR(20 * std::log10(Amplitude(y, 5000, 48000) / 12000), 0.0, 0.1);
  EXPECT_NEAR(Rms(y), 12000 / std::sqrt(2.0), 12000 * 0.02);
}

}  // namespace
