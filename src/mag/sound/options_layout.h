// Byte layout of the 7-byte options record and of its factory-default copy,
// which follows it chain-scrambled with the default-copy mask.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace mag {

inline constexpr int kOptionsRecordSize = 7;

struct OptionsRecord {
  uint8_t MusicVolume = 12;
  uint8_t EffectsVolume = 12;
  uint8_t TuneNumber = 0;
  bool RotateMusic = false;
  bool MouseSupport = false;
  uint8_t TextBrightness = 7;
  uint8_t TextFont = 0;
};

void EncodeOptionsRecord(const OptionsRecord& r, std::span<uint8_t, kOptionsRecordSize> out);
// The switches are normalised to false/true; the other values are taken as
// stored. Refuses a short input.
std::optional<OptionsRecord> DecodeOptionsRecord(std::span<const uint8_t> in);

// s[0] = p[0] ^ M ^ p[6], s[i] = p[i] ^ M ^ s[i - 1] for i = 1..6.
std::array<uint8_t, kOptionsRecordSize> ScrambleDefaultCopy(
    std::span<const uint8_t, kOptionsRecordSize> plain, uint8_t mask);
// In place, i from 6 down to 0: s[i] ^= M ^ s[(i + 6) mod 7].
void UnscrambleDefaultCopy(std::span<uint8_t, kOptionsRecordSize> bytes, uint8_t mask);

}  // namespace mag
