// Effects from sound files: mixing to mono, and files whose header claims
// more than the loader can or should take on trust.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "error.h"
#include "sound.h"

namespace fs = std::filesystem;
using ::testing::HasSubstr;

namespace {

std::string Le(uint32_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += char(v >> (8 * i));
  return s;
}

// A PCM WAV file: `bits` 8 or 16, `data` the sample bytes as stored.
std::string Wav(uint32_t rate, int channels, int bits, const std::string& data) {
  const int align = channels * bits / 8;
  return "RIFF" + Le(36 + uint32_t(data.size()), 4) + "WAVEfmt " + Le(16, 4) + Le(1, 2) + Le(uint32_t(channels), 2) +
         Le(rate, 4) + Le(rate * uint32_t(align), 4) + Le(uint32_t(align), 2) + Le(uint32_t(bits), 2) + "data" +
         Le(uint32_t(data.size()), 4) + data;
}

fs::path Scratch() { return fs::temp_directory_path() / ("ztg-sound-test-" + std::to_string(getpid()) + ".wav"); }

std::string Write(const std::string& bytes) {
  std::ofstream(Scratch(), std::ios::binary) << bytes;
  return Scratch().string();
}

TEST(EffectImport, StereoIsMixedToMonoAcrossReadBlocks) {
  std::string data;
  for (int i = 0; i < 5000; ++i) data += Le(16384, 2) + Le(0, 2);  // left at half scale, right silent
  const auto fx = mkissue::LoadEffect(Write(Wav(11111, 2, 16, data)), "fx.wav");
  ASSERT_EQ(fx.size(), 5000u);
  for (uint8_t s : fx) ASSERT_EQ(s, 32);  // a quarter of full scale: 127 / 4, rounded
  fs::remove(Scratch());
}

TEST(EffectImport, RefusesHeadersItCannotHonour) {
  // FLAC stream info claiming 2^36 - 1 frames of 8 channels, and no frames.
  std::string flac = "fLaC\x80" + std::string("\0\0\x22\x10\0\x10\0", 7) + std::string(6, '\0');
  const uint64_t info = (uint64_t{44100} << 44) | (uint64_t{7} << 41) | (uint64_t{15} << 36) | ((uint64_t{1} << 36) - 1);
  for (int i = 7; i >= 0; --i) flac += char(info >> (8 * i));
  flac += std::string(16, '\0');
  struct Case {
    const char* name;
    std::string bytes;
    const char* rule;
  } cases[] = {
      {"frame count beyond the data", flac, "holds no samples"},
      {"1 Hz: 11,111 times up", Wav(1, 1, 8, std::string(300000, '\x80')), "sample rate 1 Hz cannot be resampled"},
      {"3 MHz: 270 times down", Wav(3000000, 1, 8, std::string(1000, '\x80')), "sample rate 3000000 Hz cannot be resampled"},
  };
  for (const Case& c : cases) {
    try {
      mkissue::LoadEffect(Write(c.bytes), "fx.wav");
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const mkissue::BuildError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.rule)) << c.name;
      EXPECT_THAT(e.what(), HasSubstr("fx.wav")) << c.name;
    }
  }
  fs::remove(Scratch());
}

}  // namespace
