#include "host/resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace host {
namespace {

constexpr int kTaps = 2 * Resampler::kHalfTaps;
constexpr int kPhases = 512;  // Process takes the phase from the top 9 fraction bits
static_assert(kPhases == 1 << 9);
constexpr double kBeta = 8.0;  // Kaiser window: about 80 dB stop band

double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 40; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

}  // namespace

Resampler::Resampler(double in_rate, double out_rate)
    : step_(static_cast<uint64_t>(std::llround(in_rate / out_rate * 4294967296.0))),
      pos_(uint64_t{kHalfTaps - 1} << 32) {
  // Cut off at 95% of the lower Nyquist frequency: flat to about 21 kHz
  // for 48 kHz output, stop band from about the output's Nyquist.
  double nyquist = 0.5 * std::min(1.0, out_rate / in_rate);
  cutoff_ = nyquist * 0.95;
  table_.resize((kPhases + 1) * kTaps);
  double norm = BesselI0(kBeta);
  for (int p = 0; p <= kPhases; ++p) {
    double frac = double(p) / kPhases;
    for (int t = 0; t < kTaps; ++t) {
      // Tap t multiplies input sample floor(pos) - kHalfTaps + 1 + t.
      double x = (t - kHalfTaps + 1) - frac;
      double sinc = x == 0 ? 1.0 : std::sin(2 * std::numbers::pi * cutoff_ * x) / (std::numbers::pi * x) / (2 * cutoff_);
      double w = x / kHalfTaps;
      double win = std::abs(w) >= 1 ? 0.0 : BesselI0(kBeta * std::sqrt(1 - w * w)) / norm;
      table_[p * kTaps + t] = static_cast<float>(2 * cutoff_ * sinc * win);
    }
  }
  buf_.assign(kHalfTaps - 1, 0.0f);  // silence before the stream starts
}

void Resampler::Process(const int16_t* in, size_t n, std::vector<int16_t>& out) {
  buf_.insert(buf_.end(), in, in + n);
  // An output at pos needs inputs up to floor(pos) + kHalfTaps.
  while ((pos_ >> 32) + kHalfTaps < buf_.size()) {
    size_t base = static_cast<size_t>(pos_ >> 32);
    uint32_t frac = static_cast<uint32_t>(pos_);
    int phase = static_cast<int>(frac >> 23);  // kPhases = 2^9
    float mix = static_cast<float>(frac & 0x7FFFFF) / float(1 << 23);
    const float* a = &table_[phase * kTaps];
    const float* b = a + kTaps;
    const float* x = &buf_[base + 1 - kHalfTaps];
    float acc = 0;
    for (int t = 0; t < kTaps; ++t) acc += x[t] * (a[t] + mix * (b[t] - a[t]));
    out.push_back(static_cast<int16_t>(std::clamp(std::lround(acc), -32768l, 32767l)));
    pos_ += step_;
  }
  // Keep what later outputs still need.
  size_t keep_from = static_cast<size_t>(pos_ >> 32) + 1 - kHalfTaps;
  buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(keep_from));
  pos_ -= uint64_t{keep_from} << 32;
}

}  // namespace host
