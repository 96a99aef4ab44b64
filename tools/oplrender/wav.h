// A 16-bit mono PCM WAV file written as it is rendered; it reaches its name
// only when complete.
#pragma once
#include <cstdint>
#include <algorithm>
#include <string>
#include <vector>

#include "io/safe_write.h"

namespace oplrender {

class WavWriter {
 public:
  // Starts the file under a temporary name; ok() tells whether that worked.
  WavWriter(const std::string& path, uint32_t rate);
  bool ok() const { return out_.is_open(); }
  void Write(const int16_t* samples, size_t n);
  // Fills in the sizes and puts the file in place; false if anything failed
  // on the way (error() says what), and then nothing is left behind.
  bool Close();
  const std::string& error() const { return out_.error(); }

 private:
  void Flush();

  io::AtomicFile out_;
  uint32_t rate_;
  uint64_t samples_ = 0;
  std::vector<uint8_t> buf_;  // sample bytes not written yet
};

// Largest number of samples a WAV file's 32-bit sizes can describe.
inline constexpr uint64_t kMaxWavSamples = (0xFFFFFFFFull - 36) / 2;

}  // namespace oplrender
