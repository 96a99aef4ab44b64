// The test issue's archive: 16 bytes, the effects bank, and room after it.
#pragma once
#include <cstdint>

namespace sound_test {

inline constexpr int32_t kBankAt = 16;
inline constexpr uint32_t kLengths[10] = {300, 301, 128, 1, 2, 1000, 50, 60, 200, 10};
inline constexpr int32_t kBankSize = 40 + 300 + 301 + 128 + 1 + 2 + 1000 + 50 + 60 + 200 + 10;
inline constexpr int32_t kRoom = 170 * 1024;
inline constexpr int32_t kArchiveLength = kBankAt + kBankSize + kRoom;

}  // namespace sound_test
