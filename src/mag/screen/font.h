// The twelve text fonts the program carries and the loading of the chosen
// one into the character generator.
#pragma once
#include <cstdint>
#include <string_view>

namespace mag {

inline constexpr int kFontCount = 12;
extern const std::string_view FontNames[kFontCount];
struct FontState {
  // 0 to 11, from the options record; 0 until it has been loaded.
  uint8_t TextFont = 0;
};

// Loads font TextFont into character block 0 (characters 0 to 254; 255
// keeps the display's own glyph), then hides the cursor.
void SetTextFont();

}  // namespace mag
