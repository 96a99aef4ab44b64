// Sound effects: WAV files to signed 8-bit mono samples at the driver's rate.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace mkissue {

// The Sound Blaster time constant 166 gives 1,000,000 / 90 samples a second.
inline constexpr double kEffectRate = 1000000.0 / 90.0;

// Samples as stored in the bank (two's complement bytes).
std::vector<uint8_t> LoadEffect(const std::string& path, const std::string& shownAs);

}  // namespace mkissue
