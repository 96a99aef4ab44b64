// Search in a text with a section index: the prompt line, the scan, and a
// screen for each hit with its section label.
#pragma once
#include <cstdint>
#include <string>

#include "mag/shell/archive_layout.h"

namespace mag {

// Results of SearchText.
inline constexpr uint8_t kSearchNothing = 0;
inline constexpr uint8_t kSearchShown = 255;
inline constexpr uint8_t kSearchAborted = 27;

// Reads a line at the cursor, upper-casing a to z and echoing in the
// console's attribute.
std::string ReadLine(uint8_t maxLength);

// Shows every hit of key in text (character bytes only) on a screen of its
// own until the end of the text, or until Esc at a hit.
uint8_t SearchText(const std::string& key, const uint8_t* text, uint16_t length, const SectionTable& index);

// The prompt over screen rows 12 to 14 of the article being viewed; the
// article is shown exactly as before afterwards.
void ViewerSearchPrompt(uint8_t* text, int32_t length, const SectionTable& index);

// Draws the three prompt rows from page row `first` (0-based) and leaves the
// cursor after "Search: ".
void DrawSearchPrompt(int first);

}  // namespace mag
