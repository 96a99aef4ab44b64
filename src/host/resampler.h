// Band-limited rate conversion for sound devices that run at their own
// rate (the FM chip's 49,715.9 Hz) into the host's output rate. A
// Kaiser-windowed sinc, so tones above the output's Nyquist frequency are
// removed instead of folding back as aliases.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

class Resampler {
 public:
  Resampler(double in_rate, double out_rate);
  // Converts the next stretch of the input stream, appending the output
  // samples due so far. Stretches may have any length; the result does
  // not depend on how the stream is cut.
  void Process(const int16_t* in, size_t n, std::vector<int16_t>& out);
  // Output sample k stands at input position k x in_rate / out_rate; it is
  // produced once the input reaches this many samples beyond it.
  static constexpr int kHalfTaps = 48;

 private:
  // Positions in input samples, fixed point with 32 fraction bits, so that
  // moving the buffer start is exact.
  uint64_t step_;  // input samples per output sample
  uint64_t pos_;   // input position of the next output sample, in buf_
  double cutoff_;           // in cycles per input sample
  std::vector<float> buf_;  // input not yet wholly used, with its history
  std::vector<float> table_;  // kernel, kPhases + 1 rows of 2 x kHalfTaps taps
};

}  // namespace host
