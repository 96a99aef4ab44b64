// Code page 437, the character set of the text screen, mapped to Unicode.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace vpc {

// The IBM glyph of each code: 0..1Fh and 7Fh are the pictures the display
// shows for them (smileys, arrows, the house), not control characters.
char32_t Cp437ToUnicode(uint8_t code);
// The code page 437 code of a Unicode character, or -1 when it has none.
// Control characters 0..1Fh map to themselves as well as their pictures.
int UnicodeToCp437(char32_t c);
// A run of code page 437 bytes as UTF-8.
std::string Cp437ToUtf8(std::string_view bytes);
// Appends one Unicode character to a UTF-8 string.
void AppendUtf8(std::string& out, char32_t c);

}  // namespace vpc
