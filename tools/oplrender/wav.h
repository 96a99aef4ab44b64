// A 16-bit mono PCM WAV file written as it is rendered.
#pragma once
#include <cstdint>
#include <algorithm>
#include <fstream>
#include <string>

namespace oplrender {

class WavWriter {
 public:
  // Opens path for writing; ok() tells whether that worked.
  WavWriter(const std::string& path, uint32_t rate);
  bool ok() const { return static_cast<bool>(out_); }
  void Write(const int16_t* samples, size_t n);
  // Fills in the sizes; false if anything failed on the way.
  bool Close();

 private:
  std::ofstream out_;
  uint32_t rate_;
  uint64_t samples_ = 0;
};

// Largest number of samples a WAV file's 32-bit sizes can describe.
inline constexpr uint64_t kMaxWavSamples = (0xFFFFFFFFull - 36) / 2;

}  // namespace oplrender
