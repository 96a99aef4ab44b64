// The thirteen tunes the program carries, compiled from data/tunes at build
// time, and their display names (a title and a credit, at most 30
// characters).
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

namespace mag {

inline constexpr int kTuneCount = 13;
extern const std::span<const uint8_t> TuneTable[kTuneCount];
extern const std::string_view TuneNames[kTuneCount];

}  // namespace mag
