/*
 * Converts the options record to and from its seven stored bytes, and applies or removes the
 * chained XOR on the factory copy.
 */
#include "mag/sound/options_layout.h"

namespace mag {

void EncodeOptionsRecord(const OptionsRecord& r, std::span<uint8_t, kOptionsRecordSize> out) {
  out[0] = r.MusicVolume;
  out[1] = r.EffectsVolume;
  out[2] = r.TuneNumber;
  out[3] = r.RotateMusic ? 1 : 0;
  out[4] = r.MouseSupport ? 1 : 0;
  out[5] = r.TextBrightness;
  out[6] = r.TextFont;
}

std::optional<OptionsRecord> DecodeOptionsRecord(std::span<const uint8_t> in) {
  if (in.size() < size_t(kOptionsRecordSize)) return std::nullopt;
  OptionsRecord r;
  r.MusicVolume = in[0];
  r.EffectsVolume = in[1];
  r.TuneNumber = in[2];
  r.RotateMusic = in[3] != 0;
  r.MouseSupport = in[4] != 0;
  r.TextBrightness = in[5];
  r.TextFont = in[6];
  return r;
}

std::array<uint8_t, kOptionsRecordSize> ScrambleDefaultCopy(
    std::span<const uint8_t, kOptionsRecordSize> plain, uint8_t mask) {
  std::array<uint8_t, kOptionsRecordSize> s{};
  s[0] = uint8_t(plain[0] ^ mask ^ plain[6]);
  for (int i = 1; i < kOptionsRecordSize; ++i) s[i] = uint8_t(plain[i] ^ mask ^ s[i - 1]);
  return s;
}

// Runs backwards because each byte was mixed with its scrambled left neighbour, which must still
// be scrambled when it is used. At i = 0 the index wraps to byte 6, by then plain again, as
// ScrambleDefaultCopy used plain[6].
void UnscrambleDefaultCopy(std::span<uint8_t, kOptionsRecordSize> s, uint8_t mask) {
  for (int i = kOptionsRecordSize - 1; i >= 0; --i)
    s[i] = uint8_t(s[i] ^ mask ^ s[(i + 6) % kOptionsRecordSize]);
}

}  // namespace mag
